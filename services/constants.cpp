// The module constants: their values, and their construction when the library loads.
#include "services/constants.h"

using florrim::services::Constants;
using florrim::services::kTagNames;
using florrim::services::ModuleConstants;

namespace {

constexpr QUIBHashedName::Case kFold = QUIBHashedName::kFoldCase;

} // namespace

ModuleConstants::ModuleConstants()
    : moduleName("Florrim Module"), moduleVersion("2.1.4"), moduleAuthor("Lunebrook Software, Inc."),
      versionTrackerAddress("https://updates.lunebrook-software.example/florrim/latest"),
      tagNames{{kTagNames[0], kFold},
               {kTagNames[1], kFold},
               {kTagNames[2], kFold},
               {kTagNames[3], kFold},
               {kTagNames[4], kFold}},
      fileLocation("fileLocation", kFold), mode("mode", kFold), itemLocation("itemLocation", kFold),
      targetLocation("targetLocation", kFold), modeCreateFolder("createFolder", kFold),
      modeCreateFile("createFile", kFold), modeDelete("delete", kFold), modeRename("rename", kFold),
      modeMove("move", kFold), modeCopy("copy", kFold), info("info", kFold), units("units", kFold),
      infoSize("size", kFold), infoCreationDate("creationDate", kFold), infoCreationTime("creationTime", kFold),
      infoLastModifiedDate("lastModifiedDate", kFold), infoLastModifiedTime("lastModifiedTime", kFold),
      infoIsAFolder("IsAFolder", kFold), infoExists("Exists", kFold),
      dateTagTemplate("<quibDate value=\"|_value_|\"|_params_|>"),
      timeTagTemplate("<quibTime value=\"|_value_|\"|_params_|>"), verifyFileExistence("verifyFileExistence", kFold),
      appendCRLF("appendCRLF", kFold), modeAppend("append", kFold), modeWrite("write", kFold),
      folderLocation("folderLocation", kFold), delimiter("delimiter", kFold), quoteResult("quoteResult", kFold),
      filter("filter", kFold), resultVariableName("resultVariableName", kFold), pattern("pattern", kFold),
      sort("sort", kFold), order("order", kFold), details("details", kFold), recurse("recurse", kFold),
      output("output", kFold), nameConflict("nameConflict", kFold), yes("yes"), no("no"),
      thrownExceptionMessage("An unexpected error occurred due to a thrown exception."),
      thrownExceptionSuggestion("Contact the system administrator and report the problem.") {}

const ModuleConstants &florrim::services::Constants() {
    // Built on first use and destroyed when the library unloads; the first use
    // is forced below, during load, so every block comes from the own heap.
    static const ModuleConstants constants;
    return constants;
}

namespace {

// Runs while the library is being loaded, before any request can arrive.
const ModuleConstants &builtAtLoad = Constants();

} // namespace
