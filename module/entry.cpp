// ProcessQUIBRequest: the module's one export, which decodes the selector and hands the request on.
#include <cstdint>

#include <florrim/abi.h>

#include "module/requests.h"

using florrim::module::DescribeLastFailedCall;
using florrim::module::InitialiseModule;
using florrim::module::ProcessTag;
using florrim::module::ProducePreferencesForm;
using florrim::module::StorePreferencesForm;

extern "C" QUIB_EXPORT uint32_t QUIB_STDCALL ProcessQUIBRequest(const QUIBRequest *request) {
    if (request == nullptr) return QUIB_RESULT_UNSUPPORTED;
    // Nothing may be thrown into the host. The tag handlers catch their own;
    // what remains can only come from the module's own steps (memory running
    // out while registering, fetching the tag's name or building the form).
    try {
        switch (request->selector) {
        case QUIB_SELECTOR_INITIALISE: return InitialiseModule(*request);
        case QUIB_SELECTOR_TAG: return ProcessTag(*request);
        case QUIB_SELECTOR_GET_PREFERENCES: return ProducePreferencesForm(*request);
        case QUIB_SELECTOR_SAVE_PREFERENCES: return StorePreferencesForm(*request);
        case QUIB_SELECTOR_TERMINATE: return QUIB_RESULT_OK;
        case QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL: return DescribeLastFailedCall(*request);
        default: return QUIB_RESULT_UNSUPPORTED; // QAct included; no host call, no allocation
        }
    } catch (...) {
        return QUIB_RESULT_UNKNOWN_FAILURE;
    }
}
