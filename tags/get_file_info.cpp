// The quibGetFileInfo tag: one fact about a file or folder, its size in a unit, a date or time tag, whether it is a
// folder, whether it exists.
#include <cstdint>

#include "filesystem/file_specification.h"
#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "tags/date_time_tag.h"
#include "tags/tag_handlers.h"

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

uint32_t UnitNumber(const QUIBString &units) {
    for (const UnitWord &word : kUnitWords) {
        if (units.Compare(word.word, kIgnoreCase) == QUIBCompareResult::Equal) return word.unit;
    }
    return 0;
}

// The size is the exact 64-bit byte count, so files beyond 4 GiB answer truly.
QUIBString SizeAnswer(const QUIBRequest &request, const QUIBFileSpecification &item) {
    QUIBString units;
    GetTextParameter(request, Constants().units, 0, units, QUIBString());
    uint64_t size = item.Size();
    for (uint32_t unit = UnitNumber(units); unit > 0; --unit)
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
        if (!GetRequiredNameParameter(request, constants.info, 0, info)) return QUIB_RESULT_MISSING_PARAMETER;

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
