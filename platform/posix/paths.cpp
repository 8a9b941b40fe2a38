// Windows-form paths resolved to POSIX paths by text, as Windows normalises them.
#include "platform/posix/paths.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// '*' and '?', and the DOS wildcards a search pattern may hold too.
bool IsWildcard(char c) { return c == '*' || c == '?' || c == '<' || c == '>' || c == '"'; }

// Characters that Windows refuses in a name; the wildcards are judged apart.
bool IsForbidden(unsigned char c) { return c < 32 || c == ':' || c == '|'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// No piece holds a wildcard.
constexpr size_t kNoWildcard = static_cast<size_t>(-1);

// Where the path's pieces start: after its drive, and for a relative path
// written after the current folder, which `out` then holds (the root as no
// pieces). False with the last error set.
bool StartPath(const char *windowsPath, const char *&rest, char *out, size_t &length) {
    rest = windowsPath;
    if (IsDriveLetter(rest[0]) && rest[1] == ':') rest += 2;
    length = 0;
    if (IsSeparator(rest[0])) return true;
    if (SystemCalls().getcwd(out, PATH_MAX) == nullptr) return FailFromErrno();
    length = strlen(out);
    if (length == 1) length = 0;
    return true;
}

// Takes away the last piece written, for a "..": the root has none to lose.
void DropLastPiece(const char *out, size_t &length, size_t &wildcardPiece) {
    while (length > 0 && out[length - 1] != '/')
        --length;
    if (length > 0) --length; // the separator before the removed piece
    if (wildcardPiece != kNoWildcard && wildcardPiece >= length) wildcardPiece = kNoWildcard;
}

// Writes the pieces of `rest` after the `length` bytes of `out` as Windows
// normalises them: "." and empty pieces left out, ".." taking away the piece
// before it, trailing dots and spaces cut. wildcardPiece is where the one
// piece with a wildcard begins in `out`. False with the last error set for a
// forbidden character, a second piece with a wildcard, or a path too long.
bool AppendPieces(const char *rest, char *out, size_t &length, size_t &wildcardPiece) {
    const char *cursor = rest;
    while (*cursor != '\0') {
        while (IsSeparator(*cursor))
            ++cursor;
        if (*cursor == '\0') break;
        const char *pieceStart = cursor;
        bool pieceHasWildcard = false;
        while (*cursor != '\0' && !IsSeparator(*cursor)) {
            if (IsForbidden(static_cast<unsigned char>(*cursor))) return Fail(ERROR_INVALID_NAME);
            if (IsWildcard(*cursor)) pieceHasWildcard = true;
            ++cursor;
        }
        size_t pieceLength = static_cast<size_t>(cursor - pieceStart);
        if (pieceLength == 1 && pieceStart[0] == '.') continue;
        if (pieceLength == 2 && pieceStart[0] == '.' && pieceStart[1] == '.') {
            DropLastPiece(out, length, wildcardPiece);
            continue;
        }
        while (pieceLength > 0 && (pieceStart[pieceLength - 1] == '.' || pieceStart[pieceLength - 1] == ' ')) {
            --pieceLength;
        }
        if (pieceLength == 0) continue;
        if (length + 1 + pieceLength + 1 > PATH_MAX) return Fail(ERROR_FILENAME_EXCED_RANGE);
        if (pieceHasWildcard) {
            if (wildcardPiece != kNoWildcard) return Fail(ERROR_INVALID_NAME);
            wildcardPiece = length;
        }
        out[length++] = '/';
        memcpy(out + length, pieceStart, pieceLength);
        length += pieceLength;
    }
    return true;
}

} // namespace

const char *ResolvedPath::Name() const {
    const char *slash = strrchr(text, '/');
    return slash ? slash + 1 : text;
}

bool ResolvedPath::InDriveRoot() const { return length > 1 && strchr(text + 1, '/') == nullptr; }

void ResolvedPath::Parent(char (&folder)[PATH_MAX]) const {
    const char *slash = strrchr(text, '/');
    size_t keep = slash ? static_cast<size_t>(slash - text) : 0;
    if (keep == 0) keep = 1; // the root's own parent is the root
    memcpy(folder, text, keep);
    folder[keep] = '\0';
}

bool ResolvePath(const char *windowsPath, ResolvedPath *resolved, Wildcards wildcards) {
    if (windowsPath == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    size_t inputLength = strlen(windowsPath);
    if (inputLength == 0) return Fail(ERROR_PATH_NOT_FOUND);
    // The ANSI functions of Windows take no path of MAX_PATH characters or more.
    if (inputLength >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
    if (IsSeparator(windowsPath[0]) && IsSeparator(windowsPath[1])) return Fail(ERROR_BAD_NETPATH);

    char *out = resolved->text;
    const char *rest = nullptr;
    size_t length = 0;
    if (!StartPath(windowsPath, rest, out, length)) return false;
    // Where the last piece that holds a wildcard begins in the output, if any.
    size_t wildcardPiece = kNoWildcard;
    if (!AppendPieces(rest, out, length, wildcardPiece)) return false;
    if (length == 0) out[length++] = '/';
    out[length] = '\0';
    resolved->length = length;
    resolved->trailingSeparator = IsSeparator(windowsPath[inputLength - 1]);

    resolved->hasWildcards = false;
    if (wildcardPiece != kNoWildcard) {
        // Only the last piece may match by pattern.
        bool isLast = strchr(out + wildcardPiece + 1, '/') == nullptr;
        if (wildcards == Wildcards::kRefuse || !isLast) return Fail(ERROR_INVALID_NAME);
        resolved->hasWildcards = true;
    }
    return true;
}

DWORD MissingError(const ResolvedPath &path) {
    char folder[PATH_MAX];
    path.Parent(folder);
    struct stat status;
    if (SystemCalls().fstatat(AT_FDCWD, folder, &status, 0) == 0 && S_ISDIR(status.st_mode)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_PATH_NOT_FOUND;
}

bool IsHiddenName(const char *name) {
    if (name[0] != '.') return false;
    return !(name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace florrim::posix
