// Location resolution confined to the site root.
#include "host/site_resolver.h"

#include "host/text.h"

#include "foundation/ascii.h"

#include "host/os_environment.h"
#include "host/os_files.h"

#include <cstdlib>
#include <optional>

namespace florrim::host {

namespace {

// The path from the site root up to and including `last`, one of pieces, as a page would write it.
std::string SitePath(const std::vector<std::string> &pieces, const std::string &last) {
    std::string path;
    for (const std::string &piece : pieces) {
        path += "/" + piece;
        if (&piece == &last) break;
    }
    return path;
}

Resolution Refuse(std::string_view location, const std::string &why) {
    Resolution r;
    r.reason = "the location " + QuotedForReport(location) + " was refused: " + why;
    return r;
}

} // namespace

bool IsReservedDeviceName(std::string_view name) {
    // The device is named by what comes before the first dot, trailing spaces
    // ignored ("con .txt" is the console too).
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = AsciiUpper(c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
        return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

LetterCase LetterCaseOfTheModule() {
    const char *value = std::getenv(os::kCaseSensitiveVariable);
    return FLORRIM_SWITCH_IS_ON(value) ? LetterCase::AsWritten : LetterCase::Any;
}

bool SiteResolver::Open(const std::string &siteRoot, const std::string &pagePath, std::string *error,
                        std::optional<LetterCase> letterCase) {
    letterCase_ = letterCase ? *letterCase : LetterCaseOfTheModule();
    root_ = NativePath::FromText(siteRoot);
    page_ = NativePath::FromText(pagePath);
    std::optional<std::string> real = os::RealPath(root_.Text());
    if (!real || os::InspectEntry(*real) != os::EntryKind::Folder) {
        if (error != nullptr) *error = "the site folder \"" + root_.Text() + "\" does not exist";
        return false;
    }
    realRoot_ = NativePath::FromText(*real);
    return PlacePage(error);
}

bool SiteResolver::OpenBeside(const SiteResolver &site, const std::string &pagePath, std::string *error) {
    root_ = site.root_;
    realRoot_ = site.realRoot_;
    letterCase_ = site.letterCase_;
    page_ = NativePath::FromText(pagePath);
    return PlacePage(error);
}

bool SiteResolver::PlacePage(std::string *error) {
    if (page_.pieces.empty() || !root_.Contains(page_.Parent())) {
        if (error != nullptr)
            *error = "the page \"" + page_.Text() + "\" is not inside the site \"" + root_.Text() + "\"";
        return false;
    }
    pageFolder_.assign(page_.pieces.begin() + static_cast<std::ptrdiff_t>(root_.pieces.size()), page_.pieces.end() - 1);
    return true;
}

// Puts the real root in place of the root as given and keeps the page's remaining pieces, so the
// page's path starts the same way as the answers of Resolve. Links below the root are not resolved
// here.
std::string SiteResolver::PageModulePath() const {
    NativePath page = realRoot_;
    page.pieces.insert(page.pieces.end(), page_.pieces.begin() + static_cast<std::ptrdiff_t>(root_.pieces.size()),
                       page_.pieces.end());
    return os::ModulePath(page.Text());
}

Resolution SiteResolver::Resolve(std::string_view location, std::unordered_set<std::string> *knownFolders) const {
    if (location.empty()) return Refuse(location, "it is empty");
    for (char c : location) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 0) return Refuse(location, "it holds a zero byte");
        if (byte < 0x20 || byte == 0x7F) return Refuse(location, "it holds a control character");
        if (c == ':') return Refuse(location, "it names a drive or a stream (':' is not allowed)");
        if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
            return Refuse(location, std::string("it holds '") + c + "', which no file name may hold");
        }
    }
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (location.size() >= 2 && isSeparator(location[0]) && isSeparator(location[1])) {
        return Refuse(location, "it names a network share");
    }

    std::vector<std::string> pieces;
    if (!isSeparator(location[0])) pieces = pageFolder_;
    size_t at = 0;
    while (at <= location.size()) {
        size_t end = at;
        while (end < location.size() && !isSeparator(location[end]))
            ++end;
        std::string piece(location.substr(at, end - at));
        at = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (pieces.empty()) return Refuse(location, "it climbs out of the site");
            pieces.pop_back();
            continue;
        }
        if (IsReservedDeviceName(piece)) return Refuse(location, "\"" + piece + "\" is a reserved device name");
        if (piece.back() == '.' || piece.back() == ' ') {
            return Refuse(location, "the name \"" + piece + "\" ends with a dot or a space");
        }
        pieces.push_back(piece);
    }

    // Follow the existing part through the real file system: every link on the
    // way must stay inside the site.
    // Only a link needs its real path asked for, and only that real path is
    // checked: any other entry lies where its folder does.
    // The text grows by one piece a step (as NativePath::Text joins them).
    std::string text = root_.Text();
    bool bare = root_.pieces.empty();
    bool throughLink = false;
    os::EntryKind lastKind = os::EntryKind::Folder; // the root itself
    for (std::string &piece : pieces) {
        const size_t folderEnd = text.size();
        if (!bare) text += os::PathSeparator();
        bare = false;
        text += piece;
        if (knownFolders != nullptr && knownFolders->count(text) != 0) {
            lastKind = os::EntryKind::Folder;
            continue;
        }
        os::EntryKind kind = os::InspectEntry(text);
        if (kind == os::EntryKind::Missing && letterCase_ == LetterCase::Any) {
            // The entry the module will use in its place, named as on disk.
            if (std::optional<std::string> onDisk = os::NameInOtherCase(text.substr(0, folderEnd), piece)) {
                text.replace(text.size() - piece.size(), piece.size(), *onDisk);
                piece = std::move(*onDisk);
                kind = os::InspectEntry(text);
            }
        }
        lastKind = kind;
        if (kind == os::EntryKind::Folder && knownFolders != nullptr) knownFolders->insert(text);
        if (kind == os::EntryKind::Missing) break;
        if (kind != os::EntryKind::Link) continue;
        throughLink = true;
        std::optional<std::string> real = os::RealPath(text);
        // The link is named from the site root, never by where it leads: the reason may be shown in the page.
        if (!real)
            return Refuse(location,
                          "the link " + QuotedForReport(SitePath(pieces, piece)) + " on its way leads nowhere");
        if (!realRoot_.Contains(NativePath::FromText(*real))) {
            return Refuse(location,
                          "the link " + QuotedForReport(SitePath(pieces, piece)) + " on its way leads out of the site");
        }
    }
    // The answer lies under the site's real path, the folder the module keeps
    // every operation beneath.
    NativePath path = realRoot_;
    path.pieces.insert(path.pieces.end(), pieces.begin(), pieces.end());

    Resolution r;
    r.ok = true;
    r.throughLink = throughLink;
    r.kind = lastKind;
    r.nativePath = path.Text();
    r.modulePath = os::ModulePath(r.nativePath);
    return r;
}

} // namespace florrim::host
