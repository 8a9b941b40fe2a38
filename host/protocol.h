// The host side of the callback protocol: request records, decoding of the module's calls, answers.
//
// A host derives from HostSession and overrides one virtual function per
// callback operation. Each receives decoded C++ values and answers a status;
// the session does the byte work: it reads input texts by their counts,
// reads a5 through its address, and writes output values with the
// output-buffer protocol:
//
//   * a value that fits the capacity (the count on the way in) is copied to
//     the start of the buffer, the count is set to its length, the status is 0;
//     no terminator is written and none is needed;
//   * a longer value writes its length into the count and nothing else, and
//     the status is QBtS;
//   * QTPI has two buffers: when either is too small, both counts receive
//     their value's length, neither buffer is written, and the status is QBtS;
//   * QRCP is an in/out buffer: it holds the zero-terminated location with
//     the count equal to the buffer's size. The resolved path fits when its
//     length plus one terminating zero byte fits that size; then the path and
//     a zero byte are written and the count is set to the path's length
//     (without the terminator). Otherwise the count receives the path's
//     length plus one and the status is QBtS.
//     The location is the count - 1 bytes before the terminator, so a zero
//     byte inside it reaches ResolveLocation (which should refuse it). On the
//     retry the module's buffer is larger than the location: a QRCP call that
//     follows a QBtS answer with the count asked for, and whose buffer starts
//     with the same location and a zero byte, is decoded as that location.
//
// A status from an override other than 0 is passed to the module unchanged and
// nothing is written. Malformed arguments (a null buffer or count where one is
// needed, an input count of 0 where a terminator is due) are answered with
// kStatusBadArguments without calling the override.
//
// Memory: the record's hostAllocate and hostFree are plain functions without a
// context, so Send() publishes the session in a thread-local pointer for the
// duration of the module call, and the two functions route to that session's
// Allocate/Release hooks. Outside a call (or for a module that frees late) the
// blocks come from and go back to malloc/free, which is also what the hooks
// use underneath, so a block is always released by the allocator that made it.
#ifndef FLORRIM_HOST_PROTOCOL_H
#define FLORRIM_HOST_PROTOCOL_H

#include <florrim/abi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

// Failure statuses this host answers. The module only tells 0, QBtS and
// "anything else" apart; distinct codes make logs readable.
inline constexpr uint32_t kStatusNoValue = QUIB_FOURCC('Q', 'N', 't', 'F');      // no such value
inline constexpr uint32_t kStatusRefused = QUIB_FOURCC('Q', 'N', 'A', 'u');      // the host will not
inline constexpr uint32_t kStatusBadArguments = QUIB_FOURCC('Q', 'I', 'P', 'V'); // malformed call
inline constexpr uint32_t kStatusUnknownOperation = QUIB_FOURCC('Q', 'U', 'n', 'F');
inline constexpr uint32_t kStatusHostFault = QUIB_FOURCC('Q', 'G', 'e', 'n'); // the host itself failed

// "QTPm" for the code QUIB_FOURCC('Q','T','P','m'); unprintable bytes as '?'.
std::string FourCCText(uint32_t code);

// Everything one callback carried and what the host answered, as raw numbers
// and as decoded texts. Counts are the 32-bit values behind a2 ("first") and a4
// ("second"), read on the way in and again on the way out.
struct CallRecord {
    uint32_t operation = 0;
    QUIBArgument args[5] = {0, 0, 0, 0, 0};
    std::optional<uint32_t> firstCountIn, firstCountOut;
    std::optional<uint32_t> secondCountIn, secondCountOut;
    std::optional<uint32_t> a5Value; // the value behind a5, when a5 was not 0
    // Input texts: a1's (the text, a name, a location) and a3's (a suggestion,
    // a value). Read by their counts, so they may hold zero bytes.
    std::string firstInput, secondInput;
    // Whether the byte at count - 1 of an input text with terminator was zero.
    bool firstTerminated = false, secondTerminated = false;
    // Values the host answered with (written, or only measured on QBtS):
    // QTag/QTPm/QTBd/QFAr/QUPa/QGPr/QRCP in firstValue; QTPI name and value.
    std::string firstValue, secondValue;
    uint32_t status = 0;
};

// What the module registered at QIni, as the host accepted it.
struct ModuleRegistrations {
    struct Tag {
        std::string name;
        uint32_t kind = 0; // QUIB_TAG_KIND_CONTAINER or QUIB_TAG_KIND_EMPTY
    };
    std::string name, version, author, versionTracker;
    std::vector<Tag> tags;
};

// What a host may do to a call before it is answered normally (for tests).
struct Intervention {
    enum class Kind { None, BufferTooSmall, Fail };
    Kind kind = Kind::None;
    uint32_t status = 0; // for Fail
};

class HostSession {
public:
    HostSession() = default;
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;
    virtual ~HostSession();

    // A request record for this session: hostContext is this session, the
    // callback is the session's trampoline, and (unless withMemoryFunctions is
    // false) hostAllocate/hostFree are this host's memory functions.
    QUIBRequest BuildRequest(uint32_t selector, bool withMemoryFunctions = true);

    // Calls the module's entry with a fresh record, with this session published
    // for the memory functions. Never throws.
    uint32_t Send(QUIBEntry entry, uint32_t selector, bool withMemoryFunctions = true);

    // The session whose Send() is running on this thread, or null.
    static HostSession *Current();

    // The registrations the module made and the host answered with 0 during
    // the last Send of QIni.
    const ModuleRegistrations &Registrations() const { return registrations_; }
    // The parameter names the module asked for during the last Send: the name
    // of every QTPm (found or not) and the name every QTPI was answered with,
    // as the module and the host wrote them. Names are matched ignoring ASCII
    // case, as the host answers QTPm.
    const std::vector<std::string> &AskedParameterNames() const { return askedParameterNames_; }

    // When answering a callback failed inside the host itself (its own memory
    // ran out, or another exception), the call was answered kStatusHostFault
    // and this says so in one sentence naming the operation; the module only
    // sees a refusal and would report the tag's failure without the cause.
    // Empty when nothing failed; taking it clears it.
    std::string TakeHostFault();

    // The callback every record carries; public so that tests can call it.
    static uint32_t QUIB_STDCALL Callback(void *hostContext, uint32_t operation, QUIBArgument a1, QUIBArgument a2,
                                          QUIBArgument a3, QUIBArgument a4, QUIBArgument a5);
    static void *QUIB_STDCALL HostAllocate(uint32_t byteCount);
    static void QUIB_STDCALL HostFree(void *block);

protected:
    // One function per operation, with decoded values. Outputs are answered by
    // filling the string and returning 0. Defaults answer kStatusNoValue
    // (OnResolveLocation: kStatusRefused).
    virtual uint32_t OnWriteText(std::string_view bytes);                                   // QWtS
    virtual uint32_t OnSetErrorInfo(std::string_view message, std::string_view suggestion); // QSEI
    virtual uint32_t OnRegisterModuleName(std::string_view name);                           // QRMN
    virtual uint32_t OnRegisterModuleVersion(std::string_view version);                     // QRMV
    virtual uint32_t OnRegisterModuleAuthor(std::string_view author);                       // QRMA
    virtual uint32_t OnRegisterVersionTracker(std::string_view address);                    // QRVt
    virtual uint32_t OnRegisterTag(std::string_view name, uint32_t tagKind);                // QRfT
    virtual uint32_t OnGetTagName(std::string &name);                                       // QTag
    virtual uint32_t OnGetTagParameter(std::string_view name, uint32_t occurrence,
                                       std::string &value); // QTPm
    virtual uint32_t OnGetTagParameterAt(uint32_t index, std::string &name,
                                         std::string &value); // QTPI
    virtual uint32_t OnGetTagBody(std::string &body);         // QTBd
    virtual uint32_t OnGetFormArgument(std::string_view name, uint32_t extra,
                                       std::string &value);                            // QFAr
    virtual uint32_t OnSetPageVariable(std::string_view name, std::string_view value); // QSPV
    virtual uint32_t OnGetPagePath(std::string &path);                                 // QUPa
    virtual uint32_t OnResolveLocation(std::string_view location, std::string &path);  // QRCP
    virtual uint32_t OnGetPreference(std::string_view name, std::string &value);       // QGPr
    virtual uint32_t OnSetPreference(std::string_view name, std::string_view value);   // QSPr
    virtual uint32_t OnRemovePreference(std::string_view name);                        // QRPr

    // Test hooks. BeforeOperation may force QBtS (with the needed counts of the
    // value the override answers) or a failure (the override is not called).
    virtual Intervention BeforeOperation(uint32_t operation);
    virtual void AfterOperation(const CallRecord &record);

    // Whether a QWtS text is copied into the call record for AfterOperation; a
    // host that records nothing answers false, and OnWriteText then sees the
    // module's own bytes, uncopied.
    virtual bool RecordsWrittenText() const { return true; }

    // Host memory. Allocate answers a block of at least byteCount bytes from
    // malloc (large blocks aligned and marked for huge pages, so that filling
    // them faults little; still released by free), or null; an override may refuse by answering null before or
    // count after calling the base. Release gets every block the module frees
    // while this session is current.
    virtual void *Allocate(uint32_t byteCount);
    virtual void Release(void *block);

private:
    // One row of the operation table (protocol.cpp): what the call's arguments carry, where its
    // answer goes, which On… function answers it and what the session keeps of the answered call.
    struct Operation;
    static const Operation *FindOperation(uint32_t code);
    uint32_t Handle(const Operation *operation, CallRecord &record);
    // QRCP: a location asked again after QBtS gets back the text of the first
    // call (true), read from the module's buffer without a copy of the rest.
    bool TakePendingLocation(CallRecord &record);
    uint32_t AnswerLocation(CallRecord &record, bool forceTooSmall);
    uint32_t ResolveOrReuse(CallRecord &record);
    // Keeps what the row of the answered call says to keep (Registrations, AskedParameterNames).
    void Remember(const Operation *operation, const CallRecord &record);

    ModuleRegistrations registrations_;
    std::vector<std::string> askedParameterNames_;

    void NoteHostFault(uint32_t operation, const char *what, const char *detail) noexcept;

    std::string hostFault_; // the first fault since the last TakeHostFault()

    // The location of a QRCP answered with QBtS, and the count asked for.
    std::optional<std::string> pendingLocation_;
    uint32_t pendingCount_ = 0;
    // What that location resolved to: the retry is answered with it instead of
    // walking the file system a second time. Set for the call being handled.
    std::string pendingAnswer_;
    std::optional<std::string> retryAnswer_;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PROTOCOL_H
