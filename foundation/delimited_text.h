// QUIBDelimitedText: a text cut into fields at every occurrence of a separator, empty fields kept.
//
// An empty text or an empty separator gives no fields at all; otherwise there
// is one field more than there are (non-overlapping, left to right) separator
// occurrences.
#ifndef FLORRIM_FOUNDATION_DELIMITED_TEXT_H
#define FLORRIM_FOUNDATION_DELIMITED_TEXT_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/string.h"

class QUIBDelimitedText : public QUIBObject {
public:
    // options: kIgnoreCase makes the separator match without regard to ASCII case.
    QUIBDelimitedText(const QUIBString &text, const QUIBString &separator,
                      florrim::TextOptions options = florrim::TextOptions::None);

    uint32_t FieldCount() const { return starts_.Count(); }
    // The field without its separators; empty when index is not below FieldCount().
    QUIBString Field(uint32_t index) const;

private:
    QUIBString text_;
    QUIBString separator_;
    QUIBArray<uint32_t> starts_;
};

#endif
