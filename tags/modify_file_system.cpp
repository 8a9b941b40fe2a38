// The quibModifyFileSystem handler: create, delete, rename, move and copy files and folders from a page; copy and move
// may resolve a name conflict, copy may take a whole folder.
#include <cstdint>

#include <florrim/abi.h>

#include "filesystem/conflict_operations.h"
#include "filesystem/copy_tree.h"
#include "filesystem/file_operations.h"
#include "filesystem/file_specification.h"
#include "filesystem/folder_specification.h"
#include "filesystem/item.h"
#include "foundation/hashed_name.h"
#include "foundation/string.h"
#include "services/choice_parameters.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "services/reports.h"
#include "tags/tag_handlers.h"

using florrim::NumberToText;
using florrim::filesystem::CopyFolderTree;
using florrim::filesystem::CopyReplacingFile;
using florrim::filesystem::CopyToFile;
using florrim::filesystem::CreateNewFile;
using florrim::filesystem::FirstFreeSibling;
using florrim::filesystem::kCopyMaxDepth;
using florrim::filesystem::MoveReplacingFile;
using florrim::filesystem::ReplaceOutcome;
using florrim::filesystem::TreeCopyOutcome;
using florrim::services::Constants;
using florrim::services::EscapeHtml;
using florrim::services::GetChoiceParameter;
using florrim::services::GetRequiredNameParameter;
using florrim::services::GetRequiredTextParameter;
using florrim::services::GetTextParameter;
using florrim::services::GetYesNoParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;
using florrim::services::ReportFailure;
using florrim::services::ReportInvalidMode;

namespace {

const char kCheckItem[] = "Make sure the item location is correct and try again.";
const char kCheckTarget[] = "Make sure the target location is correct and try again.";
const char kOtherItemLocation[] = "Try again using a different item location.";
const char kCheckBoth[] = "Make sure both the item location and target location are correct and try again.  "
                          "Note that to move to a different drive, you should copy the file or folder there and "
                          "then delete the original.";

uint32_t CreateFolderStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (item.Exists()) {
        if (item.IsAFile()) {
            return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE,
                                 "The requested folder cannot be created because the item already exists as a file.",
                                 kOtherItemLocation);
        }
        return QUIB_RESULT_OK;
    }
    if (!QUIBFolderSpecification(item).Create()) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The folder could not be created due to an unknown error.", kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t CreateFileStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (item.Exists()) {
        if (item.IsAFolder()) {
            return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE,
                                 "The requested file cannot be created because the item already exists as a folder.",
                                 kOtherItemLocation);
        }
        return QUIB_RESULT_OK; // an existing file keeps its contents
    }
    if (!CreateNewFile(QUIBFileSpecification(item))) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The file could not be created due to an unknown error.", kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t DeleteStep(const QUIBRequest &request, const QUIBFileSystemItem &item) {
    if (!item.Exists()) return QUIB_RESULT_OK;
    if (item.IsAFolder()) {
        if (!QUIBFolderSpecification(item).Delete()) {
            return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                                 "The folder could not be deleted due to an unknown error.", kCheckItem);
        }
        return QUIB_RESULT_OK;
    }
    if (!QUIBFileSpecification(item).Delete()) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The file could not be deleted due to an unknown error.", kCheckItem);
    }
    return QUIB_RESULT_OK;
}

uint32_t RenameStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target) {
    if (!item.Exists()) {
        return ReportFailure(request, QUIB_RESULT_NOT_FOUND,
                             "The file or folder could not be renamed because it does not exist.", kCheckItem);
    }
    // Only the target's last piece is used: the item stays in its own folder.
    if (!item.Rename(target.Name())) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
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

// What a copy or move does when its target exists. Error is the original
// behaviour; the others are asked for with nameConflict.
enum class Conflict : uint32_t { Error, Skip, Overwrite, MakeUnique };
const char *const kConflictWords[] = {"error", "skip", "overwrite", "makeUnique"};

// The options of a copy or move beyond its two locations.
struct Policy {
    Conflict conflict = Conflict::Error;
    bool recurse = false;          // copy only: a folder with everything in it
    QUIBString uniqueNameVariable; // makeUnique only: the page variable that gets the name used
};

const char kNameVariableDefault[] = "modifyFileSystemResult";

// The name the item went to, for makeUnique; any other policy sets nothing.
void SetNameUsed(const QUIBRequest &request, const Policy &policy, const QUIBFileSystemItem &destination) {
    if (policy.conflict != Conflict::MakeUnique) return;
    HostSetPageVariable(request, policy.uniqueNameVariable, destination.Name());
}

// The verb is "copied" or "moved".
uint32_t ReportReplaceRefused(const QUIBRequest &request, const char *verb, ReplaceOutcome outcome) {
    QUIBString message = "The file could not be ";
    message.Append(verb);
    if (outcome == ReplaceOutcome::TargetReadOnly) {
        message.Append(" because the file at the destination is read-only.");
        return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE, message.CText(),
                             "Clear the read-only attribute of the file at the destination, or choose another target "
                             "location.");
    }
    if (outcome == ReplaceOutcome::NotCopied) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The file could not be copied due to an unknown error.", kCheckBoth);
    }
    message.Append(" because the file at the destination could not be replaced.");
    return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, message.CText(),
                         "Make sure the file at the destination is not open and is on the same drive, and try again.");
}

// For overwrite: only a file replaces a file. A folder is never replaced, nor merged with another.
uint32_t ReportFolderConflict(const QUIBRequest &request, const char *verb) {
    QUIBString message = "The file or folder could not be ";
    message.Append(verb);
    message.Append(" because a folder is never overwritten, nor written over an item at the destination.");
    return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE, message.CText(),
                         "Choose another target location, or delete the item at the destination first.");
}

uint32_t ReportNoFreeName(const QUIBRequest &request, const char *verb) {
    QUIBString message = "The file or folder could not be ";
    message.Append(verb);
    message.Append(" because no free name was found for it at the destination.");
    return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE, message.CText(), kCheckTarget);
}

// What the policy makes of the target, which is looked at once: true with the
// destination to go on with (the target, or with makeUnique the first free name
// beside it), or false with the tag's answer in `result` (a skip, an overwrite
// done or refused, a conflict reported). `replace` does the overwrite of a file.
template <typename Replace>
bool ChooseDestination(const QUIBRequest &request, const Policy &policy, const QUIBFileSystemItem &item,
                       const QUIBFileSystemItem &target, const char *verb, const char *existsMessage, Replace replace,
                       QUIBFileSystemItem &destination, uint32_t &result) {
    destination = target;
    if (!target.Exists()) return true;
    switch (policy.conflict) {
    case Conflict::Skip: result = QUIB_RESULT_OK; return false;
    case Conflict::Overwrite: {
        if (item.IsAFolder() || target.IsAFolder()) {
            result = ReportFolderConflict(request, verb);
            return false;
        }
        const ReplaceOutcome outcome = replace();
        result = outcome == ReplaceOutcome::Replaced ? QUIB_RESULT_OK : ReportReplaceRefused(request, verb, outcome);
        return false;
    }
    case Conflict::MakeUnique:
        if (FirstFreeSibling(target, item.IsAFolder(), destination)) return true;
        result = ReportNoFreeName(request, verb);
        return false;
    case Conflict::Error: break;
    }
    result = ReportFailure(request, QUIB_RESULT_NOT_FOUND, existsMessage, kCheckTarget);
    return false;
}

uint32_t MoveStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target,
                  const Policy &policy) {
    if (!item.Exists()) {
        return ReportFailure(request, QUIB_RESULT_NOT_FOUND,
                             "The file or folder could not be moved because it does not exist.", kCheckItem);
    }
    QUIBFileSystemItem destination;
    uint32_t result = QUIB_RESULT_OK;
    if (!ChooseDestination(
            request, policy, item, target, "moved",
            "The file or folder could not be moved because a file of the same name already exists at the destination.",
            [&] { return MoveReplacingFile(item, target); }, destination, result)) {
        return result;
    }
    if (!MakeTargetFolder(destination)) {
        return ReportFailure(
            request, QUIB_RESULT_UNKNOWN_FAILURE,
            "The target folder where the item was to be moved could not be created due to an unknown error.",
            kCheckTarget);
    }
    if (!item.MoveTo(destination)) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The file or folder could not be moved due to an unknown error.", kCheckBoth);
    }
    SetNameUsed(request, policy, destination);
    return QUIB_RESULT_OK;
}

uint32_t CopyTreeStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &destination,
                      const Policy &policy) {
    uint32_t skippedLinks = 0;
    QUIBString failedAt;
    switch (CopyFolderTree(item, destination, skippedLinks, failedAt)) {
    case TreeCopyOutcome::Copied: break;
    case TreeCopyOutcome::TargetExists:
        return ReportFailure(
            request, QUIB_RESULT_NOT_FOUND,
            "The file could not be copied because a file of the same name already exists at the destination.",
            kCheckTarget);
    case TreeCopyOutcome::IntoItself:
        return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE,
                             "The folder could not be copied because the target location is inside it.", kCheckTarget);
    case TreeCopyOutcome::TooDeep: {
        QUIBString message = "The folder could not be copied because its tree is more than ";
        message.Append(NumberToText(kCopyMaxDepth));
        message.Append(" folders deep; nothing was left at the destination.");
        return ReportFailure(request, QUIB_RESULT_GENERAL_FAILURE, message.CText(), kCheckItem);
    }
    case TreeCopyOutcome::Failed: {
        QUIBString message = "The folder could not be copied because ";
        if (failedAt.IsEmpty()) {
            message.Append("the target folder could not be created");
        } else {
            message.Append("&quot;");
            message.Append(EscapeHtml(failedAt));
            message.Append("&quot; could not be copied");
        }
        message.Append("; nothing was left at the destination.");
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, message.CText(), kCheckBoth);
    }
    }
    SetNameUsed(request, policy, destination);
    if (skippedLinks == 0) return QUIB_RESULT_OK;
    // The copy stands; the report says what it left out.
    QUIBString message = "The folder was copied without the ";
    message.Append(NumberToText(skippedLinks));
    message.Append(skippedLinks == 1 ? " link in it, which was skipped: links are never followed."
                                     : " links in it, which were skipped: links are never followed.");
    HostSetErrorInfo(request, message, QUIBString("Copy what the links lead to separately if it is needed."));
    return QUIB_RESULT_OK;
}

uint32_t CopyStep(const QUIBRequest &request, const QUIBFileSystemItem &item, const QUIBFileSystemItem &target,
                  const Policy &policy) {
    if (!item.Exists()) {
        return ReportFailure(request, QUIB_RESULT_NOT_FOUND, "The file could not be copied because it does not exist.",
                             kCheckItem);
    }
    QUIBFileSystemItem destination;
    uint32_t result = QUIB_RESULT_OK;
    if (!ChooseDestination(
            request, policy, item, target, "copied",
            "The file could not be copied because a file of the same name already exists at the destination.",
            [&] { return CopyReplacingFile(QUIBFileSpecification(item), QUIBFileSpecification(target)); }, destination,
            result)) {
        return result;
    }
    if (!MakeTargetFolder(destination)) {
        return ReportFailure(
            request, QUIB_RESULT_UNKNOWN_FAILURE,
            "The target folder where the item was to be copied could not be created due to an unknown error.",
            kCheckTarget);
    }
    // Checked only now, so the target's folder made above stays.
    if (!item.IsAFile()) {
        if (policy.recurse && item.IsAFolder()) return CopyTreeStep(request, item, destination, policy);
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE, "Only files can be copied.",
                             "Make sure the item location is a file and not a folder.");
    }
    if (!CopyToFile(QUIBFileSpecification(item), QUIBFileSpecification(destination))) {
        return ReportFailure(request, QUIB_RESULT_UNKNOWN_FAILURE,
                             "The file could not be copied due to an unknown error.", kCheckBoth);
    }
    SetNameUsed(request, policy, destination);
    return QUIB_RESULT_OK;
}

// False after an invalid value has been reported.
bool FetchPolicy(const QUIBRequest &request, bool isCopy, Policy &policy) {
    const ModuleConstants &constants = Constants();
    uint32_t conflict = 0;
    if (!GetChoiceParameter(request, constants.nameConflict, kConflictWords, 4, conflict, 0)) return false;
    policy.conflict = static_cast<Conflict>(conflict);
    if (isCopy && !GetYesNoParameter(request, constants.recurse, policy.recurse, false)) return false;
    if (policy.conflict == Conflict::MakeUnique) {
        GetTextParameter(request, constants.resultVariableName, 0, policy.uniqueNameVariable,
                         QUIBString(kNameVariableDefault));
    }
    return true;
}

} // namespace

uint32_t HandleModifyFileSystem(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const ModuleConstants &constants = Constants();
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
        if (mode == constants.modeMove || mode == constants.modeCopy) {
            const bool isCopy = mode == constants.modeCopy;
            Policy policy;
            if (!FetchPolicy(request, isCopy, policy)) return QUIB_RESULT_INVALID_PARAMETER;
            return isCopy ? CopyStep(request, item, target, policy) : MoveStep(request, item, target, policy);
        }
        return ReportInvalidMode(request, mode, "&quot;");
    });
}
