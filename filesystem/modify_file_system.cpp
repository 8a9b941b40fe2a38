// The quibModifyFileSystem handler: create, delete, rename, move and copy files and folders from a page.
#include <cstdint>

#include <florrim/abi.h>

#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/item.h"
#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "module/constants.h"
#include "module/guard.h"
#include "module/host_operations.h"
#include "module/parameters.h"
#include "module/reports.h"
#include "module/tag_handlers.h"

namespace {

const char kCheckItem[] = "Make sure the item location is correct and try again.";
const char kCheckTarget[] = "Make sure the target location is correct and try again.";
const char kOtherItemLocation[] = "Try again using a different item location.";
const char kCheckBoth[] = "Make sure both the item location and target location are correct and try again.  "
                          "Note that to move to a different drive, you should copy the file or folder there and "
                          "then delete the original.";

uint32_t Fail(const QUIBRequest &request, uint32_t result, const char *message, const char *suggestion) {
    HostSetErrorInfo(request, message, suggestion);
    return result;
}

uint32_t CreateFolderStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (item.Exists()) {
        if (item.IsAFile()) {
            return Fail(request, QUIB_RESULT_GENERAL_FAILURE,
                        "The requested folder cannot be created because the item already exists as a file.",
                        kOtherItemLocation);
        }
        return QUIB_RESULT_OK;
    }
    if (!QUIBFolderSpecification(item).Create()) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "The folder could not be created due to an unknown error.",
                    kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t CreateFileStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (item.Exists()) {
        if (item.IsAFolder()) {
            return Fail(request, QUIB_RESULT_GENERAL_FAILURE,
                        "The requested file cannot be created because the item already exists as a folder.",
                        kOtherItemLocation);
        }
        return QUIB_RESULT_OK; // an existing file keeps its contents
    }
    if (!CreateNewFile(QUIBFileSpecification(item))) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be created due to an unknown error.",
                    kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t DeleteStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (!item.Exists()) return QUIB_RESULT_OK;
    if (item.IsAFolder()) {
        if (!QUIBFolderSpecification(item).Delete()) {
            return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE,
                        "The folder could not be deleted due to an unknown error.", kCheckItem);
        }
        return QUIB_RESULT_OK;
    }
    if (!QUIBFileSpecification(item).Delete()) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be deleted due to an unknown error.",
                    kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t RenameStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target) {
    if (!item.Exists()) {
        return Fail(request, QUIB_RESULT_NOT_FOUND,
                    "The file or folder could not be renamed because it does not exist.", kCheckItem);
    }
    // Only the target's last piece is used: the item stays in its own folder.
    if (!item.Rename(target.Name())) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE,
                    "The file or folder could not be renamed due to an unknown error.", kCheckItem);
    }
    return QUIB_RESULT_OK;
}

// Makes the folder the target goes into when it is missing. Throws
// IsNotAFolder when the target's parent path names a file.
bool MakeTargetFolder(const QUIBFileSystemItem &target) {
    const QUIBFolderSpecification folder = target.ParentFolder();
    return folder.Exists() || folder.Create();
}

uint32_t MoveStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target) {
    if (!item.Exists()) {
        return Fail(request, QUIB_RESULT_NOT_FOUND, "The file or folder could not be moved because it does not exist.",
                    kCheckItem);
    }
    if (target.Exists()) {
        return Fail(request, QUIB_RESULT_NOT_FOUND,
                    "The file or folder could not be moved because a file of the same name already exists at the "
                    "destination.",
                    kCheckTarget);
    }
    if (!MakeTargetFolder(target)) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE,
                    "The target folder where the item was to be moved could not be created due to an unknown error.",
                    kCheckTarget);
    }
    if (!item.MoveTo(target)) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file or folder could not be moved due to an unknown error.",
                    kCheckBoth);
    }
    return QUIB_RESULT_OK;
}

uint32_t CopyStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target) {
    if (!item.Exists()) {
        return Fail(request, QUIB_RESULT_NOT_FOUND, "The file could not be copied because it does not exist.",
                    kCheckItem);
    }
    if (target.Exists()) {
        return Fail(request, QUIB_RESULT_NOT_FOUND,
                    "The file could not be copied because a file of the same name already exists at the destination.",
                    kCheckTarget);
    }
    if (!MakeTargetFolder(target)) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE,
                    "The target folder where the item was to be copied could not be created due to an unknown error.",
                    kCheckTarget);
    }
    // Checked only now, so the target's folder made above stays.
    if (!item.IsAFile()) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "Only files can be copied.",
                    "Make sure the item location is a file and not a folder.");
    }
    if (!CopyToFile(QUIBFileSpecification(item), QUIBFileSpecification(target))) {
        return Fail(request, QUIB_RESULT_UNKNOWN_FAILURE, "The file could not be copied due to an unknown error.",
                    kCheckBoth);
    }
    return QUIB_RESULT_OK;
}

} // namespace

uint32_t HandleModifyFileSystem(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const QUIBModuleConstants &constants = Constants();
        output.Clear(); // the tag never writes to the page

        QUIBHashedName mode;
        if (!GetRequiredNameParameter(request, constants.mode, 0, mode)) return QUIB_RESULT_MISSING_PARAMETER;
        QUIBString itemLocation;
        if (!GetRequiredTextParameter(request, constants.itemLocation, 0, itemLocation)) {
            return QUIB_RESULT_MISSING_PARAMETER;
        }
        if (!HostResolveLocation(request, itemLocation)) return QUIB_RESULT_NOT_AUTHORISED;
        const QUIBFileSystemItem item(itemLocation);

        if (mode == constants.modeCreateFolder) return CreateFolderStep(request, item);
        if (mode == constants.modeCreateFile) return CreateFileStep(request, item);
        if (mode == constants.modeDelete) return DeleteStep(request, item);

        // Every other mode needs a target, a word that is none of the six included.
        QUIBString targetLocation;
        if (!GetRequiredTextParameter(request, constants.targetLocation, 0, targetLocation)) {
            return QUIB_RESULT_MISSING_PARAMETER;
        }
        if (!HostResolveLocation(request, targetLocation)) return QUIB_RESULT_NOT_AUTHORISED;
        const QUIBFileSystemItem target(targetLocation);

        if (mode == constants.modeRename) return RenameStep(request, item, target);
        if (mode == constants.modeMove) return MoveStep(request, item, target);
        if (mode == constants.modeCopy) return CopyStep(request, item, target);
        return ReportInvalidMode(request, mode, "&quot;");
    });
}
