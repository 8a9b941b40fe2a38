// The routes of florrim-host serve: static files with their conditions and ranges, pages streamed, the admin page.
#include "host/server/site_routes.h"

#include "host/native_path.h"
#include "host/page_runner.h"
#include "host/page_session.h"
#include "host/protocol.h"
#include "host/server/dev_reload.h"
#include "host/server/http_facts.h"
#include "host/server/log_text.h"
#include "host/server/page_reports.h"
#include "host/server/request_variables.h"
#include "host/text.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>

namespace florrim::host {

namespace {

constexpr size_t kMaxPageBytes = 64u << 20;

std::unique_ptr<std::string> ReadWhole(server_os::ReadFile &file, size_t limit) {
    if (file.Size() > limit) return nullptr;
    auto text = std::make_unique<std::string>(static_cast<size_t>(file.Size()), '\0');
    size_t have = 0;
    while (have < text->size()) {
        const long long got = file.ReadAt(have, &(*text)[have], text->size() - have);
        if (got < 0) return nullptr;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    text->resize(have);
    return text;
}

// Whether an If-Range condition lets the ranges apply: the entity tag
// itself, or the exact date of the last change.
bool IfRangeHolds(std::string_view ifRange, const std::string &tag, int64_t modified) {
    if (ifRange.empty()) return true;
    if (ifRange.front() == '"') return ifRange == tag;
    if (ifRange.compare(0, 2, "W/") == 0) return false; // a weak tag never qualifies
    std::optional<int64_t> date = ParseHttpDate(ifRange);
    return date && *date == modified;
}

// The page's bytes on their way to the client. The first kHeldBack bytes
// wait, so that a page that ends within them goes out whole with its length;
// past them the response is opened and the bytes go out as they come, small
// pieces gathered and large ones sent where they lie.
class PageStream : public PageSink {
public:
    PageStream(ResponseChannel &channel, bool head, uint64_t limit) : channel_(channel), head_(head), limit_(limit) {}

    void Write(const char *bytes, size_t count) override {
        if (gone_ || overLimit_ || count == 0) return;
        if (count > limit_ - total_) {
            overLimit_ = true;
            return;
        }
        total_ += count;
        if (head_) return;
        if (!opened_ && held_.size() + count <= SiteRoutes::kHeldBack) {
            held_.append(bytes, count);
            return;
        }
        if (!opened_ && !Open()) return;
        if (held_.size() + count <= SiteRoutes::kHeldBack) {
            held_.append(bytes, count);
            if (held_.size() == SiteRoutes::kHeldBack) Flush();
            return;
        }
        Flush();
        if (!gone_ && !channel_.Write(bytes, count)) gone_ = true;
    }

    // Once the output is too large no later tag runs. A client that left
    // stops only the sending: the page's tags still run, as they would had it
    // stayed, so that a page's changes never depend on the visitor's patience.
    bool Stopped() const { return overLimit_; }
    bool OverLimit() const { return overLimit_; }
    bool Opened() const { return opened_; }
    uint64_t Total() const { return total_; }
    std::string TakeHeld() { return std::move(held_); }

    void SetHeaders(HeaderList headers) { headers_ = std::move(headers); }

    // Ends an opened response.
    void Finish(bool complete) {
        if (complete) Flush();
        channel_.Close(complete && !gone_ && !overLimit_);
    }

private:
    bool Open() {
        opened_ = channel_.Open(200, headers_);
        if (!opened_) gone_ = true;
        return opened_;
    }
    void Flush() {
        if (held_.empty() || gone_) return;
        if (!channel_.Write(held_.data(), held_.size())) gone_ = true;
        held_.clear();
    }

    ResponseChannel &channel_;
    const bool head_;
    const uint64_t limit_;
    HeaderList headers_;
    std::string held_;
    uint64_t total_ = 0;
    bool opened_ = false, gone_ = false, overLimit_ = false;
};

std::string OfferedToken(const ServedRequest &request) {
    const std::string_view authorization = request.Header("Authorization");
    if (authorization.compare(0, 7, "Bearer ") == 0) return std::string(authorization.substr(7));
    FieldMap query = ParseUrlEncoded(QueryOf(request.target));
    auto found = query.find("token");
    return found == query.end() ? std::string() : found->second;
}

} // namespace

void Complain(const std::string &what) { ComplainLines({what}); }

void ComplainLines(const std::vector<std::string> &whats) {
    if (whats.empty()) return;
    static std::mutex lines;
    std::string text;
    for (const std::string &what : whats)
        text += "florrim-host: " + EscapeLogText(what, LogField::Bare) + "\n";
    std::lock_guard<std::mutex> lock(lines);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void AnswerPlain(ResponseChannel &channel, int status, const std::string &text, HeaderList headers) {
    headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    channel.Whole(status, std::move(headers), text + "\n");
}

void SiteRoutes::Handle(std::shared_ptr<ServedRequest> request, std::shared_ptr<ResponseChannel> channel) {
    const ServedRequest &req = *request;
    if (options_.dev && DevRequest(req, *channel)) return;
    const bool admin = req.path.compare(0, 10, "/_florrim/") == 0;
    if (admin) {
        post_([this, request, channel] { Guarded(*request, *channel, [&] { Admin(*request, *channel); }); });
        return;
    }
    const SiteTarget target = map_.Find(req.path);
    switch (target.kind) {
    case SiteTarget::Kind::Missing: return AnswerPlain(*channel, 404, "Not found");
    case SiteTarget::Kind::Forbidden: return AnswerPlain(*channel, 403, "Forbidden");
    case SiteTarget::Kind::Redirect: {
        std::string location = req.path + "/";
        const std::string_view query = QueryOf(req.target);
        if (!query.empty()) location += "?" + std::string(query);
        return AnswerPlain(*channel, 301, "Moved to " + location, {{"Location", location}});
    }
    case SiteTarget::Kind::File: return StaticFile(req, *channel, target.nativePath);
    case SiteTarget::Kind::Page:
        post_([this, request, channel, path = target.nativePath] {
            Guarded(*request, *channel, [&] { Page(*request, *channel, path); });
        });
        return;
    }
}

bool SiteRoutes::DevRequest(const ServedRequest &req, ResponseChannel &channel) {
    if (req.path == kReloadScriptPath) {
        channel.Whole(200, {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                      std::string(ReloadScript()));
        return true;
    }
    if (req.path != kChangesPath) return false;
    // A stat of the few files a page read: short enough for the event loop.
    FieldMap query = ParseUrlEncoded(QueryOf(req.target));
    AnswerPlain(channel, 200, stamps_.Compare(query["page"], query["since"]), {{"Cache-Control", "no-store"}});
    return true;
}

void SiteRoutes::Guarded(const ServedRequest &request, ResponseChannel &channel, const std::function<void()> &work) {
    // A failure inside one request fails that request alone; the worker goes on to the next.
    try {
        work();
        return;
    } catch (const std::bad_alloc &) {
        // Whatever the page had taken has been given back by now.
        Complain(request.path + ": the server ran out of memory rendering the page; the request failed");
    } catch (const std::exception &e) {
        Complain(request.path + ": unexpected failure: " + e.what() + "; the request failed");
    }
    channel.Close(false);
}

void SiteRoutes::StaticFile(const ServedRequest &req, ResponseChannel &channel, const std::string &path) {
    std::shared_ptr<server_os::ReadFile> file = server_os::OpenForReading(path);
    if (!file) return AnswerPlain(channel, 404, "Not found");
    if (!file->IsRegular()) return AnswerPlain(channel, 403, "Forbidden");
    if (const std::string held = file->FinalPath(); !map_.Holds(held)) {
        return map_.HoldsPrivate(held) ? AnswerPlain(channel, 404, "Not found")
                                       : AnswerPlain(channel, 403, "Forbidden");
    }
    if (req.method == "POST") return AnswerPlain(channel, 405, "Method not allowed", {{"Allow", "GET, HEAD"}});
    const uint64_t size = file->Size();
    const std::string tag = EntityTag(size, file->ModifiedSeconds(), file->ModifiedNanoseconds());
    HeaderList headers{{"ETag", tag}, {"Last-Modified", HttpDate(file->ModifiedSeconds())}, {"Accept-Ranges", "bytes"}};
    // Under --dev a browser asks again each time, so a changed style sheet shows at the next reload.
    if (options_.dev) headers.emplace_back("Cache-Control", "no-cache");
    // If-None-Match decides when present; If-Modified-Since only without it.
    if (req.HasHeader("If-None-Match")) {
        if (NoneMatchHolds(req.Header("If-None-Match"), tag)) return channel.Whole(304, std::move(headers), "");
    } else if (req.HasHeader("If-Modified-Since")) {
        std::optional<int64_t> since = ParseHttpDate(req.Header("If-Modified-Since"));
        if (since && file->ModifiedSeconds() <= *since) return channel.Whole(304, std::move(headers), "");
    }
    std::vector<ByteRange> parts;
    if (req.HasHeader("Range") && IfRangeHolds(req.Header("If-Range"), tag, file->ModifiedSeconds())) {
        RangeAnswer ranges = SettleRanges(req.Header("Range"), size);
        if (ranges.kind == RangeAnswer::Kind::Unsatisfiable) {
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return AnswerPlain(channel, 416, "Range not satisfiable", std::move(headers));
        }
        if (ranges.kind == RangeAnswer::Kind::Partial) parts = std::move(ranges.ranges);
    }
    channel.File(std::move(headers), std::move(file), std::move(parts), MediaTypeOf(path));
}

bool SiteRoutes::FormOf(const ServedRequest &req, ResponseChannel &channel, std::map<std::string, std::string> &form) {
    if (req.method != "POST") return true;
    const std::string type = LowerAscii(req.Header("Content-Type"));
    if (type.compare(0, 33, "application/x-www-form-urlencoded") != 0) {
        AnswerPlain(channel, 415, "Only application/x-www-form-urlencoded forms are accepted");
        return false;
    }
    form = ParseUrlEncoded(req.body);
    return true;
}

void SiteRoutes::Page(const ServedRequest &req, ResponseChannel &channel, const std::string &path) {
    // A page named *.post.html changes something (a guestbook's append):
    // it runs for a submitted form only, never for a visit or a crawler.
    const std::string name = NativePath::FromText(path).Name();
    if (req.method != "POST" && LowerAscii(name).find(".post.") != std::string::npos) {
        return AnswerPlain(channel, 405, "This page takes a submitted form", {{"Allow", "POST"}});
    }
    RequestVariables variables;
    variables.query = ParseUrlEncoded(QueryOf(req.target));
    if (!FormOf(req, channel, variables.form)) return;

    std::unique_ptr<server_os::ReadFile> file = server_os::OpenForReading(path);
    if (!file) return AnswerPlain(channel, 404, "Not found");
    if (!file->IsRegular()) return AnswerPlain(channel, 403, "Forbidden");
    if (const std::string held = file->FinalPath(); !map_.Holds(held)) {
        return map_.HoldsPrivate(held) ? AnswerPlain(channel, 404, "Not found")
                                       : AnswerPlain(channel, 403, "Forbidden");
    }
    std::unique_ptr<std::string> page = ReadWhole(*file, kMaxPageBytes);
    file.reset();
    if (!page) return AnswerPlain(channel, 500, "The page cannot be read");

    SiteResolver resolver;
    std::string error;
    if (!resolver.OpenBeside(map_.Resolver(), path, &error)) {
        Complain(error);
        return AnswerPlain(channel, 403, "Forbidden");
    }
    PreferenceStore preferences;
    if (!preferences_.Current(preferences, &error)) {
        Complain(error);
        return AnswerPlain(channel, 500, "The region's preferences cannot be read");
    }
    // A failed tag still gives 200: the page was rendered, with the failure marked in it.
    const HeaderList headers{{"Content-Type", MediaTypeOf(path)}, {"Cache-Control", "no-store"}};
    PageStream stream(channel, req.IsHead(), options_.maxPageOutputBytes);
    stream.SetHeaders(headers);
    // --dev adds the panel and the reload script to an HTML page, before its </body>.
    const bool devPage = options_.dev && MediaTypeOf(path).compare(0, 9, "text/html") == 0;
    std::optional<BodyEndSink> bodyEnd;
    if (devPage) bodyEnd.emplace(stream);
    std::vector<std::string> filesRead{path};
    PageRequest run{*page,
                    &resolver,
                    &preferences,
                    variables.form,
                    variables.PageVariables(),
                    std::chrono::steady_clock::now() + std::chrono::seconds(options_.renderLimitSeconds),
                    !options_.quiet,
                    [&stream] { return stream.Stopped(); },
                    &budget_};
    // The visitor sees what failed, not how; under --dev the author sees the operator's block.
    if (!options_.dev) run.failureBlock = VisitorFailureBlock;
    if (devPage) run.resolvedPaths = &filesRead;
    const PageResult result = RunPage(module_, std::move(run), devPage ? static_cast<PageSink &>(*bodyEnd) : stream);
    if (devPage) {
        std::string added = options_.quiet ? std::string() : DevPanel(req.path, result.failures);
        // A submitted form is not reloaded: that would send it again. HEAD counts what GET sends.
        if (req.method != "POST") added += ReloadScriptTag(req.path, stamps_.Note(req.path, std::move(filesRead)));
        bodyEnd->Finish(added);
    }
    std::vector<std::string> lines;
    for (const Failure &failure : result.failures)
        lines.push_back(FailureLine(req.path, failure));
    ComplainLines(lines);
    if (preferences.Changed() && !preferences.Save(&error)) Complain("cannot save the preferences: " + error);

    if (stream.OverLimit()) {
        Complain(req.path + ": the page's output passed --max-page-output (" +
                 std::to_string(options_.maxPageOutputBytes) + " bytes); the request failed");
        if (stream.Opened()) return stream.Finish(false);
        return AnswerPlain(channel, 500, "The page's output is larger than this server allows");
    }
    if (result.redirectWithheld) Complain(req.path + ": a tag failed, so the page is shown instead of its redirect");
    // After the page's work, See Other: the browser fetches the location, and a reload does not post again.
    if (result.redirect && !stream.Opened()) {
        return channel.Whole(303,
                             {{"Location", *result.redirect},
                              {"Cache-Control", "no-store"},
                              {"Content-Type", "text/plain; charset=utf-8"}},
                             "See " + *result.redirect + "\n");
    }
    if (result.redirect) Complain(req.path + ": the page's first bytes were sent before its redirect could be");
    if (stream.Opened()) {
        if (result.timedOut) Complain(req.path + ": the page reached its time limit after its first bytes were sent");
        return stream.Finish(true);
    }
    if (result.timedOut) return AnswerPlain(channel, 503, "The page took longer than its time limit");
    HeaderList whole = headers;
    if (req.IsHead()) whole.emplace_back("Content-Length", std::to_string(stream.Total()));
    channel.Whole(200, std::move(whole), stream.TakeHeld());
}

void SiteRoutes::Admin(const ServedRequest &req, ResponseChannel &channel) {
    if (gate_ == nullptr) return AnswerPlain(channel, 404, "Not found");
    // The token is in the address: no other site may be told it, nor frame the page.
    HeaderList headers{{"Cache-Control", "no-store"},
                       {"Referrer-Policy", "no-referrer"},
                       {"Content-Security-Policy", "frame-ancestors 'none'"}};
    if (!gate_->TokenMatches(OfferedToken(req))) return AnswerPlain(channel, 403, "Forbidden", headers);
    if (req.path != kAdminPath) return AnswerPlain(channel, 404, "Not found", headers);

    std::lock_guard<std::mutex> lock(adminMutex_);
    std::string error, notice;
    PreferenceStore preferences;
    if (!preferences.Load(options_.stateFolder, options_.region, &error)) {
        Complain(error);
        return AnswerPlain(channel, 500, "The region's preferences cannot be read", headers);
    }
    PageSession session(module_, preferences, nullptr);
    if (req.method == "POST") {
        FieldMap fields;
        if (!FormOf(req, channel, fields)) return;
        auto csrf = fields.find(kCsrfField);
        if (csrf == fields.end() || !gate_->CsrfMatches(csrf->second)) {
            return AnswerPlain(channel, 403, "Forbidden: the form's check value is missing or wrong; reload the page",
                               headers);
        }
        fields.erase(kCsrfField);
        fields.erase("token");
        session.SetFormArguments(fields);
        const uint32_t saved = session.SavePreferences();
        if (saved != 0 || !preferences.Save(&error)) {
            Complain("cannot save the preferences: " + (saved != 0 ? FourCCText(saved) : error));
            return AnswerPlain(channel, 500, "The preferences could not be saved", headers);
        }
        notice = "Saved the preferences of region \"" + options_.region + "\".";
    }
    uint32_t result = 0;
    const std::string form = session.PreferencesForm(&result);
    if (result != 0) return AnswerPlain(channel, 500, "The module gave no preferences form", headers);
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    channel.Whole(200, std::move(headers), AdminPageHtml(options_.region, form, gate_->Csrf(), notice));
}

std::string_view ServedRequest::Header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (EqualsIgnoringCase(key, name)) return value;
    }
    return {};
}

bool ServedRequest::HasHeader(std::string_view name) const {
    for (const auto &header : headers) {
        if (EqualsIgnoringCase(header.first, name)) return true;
    }
    return false;
}

} // namespace florrim::host
