// The debugging request: the line naming the last system call that failed on the calling thread, written to the host.
#include <florrim/abi.h>

#include "foundation/string.h"
#include "module/requests.h"
#include "services/host_operations.h"
#include "tags/failed_call.h"

namespace florrim::module {

uint32_t DescribeLastFailedCall(const QUIBRequest &request) {
    QUIBString output;
    florrim::tags::DescribeLastFailedCall(output);
    // Nothing failed since the last tag began: nothing to write, and no host call.
    HostWriteText(request, output);
    return QUIB_RESULT_OK;
}

} // namespace florrim::module
