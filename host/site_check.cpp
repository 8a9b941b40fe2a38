// The site check: pages found and read, a dry runner in place of the module, and the findings written.
#include "host/site_check.h"

#include "host/host_tags.h"
#include "host/loaded_module.h"
#include "host/markup.h"
#include "host/native_path.h"
#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/os_library.h"
#include "host/page_checks.h"
#include "host/page_include.h"
#include "host/page_processor.h"
#include "host/page_runner.h"
#include "host/preference_store.h"
#include "host/site_resolver.h"
#include "host/substitution.h"
#include "host/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace florrim::host {

namespace {

namespace fs = std::filesystem;

// What every page variable holds in a dry run. It is a date and time as
// quibDate reads one and a single name as a visitor's value must be, so the
// host's tags accept it; a module tag's attribute holding it was built from
// a variable and is not judged.
constexpr std::string_view kUnknownValue = "19991231235959";

bool HoldsUnknown(const std::string &value) { return value.find(kUnknownValue) != std::string::npos; }

// A loop's count as written, with each {...} in it standing for any text
// ("posts_{i}_length" stands for posts_2_length): its literal pieces in order.
using CountPattern = std::vector<std::string>;

CountPattern CountPatternOf(const std::string &count) {
    CountPattern pieces(1);
    int depth = 0;
    for (const char c : count) {
        if (c == '{') {
            if (depth++ == 0 && !pieces.back().empty()) pieces.emplace_back();
        } else if (c == '}' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            pieces.back() += c;
        }
    }
    if (pieces.back().empty()) pieces.pop_back();
    return pieces;
}

bool MatchesCountPattern(const CountPattern &pattern, const std::string &name, const std::string &count) {
    if (count.find('{') == std::string::npos) return name == count;
    size_t at = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t found = name.find(pattern[i], at);
        if (found == std::string::npos) return false;
        // The first piece starts the name unless a substitution comes before it; the last ends it likewise.
        if (i == 0 && count[0] != '{' && found != 0) return false;
        at = found + pattern[i].size();
    }
    return count.back() == '}' || at == name.size();
}

// The counts of the page's quibLoop tags that name page variables. Those
// variables are answered 1 rather than the placeholder, so each loop's body
// is judged once. A count that is nothing but a substitution says nothing of
// the name and is left out.
std::vector<std::string> LoopCounts(std::string_view page) {
    std::vector<std::string> counts;
    for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        const HostTag *host = FindHostTag(TagNameAt(page, at), TagPlace::Page);
        if (host == nullptr || host->handler != HostTagHandler::Loop) continue;
        std::optional<ParsedTag> tag = ParseTagAt(page, at);
        if (!tag || tag->closing) continue;
        const std::string *count = FindAttribute(tag->attributes, "count");
        if (count != nullptr && !IsWholeNumber(*count) && !CountPatternOf(*count).empty()) counts.push_back(*count);
    }
    return counts;
}

enum class ItemKind { Missing, File, Folder };

ItemKind KindOnDisk(const std::string &nativePath) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(nativePath), error);
    if (error || !fs::exists(status)) return ItemKind::Missing;
    return fs::is_directory(status) ? ItemKind::Folder : ItemKind::File;
}

// Stands in for the module: judges each of its tags from the registrations
// and the site as it is, and runs nothing.
class DryRunner : public TagRunner {
public:
    DryRunner(const LoadedModule &module, const SiteResolver &resolver, const PreferenceStore &preferences,
              const std::vector<std::string> &counts)
        : module_(module), resolver_(resolver), preferences_(preferences) {
        for (const std::string &count : counts)
            counts_.emplace_back(count, CountPatternOf(count));
    }

    bool IsModuleTag(std::string_view name, bool *container) const override {
        const ModuleRegistrations::Tag *tag = module_.FindTag(name);
        if (tag == nullptr) return false;
        if (container != nullptr) *container = tag->kind == QUIB_TAG_KIND_CONTAINER;
        return true;
    }

    // The names an unknown tag is compared with, as a render compares it.
    std::vector<std::string> ModuleTagNames() const override {
        std::vector<std::string> names;
        for (const ModuleRegistrations::Tag &tag : module_.Registrations().tags)
            names.push_back(tag.name);
        return names;
    }

    std::optional<PagePlace> ThisPage() const override {
        const std::string page = resolver_.Page().Text();
        return PagePlace{SitePathOf(resolver_.Root(), page), PageKey(page)};
    }

    // A literal include is read and judged as a render would render it, so a
    // missing file, a refused location and a cycle are found; one built from a
    // variable says nothing of the site and is passed over.
    bool EnterInclude(const std::string &location, PagePlace &place, std::string &bytes, std::string &error) override {
        if (HoldsUnknown(location)) {
            error = location;
            return false;
        }
        OpenedInclude opened = OpenInclude(resolver_, Locations(), location);
        if (!opened.ok) {
            error = std::move(opened.error);
            return false;
        }
        place = {std::move(opened.shown), std::move(opened.key)};
        for (const std::string &count : LoopCounts(opened.bytes))
            counts_.emplace_back(count, CountPatternOf(count));
        bytes = std::move(opened.bytes);
        included_.push_back(std::move(opened.locations));
        return true;
    }

    void LeaveInclude() override {
        if (!included_.empty()) included_.pop_back();
    }

    std::optional<std::string> PageVariable(const std::string &name) const override {
        for (const auto &[count, pattern] : counts_) {
            if (MatchesCountPattern(pattern, name, count)) return std::string("1");
        }
        if (IsSlipOfACount(name)) return std::nullopt;
        return std::string(kUnknownValue);
    }

    // The counts the page's listings so far set: what a near miss is told to mean.
    void ForEachVariableName(const std::function<void(std::string_view)> &visit) const override {
        for (const std::string &result : listed_)
            visit(result + "_length");
    }

    TagOutcome RunModuleTag(const std::string &name, const Attributes &attributes,
                            const std::optional<std::string> &) override {
        TagOutcome outcome;
        const ModuleRegistrations::Tag *tag = module_.FindTag(name);
        if (tag == nullptr) return outcome;
        if (std::optional<std::string> stored = preferences_.Get(tag->name);
            stored && PreferenceStore::Disables(*stored)) {
            outcome.warnings.push_back("<" + name + "> is disabled for region \"" + preferences_.Region() +
                                       "\" and would not run (see florrim-host prefs show)");
        }
        Judgement judgement{outcome, attributes};
        for (const JudgeRow &row : kJudges) {
            if (tag->name == row.name) {
                (this->*row.judge)(judgement);
                return outcome;
            }
        }
        // A tag this check does not know: its locations are judged, nothing else.
        for (const auto &[attribute, value] : attributes) {
            if (IsLocationAttribute(attribute)) Place(judgement, value);
        }
        return outcome;
    }

private:
    struct Judgement;
    // One row per module tag this check knows, by its registered name.
    struct JudgeRow {
        std::string_view name;
        void (DryRunner::*judge)(Judgement &);
    };
    static const JudgeRow kJudges[5];

    struct Judgement {
        TagOutcome &outcome;
        const Attributes &attributes;
        void Error(const std::string &message) {
            outcome.result = QUIB_RESULT_GENERAL_FAILURE;
            outcome.reports.push_back({message, ""});
        }
        // The attribute's value; an error when the tag requires it and it is not there.
        const std::string *Required(std::string_view name) {
            const std::string *value = FindAttribute(attributes, name);
            if (value == nullptr) Error("the " + std::string(name) + " attribute is missing, and the tag needs it");
            return value;
        }
    };

    // The location resolved, when it is literal and the resolver takes it; a refusal is an error.
    std::optional<Resolution> Place(Judgement &judgement, const std::string &location) {
        if (HoldsUnknown(location)) return std::nullopt;
        Resolution resolution = Locations().Resolve(location);
        if (!resolution.ok) {
            judgement.Error(resolution.reason);
            return std::nullopt;
        }
        return resolution;
    }

    static std::string Key(const std::string &nativePath) { return LowerAscii(nativePath); }

    // What the item is once the earlier tags of the page have run: on disk,
    // or made by one of them (a file, or a folder made on its way).
    ItemKind KindOf(const Resolution &place) const {
        const ItemKind onDisk = KindOnDisk(place.nativePath);
        if (onDisk != ItemKind::Missing) return onDisk;
        const std::string key = Key(place.nativePath);
        for (const auto &[made, kind] : made_) {
            if (made == key) return kind;
            if (made.size() > key.size() && made.compare(0, key.size(), key) == 0 &&
                made[key.size()] == os::PathSeparator())
                return ItemKind::Folder;
        }
        return ItemKind::Missing;
    }

    void NoteMade(const std::string &nativePath, ItemKind kind) { made_.emplace_back(Key(nativePath), kind); }

    // An error unless the item is there to be read.
    void NeedsItem(Judgement &judgement, const Resolution &place, const std::string &location, ItemKind wanted) {
        const ItemKind kind = KindOf(place);
        if (kind == ItemKind::Missing) {
            judgement.Error(std::string(wanted == ItemKind::Folder ? "no such folder" : "no such file") + " \"" +
                            location + "\"");
        } else if (wanted == ItemKind::File && kind == ItemKind::Folder) {
            judgement.Error("\"" + location + "\" is a folder, not a file");
        } else if (wanted == ItemKind::Folder && kind == ItemKind::File) {
            judgement.Error("\"" + location + "\" is a file, not a folder");
        }
    }

    // An error unless the word is one of the tag's (ignoring letter case); answers the word as listed.
    static std::optional<std::string> Word(Judgement &judgement, const std::string &attribute, const std::string &value,
                                           std::initializer_list<const char *> words) {
        if (HoldsUnknown(value)) return std::nullopt;
        std::string list;
        for (const char *word : words) {
            if (EqualsIgnoringCase(value, word)) return std::string(word);
            list += (list.empty() ? "" : ", ") + std::string(word);
        }
        judgement.Error(attribute + " \"" + value + "\" is not one of " + list);
        return std::nullopt;
    }

    void IncludeFile(Judgement &judgement) {
        const std::string *location = judgement.Required("fileLocation");
        if (location == nullptr) return;
        std::optional<Resolution> place = Place(judgement, *location);
        const std::string *verify = FindAttribute(judgement.attributes, "verifyFileExistence");
        // As the module reads a yes/no word: only these mean no.
        const bool mayBeMissing = verify != nullptr && (HoldsUnknown(*verify) || IsNoWord(*verify));
        if (place && !mayBeMissing) NeedsItem(judgement, *place, *location, ItemKind::File);
    }

    void ModifyFile(Judgement &judgement) {
        const std::string *mode = judgement.Required("mode");
        const std::string *location = judgement.Required("fileLocation");
        if (mode != nullptr) Word(judgement, "mode", *mode, {"write", "append"});
        if (location == nullptr) return;
        if (std::optional<Resolution> place = Place(judgement, *location)) NoteMade(place->nativePath, ItemKind::File);
    }

    void ModifyFileSystem(Judgement &judgement) {
        const std::string *modeText = judgement.Required("mode");
        const std::string *item = judgement.Required("itemLocation");
        std::optional<std::string> mode;
        if (modeText != nullptr)
            mode =
                Word(judgement, "mode", *modeText, {"createFolder", "createFile", "delete", "rename", "move", "copy"});
        const bool needsTarget = mode && (*mode == "rename" || *mode == "move" || *mode == "copy");
        const std::string *target =
            needsTarget ? judgement.Required("targetLocation") : FindAttribute(judgement.attributes, "targetLocation");
        if (mode && (*mode == "move" || *mode == "copy"))
            OptInWord(judgement, "nameConflict", {"error", "skip", "overwrite", "makeUnique"});
        if (mode && *mode == "copy") OptInYesNo(judgement, "recurse");
        std::optional<Resolution> itemPlace = item ? Place(judgement, *item) : std::nullopt;
        std::optional<Resolution> targetPlace = target && needsTarget ? Place(judgement, *target) : std::nullopt;
        if (!mode) return;
        if (*mode == "createFolder" && itemPlace) NoteMade(itemPlace->nativePath, ItemKind::Folder);
        if (*mode == "createFile" && itemPlace) NoteMade(itemPlace->nativePath, ItemKind::File);
        const ItemKind moved = itemPlace && KindOf(*itemPlace) == ItemKind::Folder ? ItemKind::Folder : ItemKind::File;
        if ((*mode == "move" || *mode == "copy") && targetPlace) NoteMade(targetPlace->nativePath, moved);
        if (*mode == "rename" && itemPlace && targetPlace) {
            const NativePath renamed = NativePath::FromText(itemPlace->nativePath)
                                           .Parent()
                                           .Child(NativePath::FromText(targetPlace->nativePath).Name());
            NoteMade(renamed.Text(), moved);
        }
    }

    // An opt-in word parameter, when written: the module fails the tag for any other word, and the
    // error lists those it takes.
    static void OptInWord(Judgement &judgement, const char *attribute, std::initializer_list<const char *> words) {
        if (const std::string *value = FindAttribute(judgement.attributes, attribute))
            Word(judgement, attribute, *value, words);
    }
    static void OptInYesNo(Judgement &judgement, const char *attribute) {
        OptInWord(judgement, attribute, {"yes", "no", "true", "false", "y", "n", "t", "f", "on", "off", "1", "0"});
    }

    void ListFolder(Judgement &judgement) {
        const std::string *result = FindAttribute(judgement.attributes, "resultVariableName");
        if (result == nullptr || !HoldsUnknown(*result))
            listed_.push_back(result != nullptr ? *result : std::string("listFolderResult"));
        OptInWord(judgement, "sort", {"name", "size", "modified", "created", "kind"});
        OptInWord(judgement, "order", {"ascending", "descending"});
        OptInYesNo(judgement, "details");
        OptInYesNo(judgement, "recurse");
        // Without folderLocation the host is asked for an empty location, which it refuses.
        const std::string *location = FindAttribute(judgement.attributes, "folderLocation");
        const std::string asked = location != nullptr ? *location : std::string();
        if (std::optional<Resolution> place = Place(judgement, asked))
            NeedsItem(judgement, *place, asked, ItemKind::Folder);
    }

    void GetFileInfo(Judgement &judgement) {
        const std::string *info = judgement.Required("info");
        std::optional<std::string> word;
        if (info != nullptr)
            word = Word(judgement, "info", *info,
                        {"size", "Exists", "IsAFolder", "lastModifiedDate", "lastModifiedTime", "creationDate",
                         "creationTime"});
        // Without fileLocation the tag asks about the page itself.
        const std::string *location = FindAttribute(judgement.attributes, "fileLocation");
        if (location == nullptr) return;
        std::optional<Resolution> place = Place(judgement, *location);
        // Whether an item exists, or is a folder, are questions a missing item answers.
        const bool asksExistence = !word || *word == "Exists" || *word == "IsAFolder";
        if (place && !asksExistence && KindOf(*place) == ItemKind::Missing)
            judgement.Error("no such file or folder \"" + *location + "\"");
    }

    // Whether the name is a slip of a listing's count ("p_lenght" after a
    // listing of p), which no tag sets: any other name may be set by what
    // the check cannot see (an including page, a visitor), and is not judged.
    bool IsSlipOfACount(const std::string &name) const {
        if (name.compare(0, 5, "form.") == 0 || name.compare(0, 4, "url.") == 0 || HoldsUnknown(name)) return false;
        bool slip = false;
        for (const std::string &result : listed_) {
            const std::string count = result + "_length";
            // Every variable a listing of details sets begins with its count's name and a number.
            if (name == count ||
                (name.compare(0, result.size() + 1, result + "_") == 0 && name.size() > result.size() + 1 &&
                 name[result.size() + 1] >= '0' && name[result.size() + 1] <= '9'))
                return false;
            NearestName nearest(name);
            nearest.Consider(count);
            slip = slip || nearest.Best().has_value();
        }
        return slip;
    }

    // Where the tag being judged resolves its locations: the page's folder, or an included page's.
    const SiteResolver &Locations() const { return included_.empty() ? resolver_ : *included_.back(); }

    const LoadedModule &module_;
    const SiteResolver &resolver_;
    std::vector<std::unique_ptr<SiteResolver>> included_;
    const PreferenceStore &preferences_;
    std::vector<std::pair<std::string, CountPattern>> counts_;
    // The resultVariableName of each listing judged so far.
    std::vector<std::string> listed_;
    // What the page's earlier tags make, by lower-cased native path.
    std::vector<std::pair<std::string, ItemKind>> made_;
};

const DryRunner::JudgeRow DryRunner::kJudges[5] = {
    {"quibIncludeFile", &DryRunner::IncludeFile},           {"quibModifyFile", &DryRunner::ModifyFile},
    {"quibModifyFileSystem", &DryRunner::ModifyFileSystem}, {"quibListFolder", &DryRunner::ListFolder},
    {"quibGetFileInfo", &DryRunner::GetFileInfo},
};

class DiscardingSink : public PageSink {
public:
    void Write(const char *, size_t) override {}
};

struct PageToCheck {
    std::string shown;  // as the operator will read it
    std::string native; // to open
};

std::string JoinShown(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder == ".") return name;
    const char last = folder.back();
    if (last == '/' || last == os::PathSeparator()) return folder + name;
    return folder + os::PathSeparator() + name;
}

// The pages beneath a folder, names beginning with '.' left out, links to folders not followed.
void FindPages(const std::string &shown, const std::string &native, const std::vector<std::string> &extensions,
               std::vector<PageToCheck> &pages, std::vector<SiteFinding> &findings) {
    std::error_code error;
    std::vector<std::pair<std::string, bool>> entries; // name, whether a folder to enter
    for (fs::directory_iterator it(fs::path(native), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        const bool folder = it->is_directory(kindError) && !it->is_symlink(kindError);
        entries.emplace_back(name, folder);
    }
    if (error) {
        findings.push_back({shown, 0, 0, false, "cannot read the folder: " + error.message()});
        return;
    }
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, folder] : entries) {
        const std::string childNative = NativePath::FromText(native).Child(name).Text();
        if (folder) {
            FindPages(JoinShown(shown, name), childNative, extensions, pages, findings);
        } else if (HasExtension(name, extensions)) {
            pages.push_back({JoinShown(shown, name), childNative});
        }
    }
}

std::string JsonText(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string FindingMessage(const Failure &failure) {
    std::string message = failure.warning ? failure.message : "<" + failure.tag + "> " + failure.message;
    if (!failure.suggestion.empty()) message += " [" + failure.suggestion + "]";
    return message;
}

// A mistake is told once: a tag in a loop is judged once per round, and an included page once per page
// that includes it.
using Told = std::set<std::tuple<std::string, size_t, size_t, bool, std::string>>;

void CheckPage(const LoadedModule &module, const SiteResolver &site, const std::string &siteShown,
               const PreferenceStore &preferences, const PageToCheck &page, Told &told,
               std::vector<SiteFinding> &findings) {
    os::FileContents contents = os::ReadRegularFile(page.native, UINT64_MAX);
    if (contents.status != os::FileContents::Status::Ok) {
        const std::string why = contents.status == os::FileContents::Status::Missing  ? "there is no such file"
                                : contents.status == os::FileContents::Status::Folder ? "it is a folder"
                                                                                      : contents.why;
        findings.push_back({page.shown, 0, 0, false, "cannot read the page: " + why});
        return;
    }
    SiteResolver resolver;
    std::string error;
    if (!resolver.OpenBeside(site, page.native, &error)) {
        findings.push_back({page.shown, 0, 0, false, error});
        return;
    }
    DryRunner runner(module, resolver, preferences, LoopCounts(contents.bytes));
    PageProcessor processor(runner, false);
    processor.SetPostPage(IsPostPage(NativePath::FromText(page.native).Name()));
    DiscardingSink nowhere;
    for (const Failure &failure : processor.Render(contents.bytes, nowhere)) {
        // What the placeholder itself made a host tag refuse says nothing of the page.
        if (HoldsUnknown(failure.message)) continue;
        // A mistake in an included page is placed in that file, as an editor opens it.
        std::string inSite = failure.file.empty() ? std::string() : failure.file.substr(1);
        for (char &c : inSite)
            if (c == '/') c = os::PathSeparator();
        const std::string file = failure.file.empty() ? page.shown : JoinShown(siteShown, inSite);
        SiteFinding finding{file, failure.line, failure.column, failure.warning, FindingMessage(failure)};
        if (told.emplace(finding.file, finding.line, finding.column, finding.warning, finding.message).second)
            findings.push_back(std::move(finding));
    }
}

} // namespace

std::string FindingLine(const SiteFinding &finding) {
    std::string line = finding.file;
    if (finding.line != 0) line += ":" + std::to_string(finding.line);
    if (finding.line != 0 && finding.column != 0) line += ":" + std::to_string(finding.column);
    return line + (finding.warning ? ": warning: " : ": error: ") + finding.message;
}

std::string FindingsJson(const std::vector<SiteFinding> &findings) {
    std::string json = "[";
    for (const SiteFinding &finding : findings) {
        json += json.size() > 1 ? ",\n " : "\n ";
        json += "{\"file\": " + JsonText(finding.file);
        json += ", \"line\": " + (finding.line != 0 ? std::to_string(finding.line) : std::string("null"));
        json += ", \"column\": " + (finding.column != 0 ? std::to_string(finding.column) : std::string("null"));
        json += std::string(", \"severity\": ") + (finding.warning ? "\"warning\"" : "\"error\"");
        json += ", \"message\": " + JsonText(finding.message) + "}";
    }
    return json + (findings.empty() ? "]" : "\n]");
}

int CheckSite(const SiteCheckOptions &options, std::ostream &out, std::ostream &err) {
    constexpr int kFound = 1, kUnusable = 2;
    auto complain = [&err](const std::string &what) { err << "florrim-host: " << what << "\n"; };

    const std::string siteNative = os::NativePath(options.site.empty() ? std::string(".") : options.site);
    SiteResolver site;
    std::string error;
    if (!site.Open(siteNative, NativePath::FromText(siteNative).Child("index.html").Text(), &error)) {
        complain(error);
        return kUnusable;
    }

    std::vector<PageToCheck> pages;
    std::vector<SiteFinding> findings;
    if (options.targets.empty()) FindPages(options.site, siteNative, options.pageExtensions, pages, findings);
    for (const std::string &target : options.targets) {
        const std::string native = os::NativePath(target);
        const ItemKind kind = KindOnDisk(native);
        // A page or folder named outside the site is a mistake of the command line, not of a page.
        SiteResolver placed;
        const std::string inside = kind == ItemKind::Folder ? NativePath::FromText(native).Child("x").Text() : native;
        if (kind != ItemKind::Missing && !placed.OpenBeside(site, inside, &error)) {
            complain("cannot check \"" + target + "\": it is not inside the site \"" + site.Root().Text() + "\"");
            return kUnusable;
        }
        switch (kind) {
        case ItemKind::Missing:
            complain("cannot check \"" + target + "\": there is no such file or folder");
            return kUnusable;
        case ItemKind::Folder: FindPages(target, native, options.pageExtensions, pages, findings); break;
        case ItemKind::File: pages.push_back({target, native}); break;
        }
    }

    PreferenceStore preferences;
    if (!preferences.Load(options.stateFolder, options.region, &error)) {
        complain(error);
        return kUnusable;
    }
    // As for render: should the module ever touch a file, it stays beneath the site.
    if (!os::SetProcessVariable(os::kConfinementRootVariable, site.RealRoot().Text())) {
        complain("cannot pass the site root to the module");
        return kUnusable;
    }
    LoadedModule module;
    if (!module.Load(options.modulePath, &error)) {
        complain(error);
        return kUnusable;
    }
    Told told;
    for (const PageToCheck &page : pages)
        CheckPage(module, site, options.site, preferences, page, told, findings);
    module.Unload();

    if (options.json) {
        out << FindingsJson(findings) << "\n";
    } else {
        for (const SiteFinding &finding : findings)
            out << FindingLine(finding) << "\n";
    }
    out.flush();
    return findings.empty() ? 0 : kFound;
}

} // namespace florrim::host
