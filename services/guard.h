// GuardTag: the wrapper every tag handler runs its work in, turning any exception into QUnk.
//
//     uint32_t HandleListFolder(const QUIBRequest &request, QUIBString &output) {
//         return GuardTag(request, [&]() -> uint32_t {
//             ...              // may throw; objects made here are released as it passes
//             return 0;        // or a tag result code
//         });
//     }
//
// An exception of any type sends the thrown-exception report and answers
// QUIB_RESULT_UNKNOWN_FAILURE. What the work had appended to output stays and
// is written to the page.
#ifndef FLORRIM_SERVICES_GUARD_H
#define FLORRIM_SERVICES_GUARD_H

#include <cstdint>

#include <florrim/abi.h>

#include "services/reports.h"

namespace florrim::services {

template <typename Work> uint32_t GuardTag(const QUIBRequest &request, Work &&work) noexcept {
    try {
        return work();
    } catch (...) {
        ReportThrownException(request);
        return QUIB_RESULT_UNKNOWN_FAILURE;
    }
}

} // namespace florrim::services

#endif
