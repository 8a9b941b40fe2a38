// The quibListFolder tag: the names of a folder's entries, chosen by kind, extension and pattern, optionally sorted or
// of the whole tree, as one delimited line, their count and optionally their facts in page variables.
#include <algorithm>
#include <cstdint>
#include <cstring>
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
using florrim::filesystem::DateKind;
using florrim::filesystem::DateParts;
using florrim::filesystem::FolderEntry;
using florrim::filesystem::FolderListing;
using florrim::filesystem::kListingMaxDepth;
using florrim::filesystem::kListingMaxEntries;
using florrim::filesystem::ListFacts;
using florrim::filesystem::ListFolderEntries;
using florrim::filesystem::ListingOutcome;
using florrim::filesystem::LocalDateOf;
using florrim::services::Constants;
using florrim::services::GetChoiceParameter;
using florrim::services::GetFlagParameter;
using florrim::services::GetTextParameter;
using florrim::services::GetYesNoParameter;
using florrim::services::GuardTag;
using florrim::services::ModuleConstants;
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

enum class SortKey : uint32_t { Platform, Name, Size, Modified, Created, Kind };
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

// A folder's modification date is its creation date, as the file-info tag shows it.
uint64_t ModifiedTicks(const FolderEntry &entry) { return entry.IsFolder() ? entry.creationTime : entry.lastWriteTime; }

// What the sort looks at of one entry, side by side: comparing two records
// touches neither the entries nor their texts' headers, and most comparisons
// of names look no further than their first bytes. In the listing's order
// afterwards, the records give each name without going through its entry.
struct SortRecord {
    uint64_t key;        // the size, time or kind rank sorted by first; 0 when sorting by name
    uint64_t namePrefix; // the name's first bytes as CompareNames orders them (NamePrefix)
    const char *name;    // the relative name's bytes
    uint32_t length;
    uint32_t index; // of the entry in the listing
};

uint64_t SortKeyOf(const FolderEntry &entry, SortKey key) {
    switch (key) {
    case SortKey::Size: return entry.size;
    case SortKey::Modified: return ModifiedTicks(entry);
    case SortKey::Created: return entry.creationTime;
    case SortKey::Kind: return entry.IsFolder() ? 0 : 1;
    case SortKey::Platform:
    case SortKey::Name: break;
    }
    return 0;
}

int SignedOrder(unsigned char a, unsigned char b) {
    // Bytes order as signed 8-bit values, as texts compare: 0x80 to 0xFF come before 0x00 to 0x7F.
    return static_cast<signed char>(a) < static_cast<signed char>(b) ? -1 : 1;
}

// The names ignoring case, then by their bytes, as QUIBString::Compare orders
// them with and without kIgnoreCase, in one pass: names of one listing share
// long beginnings (the folders above them), which are passed a word at a time.
int CompareNames(const SortRecord &a, const SortRecord &b) {
    const uint32_t common = a.length < b.length ? a.length : b.length;
    const auto *x = reinterpret_cast<const unsigned char *>(a.name);
    const auto *y = reinterpret_cast<const unsigned char *>(b.name);
    uint32_t i = 0;
    for (; i + sizeof(uint64_t) <= common; i += sizeof(uint64_t)) {
        uint64_t wordX, wordY;
        std::memcpy(&wordX, x + i, sizeof wordX);
        std::memcpy(&wordY, y + i, sizeof wordY);
        if (wordX != wordY) break;
    }
    while (i < common && x[i] == y[i])
        ++i;
    // Bytes equal so far are equal ignoring case too; the first that differ decide the byte order.
    const int bytes = i < common ? SignedOrder(x[i], y[i]) : 0;
    for (uint32_t j = i; j < common; ++j) {
        const unsigned char foldedX = kUpperCaseTable[x[j]], foldedY = kUpperCaseTable[y[j]];
        if (foldedX != foldedY) return SignedOrder(foldedX, foldedY);
    }
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    return bytes;
}

// The first eight bytes of a name ignoring case, high byte first, each with
// its top bit flipped so that unsigned order is CompareNames' signed order,
// and 0 past the end: when two prefixes differ, the smaller name's is smaller.
uint64_t NamePrefix(const char *name, uint32_t length) {
    uint64_t prefix = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const unsigned char byte = i < length ? kUpperCaseTable[static_cast<unsigned char>(name[i])] ^ 0x80u : 0;
        prefix = (prefix << 8) | byte;
    }
    return prefix;
}

// The key first, then the names, so that every order is total and the same on every platform.
bool SortsBefore(const SortRecord &a, const SortRecord &b, bool descending) {
    int answer = a.key < b.key ? -1 : (b.key < a.key ? 1 : 0);
    if (answer == 0 && a.namePrefix != b.namePrefix) answer = a.namePrefix < b.namePrefix ? -1 : 1;
    if (answer == 0) answer = CompareNames(a, b);
    return descending ? answer > 0 : answer < 0;
}

// The records of the first count entries of listed, with what sorting by key compares.
void RecordListed(const FolderListing &listing, const QUIBArray<uint32_t> &listed, uint32_t count, SortKey key,
                  QUIBArray<SortRecord> &records) {
    records.SetCount(count);
    const bool sorted = key != SortKey::Platform;
    for (uint32_t i = 0; i < count; ++i) {
        const FolderEntry &entry = listing.At(listed.At(i));
        const char *name = listing.NameOf(entry);
        const uint32_t length = entry.nameLength;
        records.At(i) = {SortKeyOf(entry, key), sorted ? NamePrefix(name, length) : 0, name, length, listed.At(i)};
    }
}

// Puts the records in the order asked for.
void SortListed(QUIBArray<SortRecord> &records, uint32_t count, bool descending) {
    SortRecord *first = &records.At(0);
    // Folders are listed by name, so entries sorted by name often come in
    // order already (a tree too, unless a name sorts between a folder and its
    // own entries): a pass finds that out, and stops at the first pair out of order.
    const auto ascending = [](const SortRecord &a, const SortRecord &b) { return SortsBefore(a, b, false); };
    if (std::is_sorted(first, first + count, ascending)) {
        // Names are unique in a listing, so the reverse of the order is the descending order.
        if (descending) std::reverse(first, first + count);
    } else {
        std::sort(first, first + count,
                  [descending](const SortRecord &a, const SortRecord &b) { return SortsBefore(a, b, descending); });
    }
}

// How many entries ahead the loops over a sorted listing ask for the entry
// they will need: sorted by a fact, the entries are met in no order memory
// can guess.
constexpr uint32_t kPrefetchDistance = 8;

void PrefetchEntry(const FolderListing &entries, const QUIBArray<SortRecord> &records, uint32_t at, uint32_t count) {
    if (at >= count) return;
    __builtin_prefetch(&entries.At(records.At(at).index));
    __builtin_prefetch(records.At(at).name);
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
void AppendDateValue(QUIBString &text, uint64_t ticks) {
    const DateParts parts = LocalDateOf(ticks);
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

// The date values of the file times met so far, by the second: the files of
// one folder are often written within the same seconds, and each conversion
// asks for the time zone's rules at that moment.
class DateValues {
public:
    DateValues() { slots_.SetCount(kSlots); }

    void Append(QUIBString &text, uint64_t ticks) {
        // A zero time has no date, and times near the end of the range may fail
        // to convert within a second that converts: both are converted each time.
        if (ticks == 0 || ticks >= kLargestCached) return AppendDateValue(text, ticks);
        const uint64_t second = ticks / kTicksPerSecond;
        Slot &slot = slots_.At(static_cast<uint32_t>(second % kSlots));
        if (!slot.filled || slot.second != second) {
            QUIBString value;
            AppendDateValue(value, ticks);
            slot.value = std::move(value);
            slot.second = second;
            slot.filled = true;
        }
        text.Append(slot.value);
    }

private:
    static constexpr uint64_t kTicksPerSecond = 10000000;
    static constexpr uint64_t kLargestCached = uint64_t(1) << 62;
    static constexpr uint32_t kSlots = 256;
    struct Slot {
        bool filled = false;
        uint64_t second = 0;
        QUIBString value;
    };
    QUIBArray<Slot> slots_;
};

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

// The entries that filter and pattern choose, in the order asked for: their
// indexes in the listing's order, and records when they are sorted or their
// details are set (a plain listing needs none: the names come from the listing).
struct Chosen {
    uint32_t count = 0;
    QUIBArray<uint32_t> listed;
    bool recorded = false;
    QUIBArray<SortRecord> records;

    void NameAt(const FolderListing &listing, uint32_t i, const char *&name, uint32_t &length) const {
        if (recorded) {
            name = records.At(i).name;
            length = records.At(i).length;
        } else {
            const FolderEntry &entry = listing.At(listed.At(i));
            name = listing.NameOf(entry);
            length = entry.nameLength;
        }
    }
};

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

// The names of the chosen entries joined into one line, measured first so that it is built in one block
// however many names there are.
void JoinNames(const FolderListing &listing, const Chosen &chosen, const QUIBString &delimiter, bool quote,
               QUIBString &line) {
    const uint32_t count = chosen.count;
    const char *name = nullptr;
    uint32_t length = 0;
    uint64_t size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        chosen.NameAt(listing, i, name, length);
        size += static_cast<uint64_t>(length) + (quote ? 2u : 0u);
        if (i > 0) size += delimiter.Length();
    }
    // A line a text cannot hold is treated like memory running out.
    if (size >= All) throw QUIBObject::MemoryAllocationFailure();
    line.Reserve(static_cast<uint32_t>(size));
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) line.Append(delimiter);
        if (quote) line.Append('"');
        if (chosen.recorded && i + kPrefetchDistance < count) {
            __builtin_prefetch(chosen.records.At(i + kPrefetchDistance).name);
        }
        chosen.NameAt(listing, i, name, length);
        line.Append(name, length);
        if (quote) line.Append('"');
    }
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
