// The page processor's line and column counter: where a tag or attribute of the page stands, for its report.
#ifndef FLORRIM_HOST_PAGE_LINES_H
#define FLORRIM_HOST_PAGE_LINES_H

#include "host/page_processor.h"

#include <cstddef>
#include <string_view>

namespace florrim::host {

// Lines and columns are counted from the last place asked for, so a page
// costs one pass; a place before it is counted again from the start of its
// line (or of the text, when it is on an earlier line).
class PageProcessor::Lines {
public:
    explicit Lines(std::string_view text, size_t firstLine = 1, size_t firstColumn = 1)
        : text_(text), firstLine_(firstLine), firstColumn_(firstColumn), line_(firstLine) {}
    size_t LineAt(size_t at);
    // Characters, not bytes: the bytes that continue a UTF-8 character are not counted.
    size_t ColumnAt(size_t at);

private:
    void Restart();
    std::string_view text_;
    size_t firstLine_, firstColumn_;
    size_t counted_ = 0;
    size_t line_;
    size_t lineStart_ = 0;
    size_t columnCounted_ = 0;
    size_t column_ = firstColumn_; // of text_[columnCounted_]
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_LINES_H
