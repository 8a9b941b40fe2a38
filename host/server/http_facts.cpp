// Media types, HTTP dates, entity tags and the conditions that compare them.
#include "host/server/http_facts.h"

#include "foundation/civil_calendar.h"
#include "host/text.h"

#include <cstdio>
#include <cstring>

namespace florrim::host {

namespace {

// Sunday must stay first, because HttpDate computes an index in which 0 is Sunday and 4 is
// Thursday.
const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 1 to 12 for an exact, case-sensitive match of three letters. The 0 for an unknown name is
// what ParseHttpDate takes as a failed parse.
int MonthNumber(const char *name) {
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(name, kMonths[i], 3) == 0) return i + 1;
    }
    return 0;
}

struct MediaType {
    const char *extension;
    const char *type;
};
// Extensions here must be lowercase, since MediaTypeOf lowers the file's extension before
// comparing it.
const MediaType kMediaTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"csv", "text/csv; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
};

} // namespace

std::string MediaTypeOf(std::string_view fileName) {
    // The folders are cut off first, so that a dot in "v1.html/readme" is not taken for the start
    // of an extension.
    const size_t slash = fileName.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name that ends in its dot, such as "notes.", has no extension and gets the fallback type.
    if (dot != std::string_view::npos && dot + 1 < name.size()) {
        const std::string extension = LowerAscii(name.substr(dot + 1));
        for (const MediaType &known : kMediaTypes) {
            if (extension == known.extension) return known.type;
        }
    }
    return "application/octet-stream";
}

std::string HttpDate(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest. For -1 second,
    // day 0 and rest -1 become day -1 and rest 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const calendar::CivilDate date = calendar::CivilFromDays(days);
    // days % 7 lies between -6 and 6, so adding 11 keeps the index from going negative: day 0
    // gives 4 (Thu), day -1 gives 3 (Wed).
    const int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDays[weekday], date.day,
                  kMonths[date.month - 1], static_cast<long long>(date.year), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
    const std::string value(text);
    char weekday[16] = {}, monthName[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // sscanf does not count %n, and returns 7 even when "GMT" is absent. Only a consumed above 0
    // shows that the text matched through "GMT".
    int consumed = 0;
    bool parsed = false;
    // IMF-fixdate, then the obsolete RFC 850 and asctime forms.
    if (std::sscanf(value.c_str(), "%15[A-Za-z], %d %3s %d %d:%d:%d GMT%n", weekday, &day, monthName, &year, &hour,
                    &minute, &second, &consumed) == 7 &&
        consumed > 0) {
        parsed = true;
    } else if (std::sscanf(value.c_str(), "%15[A-Za-z], %d-%3s-%d %d:%d:%d GMT%n", weekday, &day, monthName, &year,
                           &hour, &minute, &second, &consumed) == 7 &&
               consumed > 0) {
        // Two-digit years are split at 70: 94 becomes 1994 and 37 becomes 2037, while a four-digit
        // year stays as it is.
        year += year < 70 ? 2000 : (year < 100 ? 1900 : 0);
        parsed = true;
    } else if (std::sscanf(value.c_str(), "%15s %3s %d %d:%d:%d %d", weekday, monthName, &day, &hour, &minute, &second,
                           &year) == 7) {
        parsed = true;
    }
    const int month = parsed ? MonthNumber(monthName) : 0;
    // Month 0 covers both a text that fits no form and an unknown month name. Second 60 is let
    // through for leap seconds and counts as the first second of the next minute.
    if (month == 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) {
        return std::nullopt;
    }
    return calendar::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

// The quotes are part of the tag, as NoneMatchHolds compares whole items with it. Size 1024,
// second 16 and nanosecond 255 give "400-10-ff".
std::string EntityTag(uint64_t size, int64_t seconds, uint32_t nanoseconds) {
    char text[80];
    std::snprintf(text, sizeof text, "\"%llx-%llx-%x\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(seconds), nanoseconds);
    return text;
}

bool NoneMatchHolds(std::string_view list, const std::string &entityTag) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(at, end - at);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item == "*") return true;
        // Dropping the prefix lets W/"400-10-ff" match the strong tag "400-10-ff".
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == entityTag) return true;
        at = end + 1;
    }
    return false;
}

} // namespace florrim::host
