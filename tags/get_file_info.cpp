// The quibGetFileInfo tag: one fact about a file or folder, its size in a unit, a date or time tag, whether it is a
// folder, whether it exists.
#include <cstdint>
#include <iterator>

#include "filesystem/file_specification.h"
#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "tags/date_time_tag.h"
#include "tags/tag_handlers.h"

using florrim::All;
using florrim::kIgnoreCase;
using florrim::NumberToText64;
using florrim::filesystem::DateKind;
using florrim::services::Constants;
using florrim::services::GetRequiredNameParameter;
using florrim::services::GetTextParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;
using florrim::tags::MakeDateTimeTag;

namespace {

struct UnitWord {
    const char *word;
    uint32_t unit; // how many times the byte count is divided by 1024
};

// The first word that equals the value decides; any other value means bytes.
const UnitWord kUnitWords[] = {
    {"b", 0},         {"bytes", 0}, {"K", 1},    {"kilo", 1},      {"kilobytes", 1}, {"M", 2},    {"mega", 2},
    {"megabytes", 2}, {"G", 3},     {"giga", 3}, {"gigabytes", 3}, {"T", 4},         {"tera", 4}, {"terabytes", 4},
};

// The opt-in unit: the size made short for a person to read (AutoSize).
constexpr uint32_t kAutoUnit = All;

uint32_t UnitNumber(const QUIBString &units) {
    // Most tags give no unit; an empty value equals none of the words.
    if (units.IsEmpty()) return 0;
    if (units.Compare("auto", kIgnoreCase) == QUIBCompareResult::Equal) return kAutoUnit;
    for (const UnitWord &word : kUnitWords) {
        if (units.Compare(word.word, kIgnoreCase) == QUIBCompareResult::Equal) return word.unit;
    }
    return 0;
}

// Under 1024 bytes the bytes ("512 B"); else the largest of K, M, G, T the
// size reaches, rounded half up to one decimal below ten ("2.4 K") and to a
// whole number from ten ("12 M"). A size that rounds up to 1024 of a unit is
// shown in the next one ("1.0 M"); T has no next one ("2048 T"). Integer
// arithmetic only, so that no size is ever misrounded by a floating point.
QUIBString AutoSize(uint64_t size) {
    static const char kLetters[] = {'K', 'M', 'G', 'T'};
    if (size < 1024u) {
        QUIBString answer = NumberToText64(size);
        answer.Append(" B");
        return answer;
    }
    uint32_t unit = 0;
    uint64_t divisor = 1024u;
    while (unit < 3 && size / divisor >= 1024u) {
        ++unit;
        divisor *= 1024u;
    }
    // remainder < divisor <= 2^40, so remainder * 10 cannot overflow.
    const uint64_t whole = size / divisor;
    const uint64_t remainder = size % divisor;
    const uint64_t tenths = whole * 10u + (remainder * 10u + divisor / 2u) / divisor;
    QUIBString answer;
    if (tenths < 100u) {
        answer = NumberToText64(tenths / 10u);
        answer.Append('.');
        answer.Append(static_cast<char>('0' + tenths % 10u));
    } else {
        const uint64_t rounded = whole + (remainder * 2u >= divisor ? 1u : 0u);
        if (rounded >= 1024u && unit < 3) {
            ++unit;
            answer = "1.0";
        } else {
            answer = NumberToText64(rounded);
        }
    }
    answer.Append(' ');
    answer.Append(kLetters[unit]);
    return answer;
}

// The size is the exact 64-bit byte count, so files beyond 4 GiB answer truly.
QUIBString SizeAnswer(const QUIBRequest &request, const QUIBFileSpecification &item) {
    QUIBString units;
    GetTextParameter(request, Constants().units, 0, units, QUIBString());
    uint64_t size = item.Size();
    const uint32_t unitNumber = UnitNumber(units);
    if (unitNumber == kAutoUnit) return AutoSize(size);
    for (uint32_t unit = unitNumber; unit > 0; --unit)
        size /= 1024u;
    return NumberToText64(size);
}

QUIBString TrueOrFalse(bool answer) { return QUIBString(answer ? "True" : "False"); }

void ReportInvalidInfo(const QUIBRequest &request) {
    QUIBString message("The value specified in the &quot;");
    message.Append(Constants().info.Text());
    message.Append("&quot; parameter is invalid.");
    HostSetErrorInfo(request, message,
                     QUIBString("Make sure that the value is one of the supported types of information."));
}

} // namespace

uint32_t HandleGetFileInfo(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const ModuleConstants &constants = Constants();
        QUIBHashedName info;
        const QUIBHashedName *const infoWords[] = {&constants.infoSize,
                                                   &constants.infoCreationDate,
                                                   &constants.infoCreationTime,
                                                   &constants.infoLastModifiedDate,
                                                   &constants.infoLastModifiedTime,
                                                   &constants.infoIsAFolder,
                                                   &constants.infoExists};
        if (!GetRequiredNameParameter(request, constants.info, 0, info, infoWords, std::size(infoWords)))
            return QUIB_RESULT_MISSING_PARAMETER;

        // Without a location the tag describes the page itself, whose path the host gives ready to use.
        QUIBString location;
        GetTextParameter(request, constants.fileLocation, 0, location, QUIBString());
        QUIBString path;
        if (location.IsEmpty()) {
            path = HostGetPagePath(request);
        } else {
            if (!HostResolveLocation(request, location)) return QUIB_RESULT_NOT_AUTHORISED;
            path = location;
        }
        // Given its path directly, without the kind check: a folder is a valid subject.
        QUIBFileSpecification item;
        item.SetPath(path);

        QUIBString answer;
        if (info == constants.infoSize) {
            answer = SizeAnswer(request, item);
        } else if (info == constants.infoCreationDate) {
            answer = MakeDateTimeTag(request, item, DateKind::Creation, constants.dateTagTemplate);
        } else if (info == constants.infoCreationTime) {
            answer = MakeDateTimeTag(request, item, DateKind::Creation, constants.timeTagTemplate);
        } else if (info == constants.infoLastModifiedDate) {
            answer = MakeDateTimeTag(request, item, DateKind::LastWrite, constants.dateTagTemplate);
        } else if (info == constants.infoLastModifiedTime) {
            answer = MakeDateTimeTag(request, item, DateKind::LastWrite, constants.timeTagTemplate);
        } else if (info == constants.infoIsAFolder) {
            // A hidden folder is not offered as a folder; unreadable attributes count as hidden.
            answer = TrueOrFalse(!item.IsHidden() && item.IsAFolder());
        } else if (info == constants.infoExists) {
            answer = TrueOrFalse(item.Exists());
        } else {
            ReportInvalidInfo(request);
            return QUIB_RESULT_INVALID_PARAMETER;
        }
        output = answer;
        return QUIB_RESULT_OK;
    });
}
