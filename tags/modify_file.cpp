// The quibModifyFile handler: the tag's body written over a file or appended to it.
#include <cstdint>
#include <memory>

#include <florrim/abi.h>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/open_file.h"
#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "platform/win32api.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "services/reports.h"
#include "tags/tag_handlers.h"

using florrim::filesystem::CreateNewFile;
using florrim::filesystem::OpenFile;
using florrim::filesystem::OpenMode;
using florrim::filesystem::ReplaceContentsOutcome;
using florrim::filesystem::ReplaceFileContents;
using florrim::services::Constants;
using florrim::services::GetFlagParameter;
using florrim::services::GetRequiredNameParameter;
using florrim::services::GetRequiredTextParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;
using florrim::services::ReportFailure;
using florrim::services::ReportInvalidMode;

namespace {

const char kCheckLocation[] = "Make sure the location is correct and try again.";
const char kUnlock[] = "Unlock the file and try again.";

uint32_t NotCreated(const QUIBRequest &request) {
    return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be created due to an unknown error.",
                         kCheckLocation);
}

uint32_t NotOpened(const QUIBRequest &request) {
    return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be opened due to an unknown error.",
                         kCheckLocation);
}

// A write that fell short has damaged the file: never a success.
uint32_t NotWritten(const QUIBRequest &request) {
    return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be written due to an unknown error.",
                         kCheckLocation);
}

uint32_t AppendStep(const QUIBRequest &request, const QUIBFileSpecification &file, const QUIBString &text,
                    bool appendCRLF) {
    // Another page may make the same missing file, or a folder on its way,
    // at the same moment, so that one step here fails: the file being there
    // afterwards is all that matters, and a folder made by the other page
    // lets the next attempt through.
    bool exists = file.Exists();
    for (int attempt = 0; !exists && attempt < 3; ++attempt)
        exists = CreateNewFile(file) || file.Exists();
    if (!exists) return NotCreated(request);

    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<QUIBOpenFile> open = OpenFile(file, OpenMode::WriteExclusive);
        if (!open) {
            if (file.IsReadOnly()) {
                return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE,
                                     "The file could not be appended because it is locked (read-only).", kUnlock);
            }
            // A file still held by another page, here or on another machine,
            // after the sharing wait is reported in the same fixed words as any
            // other open that fails.
            return NotOpened(request);
        }
        if (appendCRLF ? open->AppendLine(text) : open->AppendText(text)) break;
        // Another machine replaced the file between the open and the write, so
        // that none of the text reached it: the append goes to the new file.
        if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 3) return NotWritten(request);
    }
    return QUIB_RESULT_OK;
}

// The old file is never deleted first: the new contents are written in full
// beside it and only then take its place, so a failure at any point (a full
// disk, a size limit, a crash) leaves the old file as it was.
uint32_t WriteStep(const QUIBRequest &request, const QUIBFileSpecification &file, const QUIBString &text) {
    switch (ReplaceFileContents(file, text)) {
    case ReplaceContentsOutcome::Replaced: return QUIB_RESULT_OK;
    case ReplaceContentsOutcome::TargetReadOnly:
        return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE,
                             "The existing file could not be deleted because it is locked (read-only).", kUnlock);
    case ReplaceContentsOutcome::NotCreated: return NotCreated(request);
    case ReplaceContentsOutcome::NotWritten: return NotWritten(request);
    case ReplaceContentsOutcome::NotReplaced:
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The existing file could not be deleted due to an unknown error.", kCheckLocation);
    }
    return NotWritten(request);
}

} // namespace

uint32_t HandleModifyFile(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const ModuleConstants &constants = Constants();
        output.Clear();

        QUIBHashedName mode;
        if (!GetRequiredNameParameter(request, constants.mode, 0, mode)) return QUIB_RESULT_MISSING_PARAMETER;
        bool appendCRLF = true;
        GetFlagParameter(request, constants.appendCRLF, 0, appendCRLF, true);
        QUIBString text = HostGetTagBody(request);
        if (appendCRLF) text.Append("\r\n", 2);
        QUIBString location;
        if (!GetRequiredTextParameter(request, constants.fileLocation, 0, location)) {
            return QUIB_RESULT_MISSING_PARAMETER;
        }

        // An empty location is never sent to the host; the item keeps the
        // empty path, which no step can make a file of.
        QUIBFileSpecification file;
        if (!location.IsEmpty()) {
            if (!HostResolveLocation(request, location)) return QUIB_RESULT_NOT_AUTHORISED;
            file.SetPath(location);
        }

        if (mode == constants.modeAppend) return AppendStep(request, file, text, appendCRLF);
        if (mode == constants.modeWrite) return WriteStep(request, file, text);
        // This tag's invalid-mode report uses plain double quotes, not the &quot; of the others.
        return ReportInvalidMode(request, mode, "\"");
    });
}
