// MakeDateTimeTag: fills a date or time tag template with an item's time and the pass-through parameters.
#include "tags/date_time_tag.h"

#include "foundation/date_time.h"
#include "foundation/hashed_name.h"
#include "services/host_operations.h"

using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;

namespace florrim::tags {

namespace {

// Parameters meant for the host's date and time tags; compared ignoring ASCII case.
const char *const kPassThroughNames[] = {"format", "html", "text", "gmtOffset"};

bool IsPassThrough(const QUIBString &name) {
    for (const char *passed : kPassThroughNames) {
        if (name.Compare(passed, kIgnoreCase) == QUIBCompareResult::Equal) return true;
    }
    return false;
}

} // namespace

QUIBString MakeDateTimeTag(const QUIBRequest &request, const QUIBFileSystemItem &item, DateKind kind,
                           const QUIBString &tagTemplate) {
    QUIBString tag(tagTemplate);

    const DateParts parts = item.Date(kind);
    const QUIBDateTime when(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
    tag.ReplaceAll("|_value_|", when.AsText());

    QUIBString parameters;
    QUIBHashedName name;
    QUIBString value;
    for (uint32_t index = 0; index != All && HostGetTagParameterAt(request, index, name, value); ++index) {
        if (!IsPassThrough(name.Text())) continue;
        parameters.Append(' ');
        parameters.Append(name.Text());
        parameters.Append("=\"");
        parameters.Append(value);
        parameters.Append('"');
    }
    tag.ReplaceAll("|_params_|", parameters);
    return tag;
}

} // namespace florrim::tags
