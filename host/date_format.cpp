// Formatting the values of quibDate and quibTime.
#include "host/date_format.h"

#include "host/text.h"

#include "foundation/civil_calendar.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>

namespace florrim::host {

namespace {

// Turns a string of digits into a written date or time. FormatDateTag reads the attributes,
// ParseValue splits the value into a Moment, and Format replaces the directives. With a gmtOffset
// the Moment is moved in between: SecondsOf flattens it to seconds, the server's offset is taken
// off and the wanted one added, and MomentOf rebuilds the fields, so a change of hour carries into
// day, month and year. A Moment does not record its zone, so the code handling it must keep track
// of that.
const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char *const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

using calendar::DaysFromCivil;
using calendar::DaysInMonth;

struct Moment {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

std::optional<Moment> ParseValue(const std::string &value) {
    // The last ten digits are fixed fields, which leaves a year of 1 to 8 digits. That bound keeps
    // std::stoll from overflowing and lets FormatDateTag cast the year to int.
    if (value.size() < 11 || value.size() > 18) return std::nullopt;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    auto two = [&](size_t at) { return static_cast<unsigned>((value[at] - '0') * 10 + (value[at + 1] - '0')); };
    // For "20020621181344" tail is 4: the year is 2002, the month is read at 4 (06), the day at 6
    // (21), and the time from 8 on (18:13:44).
    const size_t tail = value.size() - 10;
    Moment m{std::stoll(value.substr(0, tail)), two(tail), two(tail + 2), two(tail + 4), two(tail + 6), two(tail + 8)};
    // The month is checked first, so DaysInMonth is asked only about months 1 to 12.
    if (m.month < 1 || m.month > 12 || m.day < 1 || m.day > DaysInMonth(m.year, m.month) || m.hour > 23 ||
        m.minute > 59 || m.second > 59) {
        return std::nullopt;
    }
    return m;
}

// Reads the fields as if they were GMT; a caller holding local time must take the zone's offset
// off itself.
int64_t SecondsOf(const Moment &m) {
    return DaysFromCivil(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 + m.second;
}

Moment MomentOf(int64_t seconds) {
    // Rounds the day down for negative seconds too, so rest stays within 0 to 86399. For -1 the
    // day is -1 and rest 86399, which is 23:59:59 of the day before; plain division would give day
    // 0 and a negative rest.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    Moment m{};
    const calendar::CivilDate date = calendar::CivilFromDays(days);
    m.year = date.year;
    m.month = date.month;
    m.day = date.day;
    m.hour = static_cast<unsigned>(rest / 3600);
    m.minute = static_cast<unsigned>(rest % 3600 / 60);
    m.second = static_cast<unsigned>(rest % 60);
    return m;
}

// "+2", "-5", "5.5", "+05:30", "-0800" as seconds east of GMT.
std::optional<long> ParseOffset(const std::string &text) {
    if (text.empty()) return std::nullopt;
    size_t at = 0;
    int sign = 1;
    if (text[0] == '+' || text[0] == '-') {
        sign = text[0] == '-' ? -1 : 1;
        at = 1;
    }
    std::string rest = text.substr(at);
    if (rest.empty()) return std::nullopt;
    long seconds = 0;
    size_t colon = rest.find(':');
    auto digits = [](const std::string &s) {
        if (s.empty()) return false;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    if (colon != std::string::npos) {
        std::string h = rest.substr(0, colon), m = rest.substr(colon + 1);
        // The digit and length tests come before std::stol, which would throw on an empty or
        // overlong number. "05:30" gives 5 * 3600 + 30 * 60 = 19800.
        if (!digits(h) || !digits(m) || m.size() != 2 || h.size() > 2 || std::stol(m) > 59) return std::nullopt;
        seconds = std::stol(h) * 3600 + std::stol(m) * 60;
    } else if (rest.size() == 4 && digits(rest)) {
        // Four digits are hhmm: "0800" gives 28800. Three digits fall to the last branch, which
        // refuses them for having more than two digits of whole hours.
        if (std::stol(rest.substr(2)) > 59) return std::nullopt;
        seconds = std::stol(rest.substr(0, 2)) * 3600 + std::stol(rest.substr(2)) * 60;
    } else {
        size_t dot = rest.find('.');
        std::string whole = rest.substr(0, dot);
        std::string fraction = dot == std::string::npos ? "" : rest.substr(dot + 1);
        if (!digits(whole) || whole.size() > 2 || (dot != std::string::npos && !digits(fraction))) return std::nullopt;
        double hours = std::stod(whole + (fraction.empty() ? "" : "." + fraction));
        // Rounded to the nearest second: "5.5" gives 19800.
        seconds = static_cast<long>(std::lround(hours * 3600));
    }
    // The sign is still apart here, so the limit of 14 hours holds both east and west.
    if (seconds > 14 * 3600) return std::nullopt;
    return sign * seconds;
}

// The minus sign is not counted in the width: -5 at width 2 gives "-05". A longer number is not
// cut.
std::string Pad(int64_t value, int width) {
    std::string text = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    return value < 0 ? "-" + text : text;
}

std::string OffsetText(long seconds, bool colon) {
    // The sign is taken from the whole offset, so -1800 gives "-00:30" although its hours are
    // zero. Seconds beyond a full minute are not shown.
    long magnitude = seconds < 0 ? -seconds : seconds;
    return std::string(seconds < 0 ? "-" : "+") + Pad(magnitude / 3600, 2) + (colon ? ":" : "") +
           Pad(magnitude % 3600 / 60, 2);
}

std::string Format(const std::string &format, const Moment &m, long offset) {
    const int64_t days = DaysFromCivil(m.year, m.month, m.day);
    // Adding 7 keeps the remainder from going negative before 1970: day -1 gives (-1 + 7 + 4) % 7
    // = 3, a Wednesday.
    const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    const int64_t dayOfYear = days - DaysFromCivil(m.year, 1, 1) + 1;
    // Hours 0 and 12 both show as 12, and 13 as 1.
    const unsigned hour12 = m.hour % 12 == 0 ? 12 : m.hour % 12;
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no directive and is copied.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        // Steps past the directive, so its character is not read again: "%%Y" gives "%Y", not a
        // percent sign and the year.
        const char directive = format[++i];
        switch (directive) {
        case 'Y': out += std::to_string(m.year); break;
        case 'y': out += Pad(((m.year % 100) + 100) % 100, 2); break;
        case 'm': out += Pad(m.month, 2); break;
        case 'B': out += kMonths[m.month - 1]; break;
        case 'b': out += std::string(kMonths[m.month - 1], 3); break;
        case 'd': out += Pad(m.day, 2); break;
        case 'e': out += std::to_string(m.day); break;
        case 'A': out += kWeekdays[weekday]; break;
        case 'a': out += std::string(kWeekdays[weekday], 3); break;
        case 'j': out += Pad(dayOfYear, 3); break;
        case 'H': out += Pad(m.hour, 2); break;
        case 'I': out += Pad(hour12, 2); break;
        case 'p': out += m.hour < 12 ? "AM" : "PM"; break;
        case 'M': out += Pad(m.minute, 2); break;
        case 'S': out += Pad(m.second, 2); break;
        case 'z': out += OffsetText(offset, false); break;
        case '%': out += '%'; break;
        default: out += '%'; out += directive;
        }
    }
    return out;
}

} // namespace

const std::string *FindAttribute(const Attributes &attributes, std::string_view name) {
    for (const auto &[key, value] : attributes) {
        if (EqualsIgnoringCase(key, name)) return &value;
    }
    return nullptr;
}

// Reads the same fields twice, as local time through std::mktime and as GMT through SecondsOf; the
// difference is the offset. Two hours east, 18:13:44 local is 16:13:44 GMT, which gives 7200.
long LocalOffsetSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Leaves it to the system to decide whether daylight saving time applies at that moment.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return 0; // outside what the system can convert: take GMT
    // Built from the arguments, since std::mktime may adjust the fields of local.
    const Moment asWritten{year,
                           static_cast<unsigned>(month),
                           static_cast<unsigned>(day),
                           static_cast<unsigned>(hour),
                           static_cast<unsigned>(minute),
                           static_cast<unsigned>(second)};
    return static_cast<long>(SecondsOf(asWritten) - static_cast<int64_t>(t));
}

DateTagResult FormatDateTag(bool isTime, const Attributes &attributes) {
    DateTagResult result;
    const char *tagName = isTime ? "quibTime" : "quibDate";
    const std::string *value = FindAttribute(attributes, "value");
    const std::string *text = FindAttribute(attributes, "text");
    if (value == nullptr) {
        result.error = std::string("the <") + tagName + "> tag has no value";
        return result;
    }
    std::optional<Moment> moment = ParseValue(*value);
    // 16010101000000 parses as a valid date, so it needs its own test. The replacement text is
    // returned as it stands: format, gmtOffset and html are not looked at.
    if (!moment || *value == "16010101000000") {
        if (text != nullptr) {
            result.ok = true;
            result.text = *text;
            return result;
        }
        // Past this block moment holds a value, which the dereference below relies on.
        if (!moment) {
            result.error = std::string("the <") + tagName + "> value \"" + *value +
                           "\" is not a date and time of the form YYYYMMDDhhmmss";
            return result;
        }
    }
    long shown = 0;
    Moment m = *moment;
    if (const std::string *offsetText = FindAttribute(attributes, "gmtOffset")) {
        std::optional<long> offset = ParseOffset(*offsetText);
        if (!offset) {
            result.error = std::string("the <") + tagName + "> gmtOffset \"" + *offsetText +
                           "\" is not an offset in hours such as +2, -5, 5.5 or +05:30";
            return result;
        }
        const long server =
            LocalOffsetSeconds(static_cast<int>(m.year), static_cast<int>(m.month), static_cast<int>(m.day),
                               static_cast<int>(m.hour), static_cast<int>(m.minute), static_cast<int>(m.second));
        // With the server at +7200 and a gmtOffset of "-5", 18:13:44 becomes 16:13:44 GMT and then
        // 11:13:44.
        m = MomentOf(SecondsOf(m) - server + *offset);
        shown = *offset;
    }
    const std::string *format = FindAttribute(attributes, "format");
    result.text = Format(format != nullptr ? *format : std::string(isTime ? "%H:%M:%S" : "%Y-%m-%d"), m, shown);
    const std::string *html = FindAttribute(attributes, "html");
    if (html != nullptr && IsYesWord(*html)) {
        // Built from the moved fields and independent of format, so datetime keeps its fixed form
        // whatever the visible text is.
        std::string stamp = Pad(m.year, 4) + "-" + Pad(m.month, 2) + "-" + Pad(m.day, 2) + "T" + Pad(m.hour, 2) + ":" +
                            Pad(m.minute, 2) + ":" + Pad(m.second, 2);
        // Asks for the attribute rather than testing shown, because a gmtOffset of "0" must still
        // write "+00:00".
        if (FindAttribute(attributes, "gmtOffset") != nullptr) stamp += OffsetText(shown, true);
        result.text = "<time datetime=\"" + stamp + "\">" + result.text + "</time>";
    }
    result.ok = true;
    return result;
}

} // namespace florrim::host
