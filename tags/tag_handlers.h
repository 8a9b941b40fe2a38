// The five tag handlers, one per tag, each defined beside the tag it runs.
//
// Each has the handler shape the module's tag table calls (florrim::module::TagHandler). Write one as
//     uint32_t HandleIncludeFile(const QUIBRequest &request, QUIBString &output) {
//         return GuardTag(request, [&]() -> uint32_t { ...; return 0; });
//     }
// so that every exception becomes the thrown-exception report and QUnk.
#ifndef FLORRIM_TAGS_TAG_HANDLERS_H
#define FLORRIM_TAGS_TAG_HANDLERS_H

#include <cstdint>

#include <florrim/abi.h>

class QUIBString;

uint32_t HandleGetFileInfo(const QUIBRequest &request, QUIBString &output);      // tags/get_file_info.cpp
uint32_t HandleIncludeFile(const QUIBRequest &request, QUIBString &output);      // tags/include_file.cpp
uint32_t HandleModifyFile(const QUIBRequest &request, QUIBString &output);       // tags/modify_file.cpp
uint32_t HandleModifyFileSystem(const QUIBRequest &request, QUIBString &output); // tags/modify_file_system.cpp
uint32_t HandleListFolder(const QUIBRequest &request, QUIBString &output);       // tags/list_folder.cpp

#endif
