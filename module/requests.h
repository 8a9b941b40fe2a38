// The module's answer to each request the host can send, as the entry calls them.
//
// Each may raise an exception (memory running out in the module's own steps);
// the entry turns one into QUIB_RESULT_UNKNOWN_FAILURE.
#ifndef FLORRIM_MODULE_REQUESTS_H
#define FLORRIM_MODULE_REQUESTS_H

#include <cstdint>

#include <florrim/abi.h>

namespace florrim::module {

// Installs the host's memory functions, hands the host's configuration down (the
// first time), then registers the module and its five tags.
uint32_t InitialiseModule(const QUIBRequest &request);
// Runs one tag of a page through its handler, unless its region disabled it.
uint32_t ProcessTag(const QUIBRequest &request);
// Writes the region-preferences form to the page.
uint32_t ProducePreferencesForm(const QUIBRequest &request);
// Stores the submitted region-preferences form.
uint32_t StorePreferencesForm(const QUIBRequest &request);
// Writes the line naming the last system call that failed on this thread since its last tag began (if any).
uint32_t DescribeLastFailedCall(const QUIBRequest &request);

} // namespace florrim::module

#endif
