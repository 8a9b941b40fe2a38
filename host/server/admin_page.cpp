// The admin gate (token and CSRF value) and the admin page's HTML.
#include "host/server/admin_page.h"

#include "host/native_path.h"
#include "host/os_files.h"
#include "host/server/server_os.h"
#include "host/text.h"

#include <memory>
#include <optional>
#include <vector>

namespace florrim::host {

bool SameSecret(std::string_view offered, std::string_view secret) {
    // An empty secret matches nothing, so a gate that was never opened refuses every request. It
    // also keeps the modulo below from dividing by zero.
    if (secret.empty()) return false;
    // Every byte offered is compared with a byte of the secret, so the loop
    // takes as long for a near miss as for a wild guess.
    size_t difference = offered.size() ^ secret.size();
    for (size_t i = 0; i < offered.size(); ++i) {
        // The index wraps around the secret, so a repeated secret agrees in every byte: "abcabc"
        // against "abc" is refused only because the lengths already left 6 ^ 3 = 5 in difference.
        difference |= static_cast<unsigned char>(offered[i] ^ secret[i % secret.size()]);
    }
    return difference == 0;
}

std::string AdminAddressLine(const std::string &base, const AdminGate &gate) {
    // The token goes into the query as it stands, without URL encoding. This relies on
    // AdminGate::Open refusing characters such as & and # in a token.
    return "florrim-host: admin page " + base + kAdminPath + "?token=" + gate.Token();
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    // The empty text is the failure signal that AdminGate::Open tests for.
    if (!server_os::RandomBytes(random.data(), random.size())) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : random) {
        // High half first, so the byte 0xA7 gives "a7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

namespace {

// The token file's first line, read through one handle that is also what is
// checked, so the file judged is the file read; false and why otherwise.
bool ReadTokenLine(const std::string &tokenFile, const std::string &siteRoot, std::string &line, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = "the admin token file \"" + tokenFile + "\" " + why;
        return false;
    };
    std::unique_ptr<server_os::ReadFile> file = server_os::OpenForReading(tokenFile);
    if (!file) return fail("cannot be read");
    if (!file->IsRegular()) return fail("is not a regular file");
    std::string final = file->FinalPath();
    // When the open handle cannot tell its path, the path is resolved by name instead; if that
    // fails too, final stays empty and the file is refused below.
    if (final.empty()) final = os::RealPath(tokenFile).value_or(std::string());
    std::optional<std::string> realSite = os::RealPath(siteRoot);
    if (final.empty() || !realSite) return fail("cannot be told apart from the site's files");
    // Both sides are resolved paths, so a link that leads into the site is caught as well.
    if (NativePath::FromText(*realSite).Contains(NativePath::FromText(final))) {
        return fail("lies inside the site \"" + siteRoot + "\", where a page could read it: keep it outside");
    }
    if (file->ReadableByOthers()) {
        return fail("can be read by its group or by others: make it readable by its owner alone (chmod 600)");
    }
    // The token is one short line: the first 4 KiB hold it.
    char buffer[4096];
    size_t have = 0;
    // ReadAt may return fewer bytes than asked for, so reading goes on from have until the end of
    // the file or a full buffer.
    while (have < sizeof buffer) {
        const long long got = file->ReadAt(have, buffer + have, sizeof buffer - have);
        if (got < 0) return fail("cannot be read");
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    line.assign(buffer, have);
    // A file without a newline gives everything that was read as its line.
    const size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    return true;
}

} // namespace

bool AdminGate::Open(const std::string &tokenFile, const std::string &siteRoot, std::string *error) {
    if (!tokenFile.empty()) {
        std::string line;
        if (!ReadTokenLine(tokenFile, siteRoot, line, error)) return false;
        // Trailing blanks are dropped before the length check, so a file with CRLF line ends works
        // and padding does not count towards the 16 characters. A blank at the start or in the
        // middle is still refused.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.size() < 16 || line.find_first_of(" \t&=#%+?") != std::string::npos) {
            if (error != nullptr) {
                *error = "the admin token in \"" + tokenFile +
                         "\" must be one line of at least 16 characters without spaces or & = # % + ?";
            }
            return false;
        }
        token_ = line;
    } else {
        // 16 random bytes make a token of 32 hex digits.
        token_ = RandomHex(16);
    }
    // The CSRF value is random even when the token comes from a file, so it changes with each
    // successful Open.
    csrf_ = RandomHex(16);
    // Either text is empty when RandomHex failed. The caller gets false, and SameSecret refuses
    // whatever is compared with the empty one.
    if (token_.empty() || csrf_.empty()) {
        if (error != nullptr) *error = "the system gave no random bytes for the admin token";
        return false;
    }
    return true;
}

bool AdminGate::TokenMatches(std::string_view offered) const { return SameSecret(offered, token_); }
bool AdminGate::CsrfMatches(std::string_view offered) const { return SameSecret(offered, csrf_); }

// Region, CSRF value and notice are plain text and get escaped. moduleForm is inserted unchanged
// because it is already HTML; escaping it would show its tags as text.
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
    // The hidden field and moduleForm share one form element, so a single submit sends the CSRF
    // value together with the module's own fields.
    page += "<p>A ticked tag runs in the pages of this region; an unticked one is disabled.</p>\n"
            // No action: the form posts back to this page's own address, token included.
            "<form method=\"post\" id=\"preferences\">\n"
            "<input type=\"hidden\" name=\"" +
            std::string(kCsrfField) + "\" value=\"" + EscapeHtml(csrf) + "\">\n" + moduleForm +
            "\n<p><button type=\"submit\" id=\"save\">Save the preferences</button></p>\n</form>\n</body>\n</html>\n";
    return page;
}

} // namespace florrim::host
