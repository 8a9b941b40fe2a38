/* The binary interface between a tag engine (the host) and the Florrim module.
 *
 * Plain C, shared by the module and by every host. The module reads the
 * request record and never writes it; everything else it needs it asks of the
 * host through the one callback whose address travels in the record.
 *
 * On 32-bit x86 this is the exact contract: every field is 32 bits wide and
 * every function uses the stdcall convention. A 64-bit build widens the
 * address fields and the callback arguments to pointer size; that is an
 * extension for sanitizer builds, not part of the 32-bit contract.
 */
#ifndef FLORRIM_ABI_H
#define FLORRIM_ABI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__) || defined(_M_IX86)
#define QUIB_STDCALL __attribute__((stdcall))
#else
#define QUIB_STDCALL
#endif

#if defined(_WIN32)
#define QUIB_EXPORT __declspec(dllexport)
#else
#define QUIB_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A four-character code: the first character in the most significant byte. */
#define QUIB_FOURCC(a, b, c, d)                                                                                        \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) |                 \
     (uint32_t)(uint8_t)(d))

/* Every callback argument is an address or 0. */
typedef uintptr_t QUIBArgument;

typedef uint32_t(QUIB_STDCALL *QUIBHostCallback)(void *hostContext, uint32_t operation, QUIBArgument a1,
                                                 QUIBArgument a2, QUIBArgument a3, QUIBArgument a4, QUIBArgument a5);
typedef void *(QUIB_STDCALL *QUIBHostAllocate)(uint32_t byteCount);
typedef void(QUIB_STDCALL *QUIBHostFree)(void *block);

typedef struct QUIBRequest {
    uint8_t hostData[8]; /* the host's own; the module ignores it */
    void *hostContext;   /* passed back as the callback's first argument */
    uint32_t selector;   /* what the host asks for */
    QUIBHostCallback hostCallback;
    uintptr_t unused;
    QUIBHostAllocate hostAllocate; /* read only at initialisation; may be null */
    QUIBHostFree hostFree;         /* read only at initialisation; may be null */
} QUIBRequest;

#if defined(__i386__) || defined(_M_IX86)
#ifdef __cplusplus
#define QUIB_STATIC_ASSERT static_assert
#else
#define QUIB_STATIC_ASSERT _Static_assert
#endif
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, hostContext) == 8, "hostContext at 8");
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, selector) == 12, "selector at 12");
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, hostCallback) == 16, "hostCallback at 16");
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, unused) == 20, "unused field at 20");
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, hostAllocate) == 24, "hostAllocate at 24");
QUIB_STATIC_ASSERT(offsetof(QUIBRequest, hostFree) == 28, "hostFree at 28");
QUIB_STATIC_ASSERT(sizeof(QUIBRequest) == 32, "the record is 32 bytes");
#undef QUIB_STATIC_ASSERT
#endif

/* The module's single export. */
typedef uint32_t(QUIB_STDCALL *QUIBEntry)(const QUIBRequest *request);
QUIB_EXPORT uint32_t QUIB_STDCALL ProcessQUIBRequest(const QUIBRequest *request);

/* Selectors: what the host asks of the module. */
#define QUIB_SELECTOR_INITIALISE QUIB_FOURCC('Q', 'I', 'n', 'i')
#define QUIB_SELECTOR_TAG QUIB_FOURCC('Q', 'T', 'a', 'g')
#define QUIB_SELECTOR_GET_PREFERENCES QUIB_FOURCC('Q', 'G', 'P', 'r')
#define QUIB_SELECTOR_SAVE_PREFERENCES QUIB_FOURCC('Q', 'S', 'P', 'r')
#define QUIB_SELECTOR_TERMINATE QUIB_FOURCC('Q', 'T', 'r', 'm')
#define QUIB_SELECTOR_ACTIVATE QUIB_FOURCC('Q', 'A', 'c', 't')
/* Optional, for a host's debugging: the module writes (QWtS) one line naming
 * the last system call that failed on the calling thread since its last tag
 * request began there, with its errno and path, or nothing when none did, and
 * answers 0. A host sends it on the thread of a tag that just failed. A module
 * that does not know it answers QUIB_RESULT_UNSUPPORTED without a call, as for
 * any unknown selector, so a host must take that answer as "no line". */
#define QUIB_SELECTOR_DESCRIBE_LAST_FAILED_CALL QUIB_FOURCC('Q', 'D', 'b', 'g')

/* Callback operations: what the module asks of the host. */
#define QUIB_OP_WRITE_TEXT QUIB_FOURCC('Q', 'W', 't', 'S')
#define QUIB_OP_SET_ERROR_INFO QUIB_FOURCC('Q', 'S', 'E', 'I')
#define QUIB_OP_REGISTER_MODULE_NAME QUIB_FOURCC('Q', 'R', 'M', 'N')
#define QUIB_OP_REGISTER_MODULE_VERSION QUIB_FOURCC('Q', 'R', 'M', 'V')
#define QUIB_OP_REGISTER_MODULE_AUTHOR QUIB_FOURCC('Q', 'R', 'M', 'A')
#define QUIB_OP_REGISTER_VERSION_TRACKER QUIB_FOURCC('Q', 'R', 'V', 't')
#define QUIB_OP_REGISTER_TAG QUIB_FOURCC('Q', 'R', 'f', 'T')
#define QUIB_OP_GET_TAG_NAME QUIB_FOURCC('Q', 'T', 'a', 'g')
#define QUIB_OP_GET_TAG_PARAMETER QUIB_FOURCC('Q', 'T', 'P', 'm')
#define QUIB_OP_GET_TAG_PARAMETER_AT QUIB_FOURCC('Q', 'T', 'P', 'I')
#define QUIB_OP_GET_TAG_BODY QUIB_FOURCC('Q', 'T', 'B', 'd')
#define QUIB_OP_GET_FORM_ARGUMENT QUIB_FOURCC('Q', 'F', 'A', 'r')
#define QUIB_OP_SET_PAGE_VARIABLE QUIB_FOURCC('Q', 'S', 'P', 'V')
#define QUIB_OP_GET_PAGE_PATH QUIB_FOURCC('Q', 'U', 'P', 'a')
#define QUIB_OP_RESOLVE_LOCATION QUIB_FOURCC('Q', 'R', 'C', 'P')
#define QUIB_OP_GET_PREFERENCE QUIB_FOURCC('Q', 'G', 'P', 'r')
#define QUIB_OP_SET_PREFERENCE QUIB_FOURCC('Q', 'S', 'P', 'r')
#define QUIB_OP_REMOVE_PREFERENCE QUIB_FOURCC('Q', 'R', 'P', 'r')

/* Callback statuses. Any value other than these two is a failure. */
#define QUIB_STATUS_OK 0u
#define QUIB_STATUS_BUFFER_TOO_SMALL QUIB_FOURCC('Q', 'B', 't', 'S')

/* Results the module answers. */
#define QUIB_RESULT_OK 0u
#define QUIB_RESULT_MISSING_PARAMETER QUIB_FOURCC('Q', 'M', 'R', 'P')
#define QUIB_RESULT_NOT_AUTHORISED QUIB_FOURCC('Q', 'N', 'A', 'u')
#define QUIB_RESULT_INVALID_PARAMETER QUIB_FOURCC('Q', 'I', 'P', 'V')
#define QUIB_RESULT_GENERAL_FAILURE QUIB_FOURCC('Q', 'G', 'e', 'n')
#define QUIB_RESULT_NOT_FOUND QUIB_FOURCC('Q', 'N', 't', 'F')
#define QUIB_RESULT_UNKNOWN_FAILURE QUIB_FOURCC('Q', 'U', 'n', 'k')
#define QUIB_RESULT_UNSUPPORTED QUIB_FOURCC('Q', 'U', 'n', 'F')

/* tagKind values the module registers its tags with. */
#define QUIB_TAG_KIND_CONTAINER 16u /* the tag has a body up to its closing tag */
#define QUIB_TAG_KIND_EMPTY 32u

#ifdef __cplusplus
}
#endif

#endif /* FLORRIM_ABI_H */
