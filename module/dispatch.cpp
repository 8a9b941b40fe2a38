// A tag request: the tag's name, its region preference, the matching handler, and the page output.
#include <florrim/abi.h>

#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "module/requests.h"
#include "module/tag_table.h"
#include "services/constants.h"
#include "services/host_operations.h"
#include "tags/failed_call.h"

using florrim::services::Constants;
using florrim::services::kTagCount;
using florrim::services::ModuleConstants;

namespace florrim::module {

uint32_t ProcessTag(const QUIBRequest &request) {
    const ModuleConstants &constants = Constants();
    // A failure of an earlier tag on this thread must not be taken for this one's.
    florrim::tags::ForgetLastFailedCall();
    QUIBString output;

    const QUIBString reportedName = HostGetTagName(request);
    const QUIBHashedName name(reportedName, QUIBHashedName::kFoldCase);

    std::size_t tag = kTagCount;
    for (std::size_t i = 0; i < kTagCount; ++i) {
        if (name == constants.tagNames[i]) {
            tag = i;
            break;
        }
    }

    // The preference goes by the name as written in the page, and, when that
    // differs from the registered name only in letter case, by the registered
    // name too: preferences are saved under the registered names, so a page
    // must not run a disabled tag by writing it in other letters.
    QUIBString enabled;
    HostGetPreference(request, reportedName, enabled, constants.yes);
    if (enabled.Compare(constants.no) == QUIBCompareResult::Equal) return QUIB_RESULT_OK;
    if (tag == kTagCount) return QUIB_RESULT_OK;
    const char *registeredName = kTagTable[tag].name;
    if (reportedName.Compare(registeredName) != QUIBCompareResult::Equal) {
        HostGetPreference(request, registeredName, enabled, constants.yes);
        if (enabled.Compare(constants.no) == QUIBCompareResult::Equal) return QUIB_RESULT_OK;
    }

    uint32_t result = kTagTable[tag].handler(request, output);
    // Written whatever the result: a failing tag keeps what it produced.
    HostWriteText(request, output);
    return result;
}

} // namespace florrim::module
