// Search patterns matched as the Windows file systems match them.
#include "platform/posix/wildcard.h"

#include <string.h>

#include "foundation/ascii.h"

namespace florrim::posix {
namespace {

constexpr char kDosStar = '<';
constexpr char kDosQm = '>';
constexpr char kDosDot = '"';
constexpr size_t kLongest = 259;

// Adds to `states` the positions reached without taking a character, when the
// name's next character is `next` ('\0' at its end). Every such step goes
// forward, so one pass in order finds them all.
void Close(const char *expression, size_t length, bool *states, char next) {
    for (size_t p = 0; p < length; ++p) {
        if (!states[p]) continue;
        char e = expression[p];
        // '>' may stand for nothing before a dot or at the name's end, so "a?" also matches "a";
        // '"' may do so at the end, so "*.*" also matches "README".
        if (e == '*' || e == kDosStar || (e == kDosQm && (next == '.' || next == '\0')) ||
            (e == kDosDot && next == '\0')) {
            states[p + 1] = true;
        }
    }
}

} // namespace

bool MatchesExpression(const char *expression, size_t length, const char *name) {
    if (length > kLongest) return false;
    const char *lastDot = strrchr(name, '.');
    // current[p] is true when the first p characters of the expression can account for the name
    // read so far. Position `length` is the full match and needs a slot of its own.
    bool current[kLongest + 2] = {};
    bool next[kLongest + 2];
    current[0] = true;
    Close(expression, length, current, name[0]);
    for (const char *at = name; *at != '\0'; ++at) {
        char c = *at;
        memset(next, 0, sizeof next);
        bool any = false;
        for (size_t p = 0; p < length; ++p) {
            if (!current[p]) continue;
            char e = expression[p];
            size_t to = p + 1;
            bool takes;
            if (e == '*') {
                takes = true;
                to = p;
            } else if (e == kDosStar) {
                // Stopping at the last dot leaves it for what follows: for "*.txt" on "a.b.txt",
                // '<' takes "a.b" and the literal '.' takes the next dot.
                takes = !(c == '.' && at == lastDot);
                to = p;
            } else if (e == kDosQm) {
                takes = c != '.';
            } else if (e == kDosDot) {
                takes = c == '.';
            } else {
                takes = AsciiUpper(e) == AsciiUpper(c);
            }
            if (takes) {
                next[to] = true;
                any = true;
            }
        }
        if (!any) return false;
        Close(expression, length, next, at[1]);
        memcpy(current, next, sizeof current);
    }
    // A name that runs on past the full match fails, since position `length` takes no character.
    return current[length];
}

SearchPattern::SearchPattern(const char *pattern, bool driveRoot) : driveRoot_(driveRoot) {
    size_t length = strnlen(pattern, kLongest + 1);
    // Keeping the excess in the length stops a cut-off pattern from matching names the whole one
    // would not.
    if (length > kLongest) length = kLongest + 1; // matches nothing
    for (size_t i = 0; i < length && i < kLongest; ++i) {
        char c = pattern[i];
        // Read from the caller's pattern, not the rewritten copy, so "*.*" becomes '<', '"', '*'.
        // After the last character this is the NUL.
        char after = pattern[i + 1];
        if (c == '?') {
            c = kDosQm;
        } else if (c == '.' && (after == '?' || after == '*')) {
            c = kDosDot;
        } else if (c == '*' && after == '.') {
            c = kDosStar;
        }
        expression_[i] = c;
    }
    length_ = length;
    everything_ = length == 1 && pattern[0] == '*';
}

// The dot entries are dropped before the shortcut for "*", so even that does not list them at a
// drive root.
bool SearchPattern::Lists(const char *name) const {
    if (driveRoot_ && name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        return false;
    }
    return everything_ || MatchesExpression(expression_, length_, name);
}

} // namespace florrim::posix
