// What a Range header asks of a file of known size, settled as RFC 9110 allows a server to settle it.
//
// Only "bytes=" ranges are understood (the unit in any letter case). A
// header that cannot be parsed, names another unit, or asks for more than
// kMaxRanges pieces is ignored: the whole file is sent (200), as the RFC
// lets a server do. Ranges past the end are cut to the file; a range that
// starts at or past the end cannot be satisfied, and when no range can, the
// answer is 416. What is left is sorted and every overlapping or adjoining
// pair is merged, so that the parts sent never hold a byte twice and never
// add up to more than the file.
#ifndef FLORRIM_HOST_SERVER_BYTE_RANGES_H
#define FLORRIM_HOST_SERVER_BYTE_RANGES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace florrim::host {

struct ByteRange {
    uint64_t first = 0, last = 0; // inclusive
    uint64_t Length() const { return last - first + 1; }
};

struct RangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::vector<ByteRange> ranges; // Partial: one or more, ascending, disjoint
};

constexpr size_t kMaxRanges = 16;

RangeAnswer SettleRanges(std::string_view rangeHeader, uint64_t size);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_BYTE_RANGES_H
