// Fuzzes the host's date and time formatter with any attributes: value, format, gmtOffset, html, text.
//
// Calls: FormatDateTag(isTime, attributes). The input is a flag byte, then
// attribute names and values as FuzzInput texts; the server's zone is one with
// summer time, so that the offset arithmetic meets both halves of the year.
#include "host/date_format.h"

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A rule rather than a zone name, so no time-zone database is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const bool isTime = in.Flag();
    florrim::host::Attributes attributes;
    while (!in.AtEnd() && attributes.size() < 16) {
        std::string name = in.TextString();
        attributes.emplace_back(std::move(name), in.TextString());
    }
    const florrim::host::DateTagResult result = florrim::host::FormatDateTag(isTime, attributes);
    FUZZ_CHECK(result.ok ? result.error.empty() : !result.error.empty());
    return 0;
}
