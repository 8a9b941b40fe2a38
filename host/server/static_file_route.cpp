// serve's static files: answered where the request arrived, with their validators, conditions and byte ranges.
#include "host/server/site_routes.h"

#include "host/server/http_facts.h"

#include <optional>

namespace florrim::host {

namespace {

// Whether an If-Range condition lets the ranges apply: the entity tag
// itself, or the exact date of the last change.
bool IfRangeHolds(std::string_view ifRange, const std::string &tag, int64_t modified) {
    if (ifRange.empty()) return true;
    if (ifRange.front() == '"') return ifRange == tag;
    if (ifRange.compare(0, 2, "W/") == 0) return false; // a weak tag never qualifies
    std::optional<int64_t> date = ParseHttpDate(ifRange);
    return date && *date == modified;
}

} // namespace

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

} // namespace florrim::host
