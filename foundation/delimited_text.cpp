// QUIBDelimitedText: finding the field starts of a text and cutting out one field.
#include "foundation/delimited_text.h"

using florrim::All;
using florrim::kIgnoreCase;
using florrim::TextOptions;

QUIBDelimitedText::QUIBDelimitedText(const QUIBString &text, const QUIBString &separator, TextOptions options)
    : text_(text), separator_(separator) {
    if (text_.IsEmpty() || separator_.IsEmpty()) return;
    const TextOptions searchOptions = options & kIgnoreCase;
    const uint32_t step = separator_.Length();

    // Counted first, so the array is sized once rather than grown by one
    // element (and copied whole) per field.
    uint32_t fields = 1;
    uint32_t at = 0;
    for (uint32_t from = 0; text_.Find(separator_, from, All, searchOptions, at); from = at + step)
        ++fields;

    starts_.SetCount(fields);
    uint32_t from = 0;
    for (uint32_t field = 0; field < fields; ++field) {
        starts_.At(field) = from;
        if (field + 1 < fields && text_.Find(separator_, from, All, searchOptions, at)) from = at + step;
    }
}

QUIBString QUIBDelimitedText::Field(uint32_t index) const {
    const uint32_t count = starts_.Count();
    if (index >= count) return QUIBString();
    if (count == 1) return text_;
    const uint32_t start = starts_.At(index);
    if (index == count - 1) return text_.Substring(start);
    const uint32_t end = starts_.At(index + 1) - separator_.Length();
    return text_.Substring(start, end - start);
}
