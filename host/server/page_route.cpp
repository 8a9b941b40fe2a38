// serve's pages: a page read, rendered on a render worker and streamed to the client, under --dev with its panel and
// reload script, and its redirect after the page's work.
#include "host/server/site_routes.h"

#include "host/native_path.h"
#include "host/page_runner.h"
#include "host/server/dev_reload.h"
#include "host/server/http_facts.h"
#include "host/server/page_reports.h"
#include "host/server/request_variables.h"
#include "host/text.h"

#include <chrono>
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

} // namespace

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
    run.debug = options_.debug;
    const PageResult result = RunPage(module_, std::move(run), devPage ? static_cast<PageSink &>(*bodyEnd) : stream);
    if (devPage) {
        std::string added = options_.quiet ? std::string() : DevPanel(req.path, result.failures);
        // A submitted form is not reloaded: that would send it again. HEAD counts what GET sends.
        if (req.method != "POST") added += ReloadScriptTag(req.path, stamps_.Note(req.path, std::move(filesRead)));
        bodyEnd->Finish(added);
    }
    std::vector<std::string> lines;
    for (const Failure &failure : result.failures) {
        lines.push_back(FailureLine(req.path, failure));
        if (!failure.debug.empty()) lines.push_back(DebugLine(req.path, failure));
    }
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

} // namespace florrim::host
