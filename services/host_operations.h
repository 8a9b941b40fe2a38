// The host-operation functions: the only code of the module that calls the host's callback.
//
// Each takes the request first (it carries the callback and the host's
// context) and makes one call to the host, or two when the host answers that
// an output buffer was too small. A yes/no answer is yes exactly when the
// host's last status was 0; the module never tells failure statuses apart.
//
// Input texts are passed from their own storage with a count that includes
// the terminator, except the page text of HostWriteText, whose count is the
// exact byte count (zero bytes included). Where the host may write into an
// input, a private zero-terminated copy is passed instead. Output buffers start
// at 32 bytes (63 for the body, 256 for the page path) and are grown once, to
// exactly the count the host asked for.
//
// Memory for copies and buffers may run out: then QUIBObject::
// MemoryAllocationFailure passes to the caller, and the outputs are untouched.
#ifndef FLORRIM_SERVICES_HOST_OPERATIONS_H
#define FLORRIM_SERVICES_HOST_OPERATIONS_H

#include <cstddef>
#include <cstdint>

#include <florrim/abi.h>

#include "foundation/hashed_name.h"
#include "foundation/string.h"

// Appends text to the page at the tag's place. An empty text makes no call and answers yes.
bool HostWriteText(const QUIBRequest &request, const QUIBString &text);
// Gives the host the error report of the current tag.
bool HostSetErrorInfo(const QUIBRequest &request, const QUIBString &message, const QUIBString &suggestion);

// Registration, at initialisation.
bool HostRegisterModuleName(const QUIBRequest &request, const QUIBString &name);
bool HostRegisterModuleVersion(const QUIBRequest &request, const QUIBString &version);
bool HostRegisterModuleAuthor(const QUIBRequest &request, const QUIBString &author);
bool HostRegisterVersionTracker(const QUIBRequest &request, const QUIBString &address);
bool HostRegisterTag(const QUIBRequest &request, const QUIBString &name, uint32_t tagKind);

// The name of the tag being processed, exactly as the host reports it; empty
// when the host refuses.
QUIBString HostGetTagName(const QUIBRequest &request);
// The value of one occurrence (0 for the first) of the tag's parameter of
// that name. On no, value is left as it was. A value with exactly the bytes
// of one of the knownCount texts of known is given as that text, sharing its
// storage (no block for a keyword).
bool HostGetTagParameter(const QUIBRequest &request, const QUIBString &name, uint32_t occurrence, QUIBString &value,
                         const QUIBHashedName *const *known = nullptr, std::size_t knownCount = 0);
// The tag's parameter at a position, 0 first; the name comes case-folded.
// On no, name and value are left as they were.
bool HostGetTagParameterAt(const QUIBRequest &request, uint32_t index, QUIBHashedName &name, QUIBString &value);
// The tag's body; empty when the host refuses.
QUIBString HostGetTagBody(const QUIBRequest &request);
// A field of the submitted form; on no, value is set to defaultValue.
bool HostGetFormArgument(const QUIBRequest &request, const QUIBString &name, QUIBString &value,
                         const QUIBString &defaultValue);
bool HostSetPageVariable(const QUIBRequest &request, const QUIBString &name, const QUIBString &value);
// A server path for the page, to be used as it is; empty when the host refuses.
QUIBString HostGetPagePath(const QUIBRequest &request);
// Turns a location written in a page into a server path. On yes location is
// replaced by the path; on no (the host refuses) it is left as it was.
bool HostResolveLocation(const QUIBRequest &request, QUIBString &location);

// Region preferences. HostGetPreference sets value to defaultValue on no.
bool HostGetPreference(const QUIBRequest &request, const QUIBString &name, QUIBString &value,
                       const QUIBString &defaultValue);
bool HostSetPreference(const QUIBRequest &request, const QUIBString &name, const QUIBString &value);
bool HostRemovePreference(const QUIBRequest &request, const QUIBString &name);

#endif
