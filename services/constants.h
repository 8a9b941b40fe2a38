// The module's constant texts and hashed names, built once when the library loads.
//
// Everything here is made from the module's own heap while the library is
// being loaded (before the host's first request can install its memory
// functions) and released when it is unloaded. Nothing changes it in between,
// so any thread may read it at any time without a lock. Copying one of these
// texts into a request's own QUIBString shares the constant's storage (its
// reference count is atomic); changing the copy makes a private copy first.
//
// Use:  const ModuleConstants &constants = Constants();
//       GetTextParameter(request, constants.fileLocation, 0, location, QUIBString());
//       if (mode == constants.modeDelete) ...
//
// Parameter names carry the parameter's own name (fileLocation, mode). The
// keywords a parameter accepts carry that parameter's name as a prefix
// (modeDelete, infoSize), because several are C++ keywords or clash with
// parameter names. Every hashed name is built with QUIBHashedName::kFoldCase,
// so it equals a value the page author wrote in any letter case; its Text() is
// the exact text below, which is what the host is asked for.
#ifndef FLORRIM_SERVICES_CONSTANTS_H
#define FLORRIM_SERVICES_CONSTANTS_H

#include <cstddef>

#include "foundation/hashed_name.h"
#include "foundation/string.h"

namespace florrim::services {

// The five tags' names in the one order everything uses: registration,
// dispatch and the preferences form walk the tag table (module/tag_table.cpp),
// whose entries take their names from here by the same index.
constexpr std::size_t kTagCount = 5;
constexpr const char *kTagNames[kTagCount] = {
    "quibGetFileInfo", "quibIncludeFile", "quibModifyFile", "quibModifyFileSystem", "quibListFolder",
};

struct ModuleConstants {
    ModuleConstants();

    // Registered with the host at initialisation.
    QUIBString moduleName;            // "Florrim Module"
    QUIBString moduleVersion;         // "2.1.4"
    QUIBString moduleAuthor;          // "Lunebrook Software, Inc."
    QUIBString versionTrackerAddress; // where the maker publishes new versions

    // The five tag names, hashed, in tag-table order (tagNames[i] names kTagTable[i]).
    QUIBHashedName tagNames[kTagCount];

    // Parameters shared by several tags.
    QUIBHashedName fileLocation; // quibGetFileInfo, quibIncludeFile, quibModifyFile
    QUIBHashedName mode;         // quibModifyFileSystem, quibModifyFile, quibListFolder

    // quibModifyFileSystem: parameters, and the values of its mode parameter.
    QUIBHashedName itemLocation;
    QUIBHashedName targetLocation;
    QUIBHashedName modeCreateFolder; // "createFolder"
    QUIBHashedName modeCreateFile;   // "createFile"
    QUIBHashedName modeDelete;       // "delete"
    QUIBHashedName modeRename;       // "rename"
    QUIBHashedName modeMove;         // "move"
    QUIBHashedName modeCopy;         // "copy"

    // quibGetFileInfo: parameters, and the values of its info parameter.
    QUIBHashedName info;
    QUIBHashedName units;
    QUIBHashedName infoSize;             // "size"
    QUIBHashedName infoCreationDate;     // "creationDate"
    QUIBHashedName infoCreationTime;     // "creationTime"
    QUIBHashedName infoLastModifiedDate; // "lastModifiedDate"
    QUIBHashedName infoLastModifiedTime; // "lastModifiedTime"
    QUIBHashedName infoIsAFolder;        // "IsAFolder"
    QUIBHashedName infoExists;           // "Exists"

    // The host tags quibGetFileInfo writes for dates and times; |_value_| and
    // |_params_| are the places to fill.
    QUIBString dateTagTemplate; // <quibDate value="|_value_|"|_params_|>
    QUIBString timeTagTemplate; // <quibTime value="|_value_|"|_params_|>

    // quibIncludeFile.
    QUIBHashedName verifyFileExistence;

    // quibModifyFile: parameter, and the values of its mode parameter.
    QUIBHashedName appendCRLF;
    QUIBHashedName modeAppend; // "append"
    QUIBHashedName modeWrite;  // "write"

    // quibListFolder.
    QUIBHashedName folderLocation;
    QUIBHashedName delimiter;
    QUIBHashedName quoteResult;
    QUIBHashedName filter;
    QUIBHashedName resultVariableName;
    // quibListFolder's opt-in parameters; a tag without them lists as before.
    QUIBHashedName pattern;
    QUIBHashedName sort;
    QUIBHashedName order;
    QUIBHashedName details;
    QUIBHashedName recurse; // also quibModifyFileSystem's copy of a folder
    QUIBHashedName output;  // "none" keeps the line of names out of the page

    // quibModifyFileSystem's opt-in policy for a copy or move onto an existing item.
    QUIBHashedName nameConflict;

    // Texts of the module's own use: the region preference values and the
    // fixed thrown-exception report, which must be sendable without allocating.
    QUIBString yes; // "yes"
    QUIBString no;  // "no"
    QUIBString thrownExceptionMessage;
    QUIBString thrownExceptionSuggestion;
};

// The one instance. Built during library load; valid until the library unloads.
const ModuleConstants &Constants();

} // namespace florrim::services

#endif
