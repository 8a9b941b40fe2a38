// The quibListFolder tag: the names of a folder's entries, chosen by kind, extension and pattern, optionally sorted or
// of the whole tree, as one delimited line, their count and optionally their facts in page variables.
#include <cstdint>
#include <utility>

#include "filesystem/file_time_text.h"
#include "filesystem/folder_listing.h"
#include "filesystem/item.h"
#include "foundation/array.h"
#include "foundation/decimal_text.h"
#include "foundation/delimited_text.h"
#include "foundation/string.h"
#include "services/choice_parameters.h"
#include "services/constants.h"
#include "services/guard.h"
#include "services/host_operations.h"
#include "services/parameters.h"
#include "tags/listing_names.h"
#include "tags/listing_order.h"
#include "tags/tag_handlers.h"

using florrim::All;
using florrim::AppendDecimal;
using florrim::DecodeEscapes;
using florrim::kIgnoreCase;
using florrim::kUpperCaseTable;
using florrim::NumberToText;
using florrim::filesystem::DateKind;
using florrim::filesystem::DateValues;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::FolderListing;
using florrim::filesystem::kListingMaxDepth;
using florrim::filesystem::kListingMaxEntries;
using florrim::filesystem::ListFacts;
using florrim::filesystem::ListFolderEntries;
using florrim::filesystem::ListingOutcome;
using florrim::services::Constants;
using florrim::services::GetChoiceParameter;
using florrim::services::GetFlagParameter;
using florrim::services::GetTextParameter;
using florrim::services::GetYesNoParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;
using florrim::services::ReportInvalidValue;
using florrim::tags::Chosen;
using florrim::tags::JoinNames;
using florrim::tags::kPrefetchDistance;
using florrim::tags::RecordListed;
using florrim::tags::SortKey;
using florrim::tags::SortListed;
using florrim::tags::SortRecord;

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

unsigned char Folded(char c) { return kUpperCaseTable[static_cast<unsigned char>(c)]; }

// As QUIBString::EndsWith with kIgnoreCase: an empty suffix matches nothing.
bool EndsWithIgnoringCase(const char *name, uint32_t length, const QUIBString &suffix) {
    const uint32_t count = suffix.Length();
    if (count == 0 || count > length) return false;
    const char *tail = name + (length - count);
    for (uint32_t i = 0; i < count; ++i) {
        if (Folded(tail[i]) != Folded(suffix.CharAt(i))) return false;
    }
    return true;
}

bool HasWantedExtension(const char *name, uint32_t length, const QUIBDelimitedText &extensions) {
    const uint32_t count = extensions.FieldCount();
    if (count == 0) return true;
    for (uint32_t i = 0; i < count; ++i) {
        // The empty field after the last end byte never matches: an empty suffix matches nothing.
        if (EndsWithIgnoringCase(name, length, extensions.Field(i))) return true;
    }
    return false;
}

// Wanted by filter: the kind (the enumeration's own attributes), then the extension.
// The relative name ends as the entry's own name does, so the extension is looked for there.
bool IsSelected(const FolderListing &listing, const FolderEntry &entry, const Selection &selection,
                const QUIBDelimitedText &extensions) {
    const bool wantedKind = entry.IsFolder() ? selection.folders : selection.files;
    return wantedKind && HasWantedExtension(listing.NameOf(entry), entry.nameLength, extensions);
}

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

const char *const kSortWords[] = {"name", "size", "modified", "created", "kind"};
const char *const kOrderWords[] = {"ascending", "descending"};
const char *const kOutputWords[] = {"names", "none"};

// The parameters added to the tag; with none given it lists as it always has.
struct Options {
    SortKey sort = SortKey::Platform;
    bool descending = false;
    bool details = false;
    bool recurse = false;
    bool writeLine = true;          // output="none" keeps the line of names out of the page
    QUIBArray<QUIBString> patterns; // every occurrence of pattern, in order
};

// False after an invalid value has been reported.
bool FetchOptions(const QUIBRequest &request, Options &options) {
    const ModuleConstants &constants = Constants();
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
    uint32_t output = 0;
    if (!GetChoiceParameter(request, constants.output, kOutputWords, 2, output, 0)) return false;
    options.writeLine = output == 0;
    return GetYesNoParameter(request, constants.details, options.details, false) &&
           GetYesNoParameter(request, constants.recurse, options.recurse, false);
}

// Patterns look at the entry's own name, not the path above it.
bool MatchesAPattern(const FolderListing &listing, const FolderEntry &entry, const QUIBArray<QUIBString> &patterns) {
    if (patterns.Count() == 0) return true;
    const char *name = listing.NameOf(entry) + entry.nameStart;
    const uint32_t length = entry.nameLength - entry.nameStart;
    for (uint32_t i = 0; i < patterns.Count(); ++i) {
        if (MatchesWildcard(name, length, patterns.At(i))) return true;
    }
    return false;
}

void PrefetchEntry(const FolderListing &entries, const QUIBArray<SortRecord> &records, uint32_t at, uint32_t count) {
    if (at >= count) return;
    __builtin_prefetch(&entries.At(records.At(at).index));
    __builtin_prefetch(records.At(at).name);
}

// <variable>_N_name, _N_kind, _N_size, _N_modified, _N_created for N = 1 .. the count.
// One name and one value text are reused throughout: five variables per entry
// would otherwise cost ten allocations each. The entry's name is copied into
// the value text from its record, which spares a look at its text's storage.
void SetDetails(const QUIBRequest &request, const QUIBString &variable, const FolderListing &entries,
                const QUIBArray<SortRecord> &records, uint32_t count) {
    const QUIBString file("file"), folder("folder");
    QUIBString name;
    name.Reserve(variable.Length() + 24);
    name.Append(variable);
    name.Append('_');
    const uint32_t prefixLength = name.Length();
    QUIBString value;
    value.Reserve(24);
    DateValues dates;
    for (uint32_t n = 0; n < count; ++n) {
        PrefetchEntry(entries, records, n + kPrefetchDistance, count);
        const SortRecord &record = records.At(n);
        const FolderEntry &entry = entries.At(record.index);
        name.SetLength(prefixLength);
        AppendDecimal(name, n + 1);
        const uint32_t baseLength = name.Length();
        const auto set = [&](const char *fact, const QUIBString &text) {
            name.SetLength(baseLength);
            name.Append(fact);
            HostSetPageVariable(request, name, text);
        };
        value.SetLength(0);
        value.Append(record.name, record.length);
        set("_name", value);
        set("_kind", entry.IsFolder() ? folder : file);
        value.SetLength(0);
        AppendDecimal(value, entry.size);
        set("_size", value);
        value.SetLength(0);
        dates.Append(value, entry.TimeOf(DateKind::LastWrite));
        set("_modified", value);
        value.SetLength(0);
        dates.Append(value, entry.TimeOf(DateKind::Creation));
        set("_created", value);
    }
}

uint32_t ReportLimit(const QUIBRequest &request, ListingOutcome outcome) {
    QUIBString message = "The folder could not be listed because its tree ";
    if (outcome == ListingOutcome::TooDeep) {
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

void ChooseEntries(const FolderListing &listing, const Selection &selection, const Options &options, Chosen &chosen) {
    const QUIBDelimitedText extensions(selection.extensions, QUIBString(kExtensionEnd));
    const uint32_t entryCount = listing.Count();
    chosen.listed.SetCount(entryCount);
    uint32_t count = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const FolderEntry &entry = listing.At(i);
        if (!IsSelected(listing, entry, selection, extensions)) continue;
        if (!MatchesAPattern(listing, entry, options.patterns)) continue;
        chosen.listed.At(count++) = i;
    }
    chosen.count = count;
    chosen.recorded = options.sort != SortKey::Platform || options.details;
    if (!chosen.recorded) return;
    RecordListed(listing, chosen.listed, count, options.sort, chosen.records);
    if (options.sort != SortKey::Platform && count > 1) SortListed(chosen.records, count, options.descending);
}

} // namespace

uint32_t HandleListFolder(const QUIBRequest &request, QUIBString &output) {
    return GuardTag(request, [&]() -> uint32_t {
        const ModuleConstants &constants = Constants();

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
        FolderListing entries;
        // Sorting by name or kind and choosing by kind, extension and pattern
        // need no more than names and kinds; sizes and times only for their
        // own sorts and the details.
        const bool namesAndKinds = !options.details && (options.sort == SortKey::Platform ||
                                                        options.sort == SortKey::Name || options.sort == SortKey::Kind);
        const ListingOutcome outcome =
            ListFolderEntries(folder.ContainerPath(), options.recurse, entries, kListingMaxEntries,
                              namesAndKinds ? ListFacts::NamesAndKinds : ListFacts::All);
        if (outcome != ListingOutcome::Complete) return ReportLimit(request, outcome);

        Chosen chosen;
        ChooseEntries(entries, selection, options, chosen);
        const uint32_t count = chosen.count;
        QUIBString line;
        if (options.writeLine) JoinNames(entries, chosen, delimiter, quote, line);

        QUIBString variable;
        GetTextParameter(request, constants.resultVariableName, 0, variable, QUIBString("listFolderResult"));
        QUIBString lengthVariable = variable;
        lengthVariable.Append("_length");
        HostSetPageVariable(request, lengthVariable, NumberToText(count));
        if (options.details) SetDetails(request, variable, entries, chosen.records, count);
        output = std::move(line);
        return QUIB_RESULT_OK;
    });
}
