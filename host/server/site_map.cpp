// SiteMap: request paths through the site resolver to pages and files.
#include "host/server/site_map.h"

#include "host/os_files.h"
#include "host/text.h"

#include "foundation/ascii.h"

namespace florrim::host {

namespace {

// Pieces of a path or pattern written with '/' (or '\\'); empty pieces are dropped.
std::vector<std::string_view> PiecesOf(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

// One piece against one piece of a pattern, '*' standing for any run of characters.
bool PieceMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one more character, and matching resumes after it.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Whether the pieces match the pattern's pieces from the first, "**" taking any number of pieces.
bool PiecesMatch(const std::vector<std::string_view> &pattern, const std::vector<std::string_view> &pieces) {
    // reach[j]: the pattern's pieces so far can match the first j pieces of the path.
    std::vector<char> reach(pieces.size() + 1, 0);
    reach[0] = 1;
    for (std::string_view piece : pattern) {
        std::vector<char> next(pieces.size() + 1, 0);
        for (size_t j = 0; j <= pieces.size(); ++j) {
            if (piece == "**") {
                next[j] = reach[j] || (j > 0 && next[j - 1]);
            } else {
                next[j] = j > 0 && reach[j - 1] && PieceMatches(piece, pieces[j - 1]);
            }
        }
        reach = std::move(next);
    }
    return reach[pieces.size()] != 0;
}

} // namespace

bool MatchesPrivatePattern(std::string_view pattern, std::string_view path) {
    std::vector<std::string_view> patternPieces = PiecesOf(pattern);
    // Everything in a folder that matches is private with it.
    if (patternPieces.empty() || patternPieces.back() != "**") patternPieces.push_back("**");
    return PiecesMatch(patternPieces, PiecesOf(path));
}

std::string PrivatePatternProblem(std::string_view pattern) {
    const std::string shown = "the private pattern \"" + std::string(pattern) + "\"";
    if (pattern.empty() || pattern[0] != '/') {
        return shown + " must begin with '/': it is a path from the site root (/**/NAME for any folder)";
    }
    const std::vector<std::string_view> pieces = PiecesOf(pattern);
    if (pieces.empty()) return shown + " would keep the whole site private";
    for (std::string_view piece : pieces) {
        if (piece == "." || piece == "..") return shown + " may not hold '.' or '..' pieces";
        for (char c : piece) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return shown + " holds a control character";
        }
    }
    return std::string();
}

bool SiteMap::Open(const std::string &siteRoot, std::vector<std::string> pageExtensions, const SitePrivacy &privacy,
                   std::string *error) {
    if (os::InspectEntry(siteRoot) != os::EntryKind::Folder &&
        !(os::InspectEntry(siteRoot) == os::EntryKind::Link && os::RealPath(siteRoot))) {
        if (error != nullptr) *error = "the site \"" + siteRoot + "\" is not a folder";
        return false;
    }
    root_ = NativePath::FromText(siteRoot).Text();
    std::optional<std::string> real = os::RealPath(root_);
    if (!real) {
        if (error != nullptr) *error = "the site \"" + siteRoot + "\" cannot be resolved";
        return false;
    }
    realRoot_ = NativePath::FromText(*real);
    lexicalRoot_ = NativePath::FromText(root_);
    for (const std::string &pattern : privacy.patterns) {
        const std::string problem = PrivatePatternProblem(pattern);
        if (!problem.empty()) {
            if (error != nullptr) *error = problem;
            return false;
        }
    }
    patterns_ = privacy.patterns;
    privateEntries_.clear();
    // Only where they lie inside the site: a state folder that holds the site must not hide all of it.
    auto keepIfInside = [this](NativePath entry) {
        if (realRoot_.Contains(entry) || lexicalRoot_.Contains(entry)) privateEntries_.push_back(std::move(entry));
    };
    for (const std::string *entry : {&privacy.tokenFile, &privacy.stateFolder}) {
        if (entry->empty()) continue;
        keepIfInside(NativePath::FromText(*entry));
        if (std::optional<std::string> resolved = os::RealPath(*entry)) keepIfInside(NativePath::FromText(*resolved));
    }
    pageExtensions_ = std::move(pageExtensions);
    for (std::string &extension : pageExtensions_)
        extension = LowerAscii(extension);
    // Locations of requests all begin with '/', so the page the resolver is
    // opened for only has to lie inside the root.
    return resolver_.Open(root_, NativePath::FromText(root_).Child("index.html").Text(), error);
}

bool SiteMap::IsPage(const std::string &nativePath) const { return HasExtension(nativePath, pageExtensions_); }

bool SiteMap::Holds(const std::string &finalPath) const {
    if (finalPath.empty()) return false;
    const NativePath path = NativePath::FromText(finalPath);
    return realRoot_.Contains(path) && !IsPrivateBelow(realRoot_, path);
}

bool SiteMap::HoldsPrivate(const std::string &finalPath) const {
    if (finalPath.empty()) return false;
    const NativePath path = NativePath::FromText(finalPath);
    return realRoot_.Contains(path) && IsPrivateBelow(realRoot_, path);
}

bool SiteMap::IsPrivateBelow(const NativePath &root, const NativePath &path) const {
    for (const NativePath &entry : privateEntries_) {
        if (entry.Contains(path)) return true;
    }
    if (!root.Contains(path)) return false;
    std::string relative;
    for (size_t i = root.pieces.size(); i < path.pieces.size(); ++i) {
        if (path.pieces[i][0] == '.') return true;
        relative += "/" + path.pieces[i];
    }
    for (const std::string &pattern : patterns_) {
        if (MatchesPrivatePattern(pattern, relative)) return true;
    }
    return false;
}

bool SiteMap::IsPrivate(const std::string &nativePath, bool throughLink) const {
    // The resolver answers paths under the real root; a caller may give one under the root as named.
    const NativePath path = NativePath::FromText(nativePath);
    if (IsPrivateBelow(realRoot_, path) || IsPrivateBelow(lexicalRoot_, path)) return true;
    // Without a link on the way, the path is where it leads; only a link needs its real path asked for.
    if (!throughLink) return false;
    std::optional<std::string> real = os::RealPath(nativePath);
    return real && IsPrivateBelow(realRoot_, NativePath::FromText(*real));
}

SiteTarget SiteMap::Find(const std::string &decodedPath) const {
    SiteTarget target;
    if (decodedPath.empty() || decodedPath[0] != '/') {
        target.kind = SiteTarget::Kind::Forbidden;
        target.reason = "the request's path does not begin with '/'";
        return target;
    }
    Resolution resolution = resolver_.Resolve(decodedPath);
    if (!resolution.ok) {
        target.kind = SiteTarget::Kind::Forbidden;
        target.reason = resolution.reason;
        return target;
    }
    std::string path = resolution.nativePath;
    if (IsPrivate(path, resolution.throughLink)) return target;
    os::EntryKind kind = resolution.kind;
    if (kind == os::EntryKind::Link) {
        // The resolver has checked that the link stays inside the site.
        std::optional<std::string> real = os::RealPath(path);
        kind = real ? os::InspectEntry(*real) : os::EntryKind::Missing;
    }
    if (kind == os::EntryKind::Missing) return target;
    if (kind == os::EntryKind::Folder) {
        const char last = decodedPath.back();
        if (last != '/' && last != '\\') {
            target.kind = SiteTarget::Kind::Redirect;
            return target;
        }
        Resolution index = resolver_.Resolve(decodedPath + "index.html");
        if (!index.ok) {
            target.kind = SiteTarget::Kind::Forbidden;
            target.reason = index.reason;
            return target;
        }
        path = index.nativePath;
        if (os::InspectEntry(path) == os::EntryKind::Missing || IsPrivate(path, index.throughLink)) return target;
    }
    target.kind = IsPage(path) ? SiteTarget::Kind::Page : SiteTarget::Kind::File;
    target.nativePath = path;
    return target;
}

} // namespace florrim::host
