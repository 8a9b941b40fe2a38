// The dry runner: each module tag judged from the registrations and the site as it is, none run.
#include "host/dry_runner.h"

#include "host/date_format.h"
#include "host/item_kind.h"
#include "host/loaded_module.h"
#include "host/loop_count_patterns.h"
#include "host/native_path.h"
#include "host/os_files.h"
#include "host/page_checks.h"
#include "host/page_include.h"
#include "host/page_processor.h"
#include "host/preference_store.h"
#include "host/site_resolver.h"
#include "host/substitution.h"
#include "host/text.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace florrim::host {

// What every page variable holds in a dry run. It is a date and time as
// quibDate reads one and a single name as a visitor's value must be, so the
// host's tags accept it; a module tag's attribute holding it was built from
// a variable and is not judged.
constexpr std::string_view kUnknownValue = "19991231235959";

bool HoldsUnknown(const std::string &value) { return value.find(kUnknownValue) != std::string::npos; }

namespace {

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

} // namespace

std::unique_ptr<TagRunner> MakeDryRunner(const LoadedModule &module, const SiteResolver &resolver,
                                         const PreferenceStore &preferences, std::string_view page) {
    return std::make_unique<DryRunner>(module, resolver, preferences, LoopCounts(page));
}

} // namespace florrim::host
