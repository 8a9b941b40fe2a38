// A tag request: the tag's name, its region preference, the matching handler, and the page output.
#include <florrim/abi.h>

#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "module/constants.h"
#include "module/host_operations.h"
#include "module/requests.h"
#include "module/tag_table.h"

uint32_t ProcessTag(const QUIBRequest &request) {
    const QUIBModuleConstants &constants = Constants();
    QUIBString output;

    const QUIBString reportedName = HostGetTagName(request);
    const QUIBHashedName name(reportedName, QUIBHashedName::kFoldCase);

    // The preference goes by the name as written in the page, not as registered.
    QUIBString enabled;
    HostGetPreference(request, reportedName, enabled, constants.yes);
    if (enabled.Compare(constants.no) == QUIBCompareResult::Equal) return QUIB_RESULT_OK;

    for (std::size_t i = 0; i < kTagCount; ++i) {
        if (name != constants.tagNames[i]) continue;
        uint32_t result = kTagTable[i].handler(request, output);
        // Written whatever the result: a failing tag keeps what it produced.
        HostWriteText(request, output);
        return result;
    }
    return QUIB_RESULT_OK;
}
