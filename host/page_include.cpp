// Opening an included page: resolving, reading, and its own resolver.
#include "host/page_include.h"

#include "host/os_files.h"
#include "host/text.h"

namespace florrim::host {

// The key joins device and file number, so device 8 and file 1234 give "8:1234" whichever link
// named the file. A path that is missing or cannot be looked at serves as its own key, and two
// names of it then stay different.
std::string PageKey(const std::string &nativePath) {
    std::optional<os::FileStamp> stamp = os::StampOf(nativePath);
    if (!stamp || !stamp->exists) return nativePath;
    return std::to_string(stamp->device) + ":" + std::to_string(stamp->file);
}

// Drops as many leading pieces as root has, without comparing them, so nativePath must lie beneath
// root in the same form: with root /srv/site, /srv/site/parts/a.html gives "/parts/a.html", and
// the root itself gives "/".
std::string SitePathOf(const NativePath &root, const std::string &nativePath) {
    const NativePath path = NativePath::FromText(nativePath);
    std::string shown;
    for (size_t i = root.pieces.size(); i < path.pieces.size(); ++i)
        shown += "/" + path.pieces[i];
    return shown.empty() ? "/" : shown;
}

OpenedInclude OpenInclude(const SiteResolver &site, const SiteResolver &from, const std::string &location) {
    OpenedInclude opened;
    const Resolution resolution = from.Resolve(location);
    if (!resolution.ok) {
        opened.error = resolution.reason;
        return opened;
    }
    opened.shown = SitePathOf(site.RealRoot(), resolution.nativePath);
    const std::string named = "the included page " + QuotedForReport(location) +
                              (location == opened.shown ? std::string() : " (" + opened.shown + " in the site)");
    os::FileContents contents = os::ReadRegularFile(resolution.nativePath, kMaxIncludedFileBytes);
    switch (contents.status) {
    case os::FileContents::Status::Ok: break;
    case os::FileContents::Status::Missing: opened.error = named + " does not exist"; return opened;
    case os::FileContents::Status::Folder: opened.error = named + " is a folder, not a page"; return opened;
    case os::FileContents::Status::NotRegular:
    case os::FileContents::Status::Unreadable: opened.error = named + " cannot be read: " + contents.why; return opened;
    }
    // The read stops at the limit but size is the whole file's, so this keeps a cut-off page from
    // being rendered as if complete. A file of exactly the limit passes.
    if (contents.size > kMaxIncludedFileBytes) {
        opened.error = named + " is larger than " + std::to_string(kMaxIncludedFileBytes) +
                       " bytes, the most an included page may hold";
        return opened;
    }
    // Placed under the site's root as given, as the page asked for is.
    NativePath beside = site.Root();
    const NativePath real = NativePath::FromText(resolution.nativePath);
    // Root() and RealRoot() may differ in length, so the real root's pieces are skipped and the
    // rest appended: with /www linked to /srv/site, /srv/site/parts/a.html becomes
    // /www/parts/a.html.
    beside.pieces.insert(beside.pieces.end(),
                         real.pieces.begin() + static_cast<std::ptrdiff_t>(site.RealRoot().pieces.size()),
                         real.pieces.end());
    opened.locations = std::make_unique<SiteResolver>();
    // On failure locations is already set while ok is still false, so callers must go by ok.
    if (!opened.locations->OpenBeside(site, beside.Text(), &opened.error)) return opened;
    opened.key = PageKey(resolution.nativePath);
    opened.bytes = std::move(contents.bytes);
    opened.ok = true;
    return opened;
}

} // namespace florrim::host
