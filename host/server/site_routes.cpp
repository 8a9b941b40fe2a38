// The routes of florrim-host serve: each request sent to its route (a folder redirected to its slash), a worker's
// failure kept to its request, and the answers and messages every route shares.
#include "host/server/site_routes.h"

#include "host/server/http_facts.h"
#include "host/server/log_text.h"
#include "host/server/request_variables.h"
#include "host/text.h"

#include <cstdio>
#include <new>

namespace florrim::host {

void Complain(const std::string &what) { ComplainLines({what}); }

void ComplainLines(const std::vector<std::string> &whats) {
    if (whats.empty()) return;
    static std::mutex lines;
    std::string text;
    for (const std::string &what : whats)
        text += "florrim-host: " + EscapeLogText(what, LogField::Bare) + "\n";
    // The text is built before the lock is taken, so other threads wait only for the write and the
    // flush.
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
    // Comes before the admin test: these requests lie under /_florrim/ too and would otherwise go
    // to Admin.
    if (options_.dev && DevRequest(req, *channel)) return;
    const bool admin = req.path.compare(0, 10, "/_florrim/") == 0;
    if (admin) {
        // Handle returns before the worker runs, so the closure holds both shared pointers to keep
        // the request and the channel alive.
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

// Work that finishes returns at once; only a caught exception reaches the Close at the end.
// bad_alloc is caught first because the handler for std::exception would take it too.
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

// Any method but POST passes with the form left untouched. After false the caller must return
// without answering again.
bool SiteRoutes::FormOf(const ServedRequest &req, ResponseChannel &channel, std::map<std::string, std::string> &form) {
    if (req.method != "POST") return true;
    const std::string type = LowerAscii(req.Header("Content-Type"));
    // Only the type's own 33 characters are compared, so "application/x-www-form-urlencoded;
    // charset=utf-8" passes, while an absent header gives an empty text and is refused.
    if (type.compare(0, 33, "application/x-www-form-urlencoded") != 0) {
        AnswerPlain(channel, 415, "Only application/x-www-form-urlencoded forms are accepted");
        return false;
    }
    form = ParseUrlEncoded(req.body);
    return true;
}

// A repeated header answers with its first value. The view points into the request's headers and
// must not outlive them; an absent header and an empty one look the same.
std::string_view ServedRequest::Header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (EqualsIgnoringCase(key, name)) return value;
    }
    return {};
}

// Tells an absent header from an empty one: StaticFile ignores If-Modified-Since whenever
// If-None-Match is present, even with no value.
bool ServedRequest::HasHeader(std::string_view name) const {
    for (const auto &header : headers) {
        if (EqualsIgnoringCase(header.first, name)) return true;
    }
    return false;
}

} // namespace florrim::host
