// Turning locations written in pages into server paths confined to the site root (the QRCP answer).
//
// A location is a path as a page author writes it, with '/' or '\' between
// names. One that begins with a separator is taken from the site root ("/a/b"
// is <site>/a/b); any other from the folder of the page ("b" is beside the
// page). "." is skipped and ".." goes up one folder, by text, before anything
// is asked of the file system. Refused, with the reason:
//   * an empty location;
//   * a zero byte or any other control byte (below 0x20, and 0x7F);
//   * a network path ("\\server\share", "//server"), a drive letter or any
//     other ':' (which also names Windows streams), and the characters
//     * ? " < > | that no Windows name may hold;
//   * a ".." that would climb above the site root;
//   * a name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9,
//     LPT1-9, with or without an extension, in any letter case) and a name
//     ending in a dot or a space (which Windows strips, so it would name
//     another file) — refused on every system, since the answer is a
//     Windows path;
//   * a path on which an existing entry, followed through every link, lies
//     outside the site root, or a link that leads nowhere. The existing part
//     of the path is checked piece by piece with the real file system; a
//     missing tail is fine once its existing ancestors are inside.
// Each piece is found as the module will find it (LetterCase): the entry of
// that name, else (unless names are found only as written) the one whose
// name differs only in A-Z letter case. So the check judges the entry the
// module will use, and the answer names it as it is on disk ("/FLNK" finds
// the link "flnk" and is refused like it).
// A Unix absolute path such as "/etc/passwd" is not refused: like every
// location that begins with '/', it names a path under the site root.
//
// The answer is the path in the module's form (os::ModulePath): on Linux
// "C:" followed by the path with '\', on Windows the native path.
#ifndef FLORRIM_HOST_SITE_RESOLVER_H
#define FLORRIM_HOST_SITE_RESOLVER_H

#include "host/native_path.h"
#include "host/os_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace florrim::host {

struct Resolution {
    bool ok = false;
    std::string modulePath;   // the answer, on success
    std::string nativePath;   // the same path in native form, on success
    std::string reason;       // why it was refused, for the host's report
    bool throughLink = false; // a link was met on the way (each one checked to stay inside)
    // What the answer named when it was looked at (a link as a link; Missing
    // also when a folder above it is missing), so a caller need not look again.
    os::EntryKind kind = os::EntryKind::Missing;
};

// How names beneath the site root are found, as the module is told (--case-sensitive).
enum class LetterCase {
    Any,       // as written, else in other A-Z letter case (on Windows the file system does so)
    AsWritten, // only as written
};

// What the module is told by the process environment (os::kCaseSensitiveVariable), read now.
LetterCase LetterCaseOfTheModule();

class SiteResolver {
public:
    // The site root must be an existing folder and the page must lie inside it
    // (the page file need not exist). Paths may be relative to the current
    // folder. Without letterCase, names are found as the module is told
    // (LetterCaseOfTheModule, read once here).
    bool Open(const std::string &siteRoot, const std::string &pagePath, std::string *error,
              std::optional<LetterCase> letterCase = std::nullopt);

    // The same for another page of an opened site: the site's root and its
    // real path are taken from site, not looked up again.
    bool OpenBeside(const SiteResolver &site, const std::string &pagePath, std::string *error);

    Resolution Resolve(std::string_view location) const { return Resolve(location, nullptr); }
    // The same, with the native paths of folders on the way already found to
    // be plain folders (no link) taken as such without a look, and those it
    // finds added: for a caller that knows nothing has changed them since.
    Resolution Resolve(std::string_view location, std::unordered_set<std::string> *knownFolders) const;

    const NativePath &Root() const { return root_; }
    // The site root with every link resolved: what answers lie under.
    const NativePath &RealRoot() const { return realRoot_; }
    const NativePath &Page() const { return page_; }
    std::string PageModulePath() const;

private:
    // Checks that the page lies in the site and notes its folder.
    bool PlacePage(std::string *error);

    NativePath root_;
    NativePath realRoot_;
    NativePath page_;
    std::vector<std::string> pageFolder_; // pieces from the root to the page's folder
    LetterCase letterCase_ = LetterCase::Any;
};

// Whether a name is one that Windows reserves for a device.
bool IsReservedDeviceName(std::string_view name);

} // namespace florrim::host

#endif // FLORRIM_HOST_SITE_RESOLVER_H
