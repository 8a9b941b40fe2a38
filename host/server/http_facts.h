// What static responses say about a file: its media type, dates in HTTP form, its entity tag, conditions.
#ifndef FLORRIM_HOST_SERVER_HTTP_FACTS_H
#define FLORRIM_HOST_SERVER_HTTP_FACTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace florrim::host {

// By the name's extension, letter case ignored; application/octet-stream when unknown.
std::string MediaTypeOf(std::string_view fileName);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t secondsSince1970);
// The three forms HTTP/1.1 recipients accept; nullopt when none fits.
std::optional<int64_t> ParseHttpDate(std::string_view text);

// A strong tag from the size and the modification time: "size-seconds-nanoseconds" in hex.
std::string EntityTag(uint64_t size, int64_t seconds, uint32_t nanoseconds);

// Whether If-None-Match (a list, or "*") names the tag; weak tags compare by their value.
bool NoneMatchHolds(std::string_view ifNoneMatch, const std::string &entityTag);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_HTTP_FACTS_H
