// The error reports every tag shares, and the escaping of texts put into a report.
//
// Reports are HTML shown by the host. Each tag request sends at most one.
// Tags that build their own report send it with HostSetErrorInfo
// (services/host_operations.h) and must pass every text taken from the page or
// the host through EscapeHtml first.
#ifndef FLORRIM_SERVICES_REPORTS_H
#define FLORRIM_SERVICES_REPORTS_H

#include <florrim/abi.h>

#include "foundation/hashed_name.h"
#include "foundation/string.h"

namespace florrim::services {

// text with & < > " replaced by &amp; &lt; &gt; &quot;; plain words come back unchanged (and shared).
QUIBString EscapeHtml(const QUIBString &text);

// "An &lt;TAG&gt; tag was found but it is missing its &quot;NAME&quot; parameter."
// with the suggestion to check the tag; TAG is the tag's name as the host
// reports it, escaped. May raise MemoryAllocationFailure.
void ReportMissingParameter(const QUIBRequest &request, const QUIBHashedName &name);

// "The value QMODEQ is an invalid mode value." with the suggestion "Please set
// the QmodeQ parameter equal to a valid mode value.", where MODE is the value
// as written, escaped, and Q is `quote`: the tags that have a mode parameter
// differ in it ("&quot;" or a plain double quote). Answers
// QUIB_RESULT_INVALID_PARAMETER. May raise MemoryAllocationFailure.
uint32_t ReportInvalidMode(const QUIBRequest &request, const QUIBHashedName &mode, const char *quote);

// Sends a report of the tag's own (message and suggestion are plain texts of the module, sent as
// they are) and answers result, for "return ReportFailure(request, QUIB_RESULT_..., ...);".
// May raise MemoryAllocationFailure.
uint32_t ReportFailure(const QUIBRequest &request, uint32_t result, const char *message, const char *suggestion);

// The report for an exception caught by a handler's guard. Needs no memory and never throws.
void ReportThrownException(const QUIBRequest &request) noexcept;

} // namespace florrim::services

#endif
