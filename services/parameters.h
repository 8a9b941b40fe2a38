// Fetching a tag's parameters by name: as text, as yes/no, or as a case-folded name.
//
// Every fetch takes the request, the parameter's name constant (Constants(),
// services/constants.h; its Text() is what the host is asked for) and the
// occurrence: 0 for the first, 1, 2 ... for a parameter the page author wrote
// more than once. It answers whether the host had a value. Without one, value
// is set to the default and nothing is reported; the required forms report
// the missing parameter (the handler then answers QUIB_RESULT_MISSING_PARAMETER
// at once).
//
// A fetch may raise QUIBObject::MemoryAllocationFailure; the handler's guard
// (services/guard.h) turns it into the thrown-exception report.
#ifndef FLORRIM_SERVICES_PARAMETERS_H
#define FLORRIM_SERVICES_PARAMETERS_H

#include <cstddef>
#include <cstdint>

#include <florrim/abi.h>

#include "foundation/hashed_name.h"
#include "foundation/string.h"

namespace florrim::services {

bool GetTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence, QUIBString &value,
                      const QUIBString &defaultValue);
// Yes exactly when the whole text is a true word ("true", "t", "yes", "y",
// "on", "1", any case); a present but empty value is no, not the default.
bool GetFlagParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence, bool &value,
                      bool defaultValue);
// The value as a hashed name built with case folding, to compare with the keyword constants.
// A value written exactly as one of the knownCount constants of known is that constant.
bool GetNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                      QUIBHashedName &value, const QUIBHashedName &defaultValue,
                      const QUIBHashedName *const *known = nullptr, std::size_t knownCount = 0);

// As above with the empty default; without a value they send the
// missing-parameter report and answer no.
bool GetRequiredTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBString &value);
bool GetRequiredNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBHashedName &value, const QUIBHashedName *const *known = nullptr,
                              std::size_t knownCount = 0);

} // namespace florrim::services

#endif
