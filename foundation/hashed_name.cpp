// QUIBHashedName: a name's text and its hash, computed once when the name is made.
#include "foundation/hashed_name.h"

#include "foundation/crc32.h"

using florrim::kLowerCaseTable;

namespace {

uint32_t NameHash(const QUIBString &text, QUIBHashedName::Case letterCase) {
    QUIBCRC32 crc;
    if (letterCase == QUIBHashedName::kExactCase) {
        crc.Add(text.CText(), text.Length());
        return crc.Value();
    }
    // The bytes of a lower-cased copy, lowered piece by piece so that hashing
    // a name takes no block of memory.
    char lowered[128];
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.CText());
    for (uint32_t done = 0; done < text.Length();) {
        uint32_t piece = 0;
        while (piece < sizeof lowered && done + piece < text.Length()) {
            lowered[piece] = static_cast<char>(kLowerCaseTable[bytes[done + piece]]);
            ++piece;
        }
        crc.Add(lowered, piece);
        done += piece;
    }
    return crc.Value();
}

} // namespace

QUIBHashedName::QUIBHashedName() : hash_(QUIBCRC32().Value()) {}

QUIBHashedName::QUIBHashedName(const QUIBString &text, Case letterCase)
    : text_(text), hash_(NameHash(text, letterCase)) {}

QUIBHashedName::QUIBHashedName(const char *text, Case letterCase) : QUIBHashedName(QUIBString(text), letterCase) {}
