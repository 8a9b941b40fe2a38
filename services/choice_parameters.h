// Fetching an opt-in parameter that takes one of a few words, with the invalid-value report for any other.
//
// The tags' original parameters ignore a value they do not know; the
// parameters added later never do, so that a misspelt word is seen. Both
// fetches answer true with the choice when the parameter is absent (the
// default) or one of the words, ASCII case ignored. Otherwise they send
//   "The value &quot;VALUE&quot; is an invalid NAME value."
//   "Please set the &quot;NAME&quot; parameter to one of: WORD, WORD."
// (VALUE as written, escaped; the words in the order given, yes before no)
// and answer false; the handler then answers QUIB_RESULT_INVALID_PARAMETER.
// May raise QUIBObject::MemoryAllocationFailure.
#ifndef FLORRIM_SERVICES_CHOICE_PARAMETERS_H
#define FLORRIM_SERVICES_CHOICE_PARAMETERS_H

#include <cstdint>

#include <florrim/abi.h>

#include "foundation/hashed_name.h"

namespace florrim::services {

// choice is the index into words (count of them) of the word the value equals.
bool GetChoiceParameter(const QUIBRequest &request, const QUIBHashedName &name, const char *const *words,
                        uint32_t count, uint32_t &choice, uint32_t defaultChoice);

// Yes for "true", "t", "yes", "y", "on", "1"; no for "false", "f", "no", "n", "off", "0".
bool GetYesNoParameter(const QUIBRequest &request, const QUIBHashedName &name, bool &value, bool defaultValue);

// Sends the report for a value that is not a word choice (an empty pattern),
//   "The value &quot;VALUE&quot; is an invalid NAME value."
//   "Please set the &quot;NAME&quot; parameter equal to a valid NAME value."
// answering QUIB_RESULT_INVALID_PARAMETER.
uint32_t ReportInvalidValue(const QUIBRequest &request, const QUIBHashedName &name, const QUIBString &value);

} // namespace florrim::services

#endif
