// The admin gate (token and CSRF value) and the admin page's HTML.
#include "host/server/admin_page.h"

#include "host/server/server_os.h"
#include "host/text.h"

#include <fstream>
#include <vector>

namespace florrim::host {

// Guards the admin page with two secrets and renders its HTML. AdminGate::Open must succeed first:
// it takes the token from a file or draws a random one, and draws the CSRF value. Both match
// functions then compare through SameSecret. AdminPageHtml keeps no state and puts the CSRF value
// it is given into a hidden field, for the post to bring back.
bool SameSecret(std::string_view a, std::string_view b) {
    // Unequal lengths are noted instead of returned at once, and the loop has no early exit, so
    // its running time does not tell where the first wrong byte is.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const size_t length = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < length; ++i) {
        // Differences are only ever added: 'a' against 'c' sets 0x02, and equal bytes after it
        // cannot clear that.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    // Two empty texts would compare equal, so a secret that was never set would admit an empty
    // offer without the second test.
    return difference == 0 && !a.empty();
}

// Gives two lowercase digits per byte, 0xA7 becoming "a7". An empty result means the system call
// failed, and Open relies on that.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (!server_os::RandomBytes(random.data(), random.size())) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : random) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

bool AdminGate::Open(const std::string &tokenFile, std::string *error) {
    if (!tokenFile.empty()) {
        std::ifstream in(tokenFile, std::ios::binary);
        std::string line;
        if (!in || !std::getline(in, line)) {
            if (error != nullptr) *error = "cannot read the admin token file \"" + tokenFile + "\"";
            return false;
        }
        // Only the end is trimmed, which removes the carriage return of a CRLF file; this comes
        // before the length test so that padding does not count.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The refused characters have a meaning of their own in a URL or its query, where the
        // token would be split or decoded into something else.
        if (line.size() < 16 || line.find_first_of(" \t&=#%+?") != std::string::npos) {
            if (error != nullptr) {
                *error = "the admin token in \"" + tokenFile +
                         "\" must be one line of at least 16 characters without spaces or & = # % + ?";
            }
            return false;
        }
        token_ = line;
    } else {
        token_ = RandomHex(16);
    }
    // Drawn anew on each Open, even with a token file, so a form rendered before a restart no
    // longer matches.
    csrf_ = RandomHex(16);
    if (token_.empty() || csrf_.empty()) {
        if (error != nullptr) *error = "the system gave no random bytes for the admin token";
        return false;
    }
    return true;
}

bool AdminGate::TokenMatches(std::string_view offered) const { return SameSecret(offered, token_); }
bool AdminGate::CsrfMatches(std::string_view offered) const { return SameSecret(offered, csrf_); }

// Region, notice and CSRF value are escaped here, but moduleForm goes in as markup, so its builder
// must have escaped the values inside it.
std::string AdminPageHtml(const std::string &region, const std::string &moduleForm, const std::string &csrf,
                          const std::string &notice) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Tag preferences: region " +
        EscapeHtml(region) +
        "</title>\n"
        "<style>body{font-family:sans-serif;margin:2em;max-width:48em} .notice{background:#e6f4e6;padding:.5em}"
        "</style>\n</head>\n<body>\n<h1>Tag preferences of region &quot;" +
        EscapeHtml(region) + "&quot;</h1>\n";
    if (!notice.empty()) page += "<p class=\"notice\" id=\"notice\">" + EscapeHtml(notice) + "</p>\n";
    page += "<p>A ticked tag runs in the pages of this region; an unticked one is disabled.</p>\n"
            // No action: the form posts back to this page's own address, token included.
            "<form method=\"post\" id=\"preferences\">\n"
            "<input type=\"hidden\" name=\"" +
            std::string(kCsrfField) + "\" value=\"" + EscapeHtml(csrf) + "\">\n" + moduleForm +
            "\n<p><button type=\"submit\" id=\"save\">Save the preferences</button></p>\n</form>\n</body>\n</html>\n";
    return page;
}

} // namespace florrim::host
