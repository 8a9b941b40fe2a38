// The platform layer's record of the last failed system call, handed to the module's top, which may not include it.
#include "tags/failed_call.h"

#include "foundation/string.h"
#include "platform/win32api.h"

namespace florrim::tags {

void ForgetLastFailedCall() { FlorrimForgetLastFailedCall(); }

void DescribeLastFailedCall(QUIBString &output) {
    // A path is cut at 4096 bytes by the record; the call's name and reason fit in the rest.
    char line[4096 + 256];
    const DWORD length = FlorrimDescribeLastFailedCallA(line, sizeof line);
    if (length != 0) output.Append(line, length);
}

} // namespace florrim::tags
