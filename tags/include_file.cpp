// The quibIncludeFile handler: the bytes of a file, unchanged, at the tag's place in the page.
#include <cstdint>
#include <memory>

#include <florrim/abi.h>

#include "filesystem/file_specification.h"
#include "filesystem/open_file.h"
#include "foundation/string.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "tags/tag_handlers.h"

using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::services::Constants;
using florrim::services::GetFlagParameter;
using florrim::services::GetRequiredTextParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;

namespace {

// Large enough that the calls cost nothing beside the copying; the text is
// written in place, so the block size needs no memory of its own.
constexpr uint32_t kReadBlock = uint32_t{4} << 20;

uint32_t ReportNotOpened(const QUIBRequest &request) {
    QUIBString message = "The file specified in the &quot;";
    message.Append(Constants().fileLocation.Text());
    message.Append("&quot; could not be opened.");
    HostSetErrorInfo(request, message, "Make sure that the file exists.");
    return QUIB_RESULT_INVALID_PARAMETER;
}

} // namespace

uint32_t HandleIncludeFile(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const ModuleConstants &constants = Constants();

        QUIBString location;
        if (!GetRequiredTextParameter(request, constants.fileLocation, 0, location)) {
            return QUIB_RESULT_MISSING_PARAMETER;
        }
        bool verifyFileExistence = true;
        GetFlagParameter(request, constants.verifyFileExistence, 0, verifyFileExistence, true);
        if (!HostResolveLocation(request, location)) return QUIB_RESULT_NOT_AUTHORISED;

        QUIBFileSpecification file;
        file.SetPath(location);
        std::unique_ptr<QUIBOpenFile> open = OpenFile(file, OpenMode::ReadShared);
        if (!open) return verifyFileExistence ? ReportNotOpened(request) : QUIB_RESULT_OK;

        const uint64_t size = open->Size();
        // The whole file goes into one text, so its size is taken once and the
        // text sized to it; the file is read straight into the text, block by
        // block, one pass over the bytes however large the file. A file no text
        // can hold (a length is 32 bits) fails here, before anything is read,
        // like any other exhausted memory.
        const uint32_t start = output.Length();
        if (size > UINT32_MAX - start) throw QUIBObject::MemoryAllocationFailure();
        if (size == 0) return QUIB_RESULT_OK;
        char *bytes = output.LockBuffer(start + static_cast<uint32_t>(size));
        if (bytes == nullptr) throw QUIBObject::MemoryAllocationFailure();
        bytes += start;

        uint32_t done = 0;
        while (done < size) {
            const uint32_t want =
                static_cast<uint32_t>(size - done) < kReadBlock ? static_cast<uint32_t>(size - done) : kReadBlock;
            const uint32_t count = open->ReadAt(done, want, bytes + done);
            // The file may have shrunk since its size was taken: what was read stays.
            if (count == 0) break;
            done += count;
        }
        output.UnlockBuffer(start + done);
        return QUIB_RESULT_OK;
    });
}
