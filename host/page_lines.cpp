// Counting lines and columns of a page, in one pass for the places asked in order.
#include "host/page_lines.h"

#include <cstring>

namespace florrim::host {

size_t PageProcessor::Lines::LineAt(size_t at) {
    if (at < lineStart_) Restart();
    // No newline lies between the line's start and this place, so line_ still holds and only the
    // scan position moves back.
    if (at < counted_) counted_ = at; // on the same line
    const char *next = text_.data() + counted_;
    const char *const end = text_.data() + at;
    while (next < end) {
        const void *newline = std::memchr(next, '\n', static_cast<size_t>(end - next));
        if (newline == nullptr) break;
        ++line_;
        next = static_cast<const char *>(newline) + 1;
        lineStart_ = static_cast<size_t>(next - text_.data());
        // The column count restarts with each new line; firstColumn_ counts only for the text's
        // first line.
        columnCounted_ = lineStart_;
        column_ = 1;
    }
    counted_ = at;
    return line_;
}

size_t PageProcessor::Lines::ColumnAt(size_t at) {
    // Must come first: it settles lineStart_, which the recount below starts from.
    LineAt(at);
    if (at < columnCounted_) {
        columnCounted_ = lineStart_;
        column_ = lineStart_ == 0 ? firstColumn_ : 1;
    }
    for (; columnCounted_ < at; ++columnCounted_) {
        // Bytes of the form 10xxxxxx continue a character, so the two bytes C3 A9 advance the
        // column by one.
        if ((static_cast<unsigned char>(text_[columnCounted_]) & 0xC0) != 0x80) ++column_;
    }
    return column_;
}

void PageProcessor::Lines::Restart() {
    counted_ = lineStart_ = columnCounted_ = 0;
    line_ = firstLine_;
    column_ = firstColumn_;
}

} // namespace florrim::host
