// Native paths taken apart and put together.
#include "host/native_path.h"

#include "host/os_files.h"

#include "foundation/ascii.h"

namespace florrim::host {

namespace {

// Takes path text apart into a root and a list of pieces and joins them again, by text alone, so
// links are not resolved. FromText makes the path absolute, has SplitRoot take off the root and
// applies "." and ".." to the pieces; Text reverses this. Child and Parent return changed copies,
// and Contains compares names through SameName.
bool IsSeparator(char c) { return c == '/' || (os::PathSeparator() == '\\' && c == '\\'); }

// Splits off the root of an absolute path; answers the offset after it.
size_t SplitRoot(const std::string &text, std::string &root) {
    const char sep = os::PathSeparator();
    if (sep == '/') {
        root = "/";
        return 1;
    }
    // "C:\x" gives the root "C:\" and offset 3; a bare "C:" gives the same root and offset 2, the
    // end of the text.
    if (text.size() >= 2 && text[1] == ':') {
        root = text.substr(0, 2) + "\\";
        return text.size() >= 3 ? 3 : 2;
    }
    // \\server\share\ : the share is part of the root.
    size_t at = 2;
    std::string parts[2];
    for (std::string &part : parts) {
        while (at < text.size() && !IsSeparator(text[at]))
            part += text[at++];
        if (at < text.size()) ++at;
    }
    root = "\\\\" + parts[0] + "\\" + parts[1] + "\\";
    return at;
}

} // namespace

bool SameName(const std::string &a, const std::string &b) {
    if (!os::CaseInsensitivePaths()) return a == b;
    return a.size() == b.size() && AsciiEqualIgnoringCase(a.data(), b.data(), a.size());
}

NativePath NativePath::FromText(const std::string &given) {
    std::string text = os::IsAbsolutePath(given) ? given : os::CurrentFolder() + os::PathSeparator() + given;
    NativePath path;
    size_t at = SplitRoot(text, path.root);
    // An offset equal to the size is still valid for substr and gives an empty piece, which is
    // dropped; end + 1 then ends the loop.
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string piece = text.substr(at, end - at);
        if (piece == "..") {
            if (!path.pieces.empty()) path.pieces.pop_back();
        } else if (!piece.empty() && piece != ".") {
            path.pieces.push_back(piece);
        }
        at = end + 1;
    }
    return path;
}

std::string NativePath::Text() const {
    std::string text = root;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += os::PathSeparator();
        text += pieces[i];
    }
    return text;
}

NativePath NativePath::Child(const std::string &piece) const {
    NativePath child = *this;
    child.pieces.push_back(piece);
    return child;
}

NativePath NativePath::Parent() const {
    NativePath parent = *this;
    if (!parent.pieces.empty()) parent.pieces.pop_back();
    return parent;
}

bool NativePath::Contains(const NativePath &inner) const {
    // Whole pieces are compared, so "/site" does not contain "/site2", while a path does contain
    // itself.
    if (!SameName(root, inner.root) || inner.pieces.size() < pieces.size()) return false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!SameName(pieces[i], inner.pieces[i])) return false;
    }
    return true;
}

} // namespace florrim::host
