// QUIBHashedName: a text with its name hash; names compare by hash alone.
//
// Every tag name, parameter name and keyword of the module is built with
// kFoldCase, so a value written in any letter case matches its constant. Two
// different texts with the same hash are, by design, the same name.
#ifndef FLORRIM_FOUNDATION_HASHED_NAME_H
#define FLORRIM_FOUNDATION_HASHED_NAME_H

#include <cstdint>

#include "foundation/string.h"

class QUIBHashedName : public QUIBObject {
public:
    // How letter case counts in the hash.
    enum class Case : uint32_t {
        Exact = 0, // the bytes as they are
        Fold = 1,  // hash a lower-cased copy; Text() keeps the case
    };
    static constexpr Case kExactCase = Case::Exact;
    static constexpr Case kFoldCase = Case::Fold;

    QUIBHashedName(); // empty text, hash 0xFFFFFFFF
    QUIBHashedName(const QUIBString &text, Case letterCase);
    QUIBHashedName(const char *text, Case letterCase);
    QUIBHashedName(const QUIBHashedName &other) = default;
    QUIBHashedName &operator=(const QUIBHashedName &other) = default;
    void Assign(const QUIBHashedName &other) { *this = other; }

    bool operator==(const QUIBHashedName &other) const { return hash_ == other.hash_; }
    bool operator!=(const QUIBHashedName &other) const { return hash_ != other.hash_; }

    const QUIBString &Text() const { return text_; }
    uint32_t Hash() const { return hash_; }

private:
    QUIBString text_;
    uint32_t hash_;
};

#endif
