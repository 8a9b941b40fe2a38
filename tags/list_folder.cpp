// The quibListFolder tag: the names of a folder's entries, chosen by kind and extension, as one delimited line, and their count in a page variable.
#include <cstdint>
#include <utility>

#include "filesystem/folder_specification.h"
#include "filesystem/item.h"
#include "foundation/array.h"
#include "foundation/delimited_text.h"
#include "foundation/string.h"
#include "module/constants.h"
#include "module/guard.h"
#include "module/host_operations.h"
#include "module/parameters.h"
#include "module/tag_handlers.h"
#include "platform/win32api.h"

namespace {

// Ends every extension in the list text; a byte no page author types.
constexpr char kExtensionEnd = '\x01';

bool SameWord(const QUIBString &value, const char *word) {
    return value.Compare(word, kIgnoreCase) == QUIBCompareResult::Equal;
}

struct Selection {
    bool files = false;
    bool folders = false;
    QUIBString extensions; // each followed by kExtensionEnd
};

// Every occurrence of filter, in order: a kind word, an extension pattern
// "*.ext" (kept literally from the dot on), or a value that is ignored.
Selection FetchSelection(const QUIBRequest &request) {
    Selection selection;
    QUIBString value;
    for (uint32_t occurrence = 0;
         occurrence != All && GetTextParameter(request, Constants().filter, occurrence, value, QUIBString());
         ++occurrence) {
        if (SameWord(value, "files")) {
            selection.files = true;
        } else if (SameWord(value, "folders")) {
            selection.folders = true;
        } else if (value.StartsWith("*.")) {
            selection.extensions.Append(value.Substring(1));
            selection.extensions.Append(kExtensionEnd);
        }
    }
    if (!selection.files && !selection.folders) {
        selection.files = true;
        selection.folders = true;
    }
    return selection;
}

bool HasWantedExtension(const QUIBString &name, const QUIBDelimitedText &extensions) {
    const uint32_t count = extensions.FieldCount();
    if (count == 0) return true;
    for (uint32_t i = 0; i < count; ++i) {
        // The empty field after the last end byte never matches: an empty suffix matches nothing.
        if (name.EndsWith(extensions.Field(i), kIgnoreCase)) return true;
    }
    return false;
}

// The kind and the hidden attribute come with the listing itself, so no entry
// is looked up again by its path.
bool HasWantedKind(const WIN32_FIND_DATAA &entry, void *context) {
    const Selection &selection = *static_cast<const Selection *>(context);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) return false;
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return isFolder ? selection.folders : selection.files;
}

} // namespace

uint32_t HandleListFolder(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const QUIBModuleConstants &constants = Constants();

        QUIBString mode;
        GetTextParameter(request, constants.mode, 0, mode, QUIBString("names"));
        bool quote = false;
        if (SameWord(mode, "names")) GetFlagParameter(request, constants.quoteResult, 0, quote, false);

        const Selection selection = FetchSelection(request);

        QUIBString delimiter;
        GetTextParameter(request, constants.delimiter, 0, delimiter, QUIBString(","));
        DecodeEscapes(delimiter, false);
        // A lone double quote would make quoted names unreadable.
        if (delimiter.Length() == 1 && delimiter.CharAt(0) == '"') delimiter = ",";

        QUIBString location;
        GetTextParameter(request, constants.folderLocation, 0, location, QUIBString());
        if (!HostResolveLocation(request, location)) return QUIB_RESULT_NOT_AUTHORISED;

        if (!QUIBFileSystemItem(location).IsAFolder()) return QUIB_RESULT_OK;
        QUIBArray<QUIBFileSystemItem> items;
        Selection wanted = selection;
        QUIBFolderSpecification(location).List(items, HasWantedKind, &wanted);

        // First pass: choose the names and measure the line, so that it is
        // built in one block however many names there are.
        const QUIBDelimitedText extensions(selection.extensions, QUIBString(kExtensionEnd));
        const uint32_t itemCount = items.Count();
        QUIBArray<QUIBString> names;
        names.SetCount(itemCount);
        uint32_t count = 0;
        uint64_t size = 0;
        for (uint32_t i = 0; i < itemCount; ++i) {
            QUIBString name = items.At(i).Name();
            if (!HasWantedExtension(name, extensions)) continue;
            size += static_cast<uint64_t>(name.Length()) + (quote ? 2u : 0u);
            if (count > 0) size += delimiter.Length();
            names.At(count++) = std::move(name);
        }
        // A line a text cannot hold is treated like memory running out.
        if (size >= All) throw QUIBObject::MemoryAllocationFailure();

        QUIBString line;
        line.Reserve(static_cast<uint32_t>(size));
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) line.Append(delimiter);
            if (quote) line.Append('"');
            line.Append(names.At(i));
            if (quote) line.Append('"');
        }
        output = std::move(line);

        QUIBString variable;
        GetTextParameter(request, constants.resultVariableName, 0, variable, QUIBString("listFolderResult"));
        variable.Append("_length");
        HostSetPageVariable(request, variable, NumberToText(count));
        return QUIB_RESULT_OK;
    });
}
