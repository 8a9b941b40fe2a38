// The host's quibRedirect: where a .post. page sends the browser, checked to stay on the site and percent-encoded.
#include "host/page_processor.h"

#include "host/page_run.h"
#include "host/text.h"

#include <cstring>

namespace florrim::host {

namespace {

// Why a redirect's location is not a path of this site, or nullopt. Only a
// path beginning with a single '/' stays on the site: "//host" and "/\host"
// name another host to a browser, and so does any scheme ("http:").
std::optional<std::string> RedirectLocationProblem(std::string_view location) {
    if (location[0] != '/') return "it does not begin with /, so it is not a path of this site";
    if (location.size() > 1 && location[1] == '/')
        return "it begins with two slashes, which a browser reads as another site";
    for (const char c : location) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::string("it holds a control character");
        // A browser reads "/\\host" as "//host".
        if (c == '\\') return std::string("it holds a backslash, which a browser may read as a slash");
    }
    return std::nullopt;
}

// The location as a header carries it: bytes beyond printable ASCII, spaces
// and the characters no address holds as they are, as %XX; the rest (the
// path's '/', a query's '?', '&' and '=', an existing %XX) as written.
std::string PercentEncodeForHeader(std::string_view location) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : location) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>^`{|}", c) != nullptr) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

void PageProcessor::HostRedirect(Run &run, const ParsedTag &tag, size_t line) {
    const std::string *location = FindAttribute(tag.attributes, "location");
    std::string refusal;
    std::string suggestion = "Write a path of this site beginning with a single /, as location=\"/guestbook/\".";
    if (!postPage_) {
        refusal =
            "only a page whose name holds \".post.\" (one that runs for a submitted form) answers with a redirect";
        suggestion = "Put the tag in the page the form posts to, named as sign.post.html.";
    } else if (location == nullptr || location->empty()) {
        refusal = "the <" + tag.name + "> tag names no location";
    } else if (std::optional<std::string> why = RedirectLocationProblem(*location)) {
        refusal = "the location " + QuotedForReport(*location) + " was refused: " + *why;
    } else if (redirect_) {
        refusal = "the page already redirects to " + QuotedForReport(*redirect_);
    }
    if (!refusal.empty()) {
        Fail(run, {tag.name, "host", line, std::move(refusal), std::move(suggestion)});
        return;
    }
    redirect_ = PercentEncodeForHeader(*location);
}

} // namespace florrim::host
