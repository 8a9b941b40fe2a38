// The quibListFolder tag: the names of a folder's entries, chosen by kind, extension and pattern, optionally sorted or
// of the whole tree, as one delimited line, their count and optionally their facts in page variables.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "filesystem/folder_listing.h"
#include "filesystem/item.h"
#include "foundation/array.h"
#include "foundation/date_time.h"
#include "foundation/delimited_text.h"
#include "foundation/string.h"
#include "services/choice_parameters.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "tags/tag_handlers.h"

using florrim::All;
using florrim::DecodeEscapes;
using florrim::kIgnoreCase;
using florrim::kUpperCaseTable;
using florrim::NumberToText;
using florrim::filesystem::kListingMaxDepth;
using florrim::filesystem::kListingMaxEntries;
using florrim::filesystem::ListFolderEntries;
using florrim::services::Constants;
using florrim::services::GetChoiceParameter;
using florrim::services::GetFlagParameter;
using florrim::services::GetTextParameter;
using florrim::services::GetYesNoParameter;
using florrim::services::GuardTag;
using florrim::services::ReportInvalidValue;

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

// Wanted by filter: the kind (the enumeration's own attributes), then the extension.
// The relative name ends as the entry's own name does, so the extension is looked for there.
bool IsSelected(const QUIBFolderEntry &entry, const Selection &selection, const QUIBDelimitedText &extensions) {
    const bool wantedKind = entry.IsFolder() ? selection.folders : selection.files;
    return wantedKind && HasWantedExtension(entry.relativeName, extensions);
}

unsigned char Folded(char c) { return kUpperCaseTable[static_cast<unsigned char>(c)]; }

// * matches any run of bytes, ? any one byte, every other byte itself
// ignoring ASCII case. Backtracks only to the last star, so a match costs at
// most the product of the two lengths.
bool MatchesWildcard(const char *name, uint32_t nameLength, const QUIBString &pattern) {
    const uint32_t patternLength = pattern.Length();
    uint32_t n = 0, p = 0, starAt = All, starName = 0;
    while (n < nameLength) {
        if (p < patternLength && pattern.CharAt(p) == '*') {
            starAt = p++;
            starName = n;
        } else if (p < patternLength && (pattern.CharAt(p) == '?' || Folded(pattern.CharAt(p)) == Folded(name[n]))) {
            ++n;
            ++p;
        } else if (starAt != All) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern.CharAt(p) == '*')
        ++p;
    return p == patternLength;
}

enum class SortKey : uint32_t { Platform, Name, Size, Modified, Created, Kind };
const char *const kSortWords[] = {"name", "size", "modified", "created", "kind"};
const char *const kOrderWords[] = {"ascending", "descending"};

// The parameters added to the tag; with none given it lists as it always has.
struct Options {
    SortKey sort = SortKey::Platform;
    bool descending = false;
    bool details = false;
    bool recurse = false;
    QUIBArray<QUIBString> patterns; // every occurrence of pattern, in order
};

// False after an invalid value has been reported.
bool FetchOptions(const QUIBRequest &request, Options &options) {
    const QUIBModuleConstants &constants = Constants();
    QUIBString value;
    for (uint32_t occurrence = 0;
         occurrence != All && GetTextParameter(request, constants.pattern, occurrence, value, QUIBString());
         ++occurrence) {
        // An empty pattern could match only an empty name, which no entry has.
        if (value.IsEmpty()) {
            ReportInvalidValue(request, constants.pattern, value);
            return false;
        }
        options.patterns.SetCount(options.patterns.Count() + 1);
        options.patterns.At(options.patterns.Count() - 1) = value;
    }
    uint32_t sort = 0;
    if (!GetChoiceParameter(request, constants.sort, kSortWords, 5, sort, All)) return false;
    uint32_t order = 0;
    if (!GetChoiceParameter(request, constants.order, kOrderWords, 2, order, All)) return false;
    if (sort != All) {
        options.sort = static_cast<SortKey>(sort + 1);
    } else if (order != All) {
        options.sort = SortKey::Name; // an order alone orders the names
    }
    options.descending = order == 1;
    return GetYesNoParameter(request, constants.details, options.details, false) &&
           GetYesNoParameter(request, constants.recurse, options.recurse, false);
}

// Patterns look at the entry's own name, not the path above it.
bool MatchesAPattern(const QUIBFolderEntry &entry, const QUIBArray<QUIBString> &patterns) {
    if (patterns.Count() == 0) return true;
    const char *name = entry.relativeName.CText() + entry.nameStart;
    const uint32_t length = entry.relativeName.Length() - entry.nameStart;
    for (uint32_t i = 0; i < patterns.Count(); ++i) {
        if (MatchesWildcard(name, length, patterns.At(i))) return true;
    }
    return false;
}

template <typename T> int Compared(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A folder's modification date is its creation date, as the file-info tag shows it.
uint64_t ModifiedTicks(const QUIBFolderEntry &entry) {
    return entry.IsFolder() ? entry.creationTime : entry.lastWriteTime;
}

// The key first, then the name ignoring case, then the bytes of the name, so
// that every order is total and the same on every platform.
int CompareEntries(const QUIBFolderEntry &a, const QUIBFolderEntry &b, SortKey key) {
    int answer = 0;
    switch (key) {
    case SortKey::Size: answer = Compared(a.size, b.size); break;
    case SortKey::Modified: answer = Compared(ModifiedTicks(a), ModifiedTicks(b)); break;
    case SortKey::Created: answer = Compared(a.creationTime, b.creationTime); break;
    case SortKey::Kind: answer = Compared(a.IsFolder() ? 0 : 1, b.IsFolder() ? 0 : 1); break;
    case SortKey::Platform:
    case SortKey::Name: break;
    }
    if (answer != 0) return answer;
    for (QUIBTextOptions options : {kIgnoreCase, QUIBTextOptions::None}) {
        const QUIBCompareResult names = a.relativeName.Compare(b.relativeName, options);
        if (names != QUIBCompareResult::Equal) return names == QUIBCompareResult::Less ? -1 : 1;
    }
    return 0;
}

// Writes value in decimal, with at least minDigits digits, at the end of digits; answers where it begins.
char *Decimal(char *end, uint64_t value, uint32_t minDigits = 1) {
    char *at = end;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (static_cast<uint32_t>(end - at) < minDigits)
        *--at = '0';
    return at;
}

void AppendDecimal(QUIBString &text, uint64_t value) {
    char digits[20];
    char *const end = digits + sizeof digits;
    const char *begin = Decimal(end, value);
    text.Append(begin, static_cast<uint32_t>(end - begin));
}

// The 14 digits quibDate and quibTime take, as QUIBDateTime::AsText writes them.
void AppendDateValue(QUIBString &text, const QUIBFolderEntry &entry, QUIBDateKind kind) {
    const QUIBDateParts parts = entry.Date(kind);
    const QUIBDateTime when(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    when.GetDate(year, month, day);
    when.GetTime(hour, minute, second);
    char digits[24];
    char *const end = digits + sizeof digits;
    char *at = end;
    for (uint8_t number : {second, minute, hour, day, month})
        at = Decimal(at, number, 2);
    at = Decimal(at, year, 4);
    text.Append(at, static_cast<uint32_t>(end - at));
}

// <variable>_N_name, _N_kind, _N_size, _N_modified, _N_created for N = 1 .. the count.
// One name and one value text are reused throughout: five variables per entry
// would otherwise cost ten allocations each.
void SetDetails(const QUIBRequest &request, const QUIBString &variable, const QUIBArray<QUIBFolderEntry> &entries,
                const QUIBArray<uint32_t> &listed, uint32_t count) {
    const QUIBString file("file"), folder("folder");
    QUIBString name;
    name.Reserve(variable.Length() + 24);
    name.Append(variable);
    name.Append('_');
    const uint32_t prefixLength = name.Length();
    QUIBString value;
    value.Reserve(24);
    for (uint32_t n = 0; n < count; ++n) {
        const QUIBFolderEntry &entry = entries.At(listed.At(n));
        name.SetLength(prefixLength);
        AppendDecimal(name, n + 1);
        const uint32_t baseLength = name.Length();
        const auto set = [&](const char *fact, const QUIBString &text) {
            name.SetLength(baseLength);
            name.Append(fact);
            HostSetPageVariable(request, name, text);
        };
        set("_name", entry.relativeName);
        set("_kind", entry.IsFolder() ? folder : file);
        value.SetLength(0);
        AppendDecimal(value, entry.size);
        set("_size", value);
        value.SetLength(0);
        AppendDateValue(value, entry, QUIBDateKind::LastWrite);
        set("_modified", value);
        value.SetLength(0);
        AppendDateValue(value, entry, QUIBDateKind::Creation);
        set("_created", value);
    }
}

uint32_t ReportLimit(const QUIBRequest &request, QUIBListingOutcome outcome) {
    QUIBString message = "The folder could not be listed because its tree ";
    if (outcome == QUIBListingOutcome::TooDeep) {
        message.Append("is more than ");
        message.Append(NumberToText(kListingMaxDepth));
        message.Append(" folders deep.");
    } else {
        message.Append("holds more than ");
        message.Append(NumberToText(kListingMaxEntries));
        message.Append(" entries.");
    }
    QUIBString suggestion = "List a folder further down the tree, or leave out the &quot;";
    suggestion.Append(Constants().recurse.Text());
    suggestion.Append("&quot; parameter.");
    HostSetErrorInfo(request, message, suggestion);
    return QUIB_RESULT_GENERAL_FAILURE;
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

        Options options;
        if (!FetchOptions(request, options)) return QUIB_RESULT_INVALID_PARAMETER;

        QUIBString location;
        GetTextParameter(request, constants.folderLocation, 0, location, QUIBString());
        if (!HostResolveLocation(request, location)) return QUIB_RESULT_NOT_AUTHORISED;

        const QUIBFileSystemItem folder(location);
        if (!folder.IsAFolder()) return QUIB_RESULT_OK;
        QUIBArray<QUIBFolderEntry> entries;
        // Sorting by name or kind and choosing by kind, extension and pattern
        // need no more than names and kinds; sizes and times only for their
        // own sorts and the details.
        const bool namesAndKinds = !options.details && (options.sort == SortKey::Platform ||
                                                        options.sort == SortKey::Name || options.sort == SortKey::Kind);
        const QUIBListingOutcome outcome =
            ListFolderEntries(folder.ContainerPath(), options.recurse, entries, kListingMaxEntries,
                              namesAndKinds ? QUIBListFacts::NamesAndKinds : QUIBListFacts::All);
        if (outcome != QUIBListingOutcome::Complete) return ReportLimit(request, outcome);

        // Choose the entries, sort them once, and measure the line, so that it
        // is built in one block however many names there are.
        const QUIBDelimitedText extensions(selection.extensions, QUIBString(kExtensionEnd));
        const uint32_t entryCount = entries.Count();
        QUIBArray<uint32_t> listed;
        listed.SetCount(entryCount);
        uint32_t count = 0;
        for (uint32_t i = 0; i < entryCount; ++i) {
            const QUIBFolderEntry &entry = entries.At(i);
            if (!IsSelected(entry, selection, extensions)) continue;
            if (!MatchesAPattern(entry, options.patterns)) continue;
            listed.At(count++) = i;
        }
        if (options.sort != SortKey::Platform && count > 1) {
            const SortKey key = options.sort;
            const bool descending = options.descending;
            uint32_t *first = &listed.At(0);
            std::sort(first, first + count, [&entries, key, descending](uint32_t a, uint32_t b) {
                const int answer = CompareEntries(entries.At(a), entries.At(b), key);
                return descending ? answer > 0 : answer < 0;
            });
        }
        uint64_t size = 0;
        for (uint32_t i = 0; i < count; ++i) {
            size += static_cast<uint64_t>(entries.At(listed.At(i)).relativeName.Length()) + (quote ? 2u : 0u);
            if (i > 0) size += delimiter.Length();
        }
        // A line a text cannot hold is treated like memory running out.
        if (size >= All) throw QUIBObject::MemoryAllocationFailure();

        QUIBString line;
        line.Reserve(static_cast<uint32_t>(size));
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) line.Append(delimiter);
            if (quote) line.Append('"');
            line.Append(entries.At(listed.At(i)).relativeName);
            if (quote) line.Append('"');
        }

        QUIBString variable;
        GetTextParameter(request, constants.resultVariableName, 0, variable, QUIBString("listFolderResult"));
        QUIBString lengthVariable = variable;
        lengthVariable.Append("_length");
        HostSetPageVariable(request, lengthVariable, NumberToText(count));
        if (options.details) SetDetails(request, variable, entries, listed, count);
        output = std::move(line);
        return QUIB_RESULT_OK;
    });
}
