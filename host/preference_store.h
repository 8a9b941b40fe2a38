// Region preferences kept in one file per region under a state folder, saved atomically.
//
// The file is <state>/regions/<region>.prefs, one preference a line:
// name, a tab, value, a line feed, with '\\', tab, line feed and carriage
// return written as \\, \t, \n and \r. A save writes a temporary file beside it
// and renames it over the old one in one step, so a reader sees the old file or
// the new one, never a mix, and a failed save leaves the old file as it was.
// A missing file is an empty region.
//
// Reading fails closed: a file that is not a regular file, is larger than
// kMaxFileBytes, or holds a line that is not "name<TAB>value" as written above
// (no tab, a second raw tab, a control byte, an unknown escape, an empty name,
// a name given twice) is an error naming the line, never an empty region that
// would leave every tag enabled. A line may end in CR LF (a file edited on
// Windows); the CR is dropped. Blank lines are skipped.
//
// Names are compared ignoring ASCII letter case, as the page processor
// matches tag names: a preference saved for quibIncludeFile also answers a
// question about QUIBINCLUDEFILE.
#ifndef FLORRIM_HOST_PREFERENCE_STORE_H
#define FLORRIM_HOST_PREFERENCE_STORE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace florrim::host {

// Orders names ignoring ASCII letter case.
struct IgnoringAsciiCase {
    bool operator()(const std::string &a, const std::string &b) const;
};

class PreferenceStore {
public:
    using Values = std::map<std::string, std::string, IgnoringAsciiCase>;

    // A region keeps a few short lines (five tags today); a file far larger is
    // not one this host wrote, and reading it whole must not exhaust memory.
    static constexpr uint64_t kMaxFileBytes = 1 << 20;

    // Region names are letters, digits, '-', '_' and '.', not starting with a
    // dot, and not a name Windows reserves for a device (CON, NUL, COM1 ...
    // with or without an extension, in any letter case): they become file
    // names, and a state folder must move between systems unchanged.
    static bool IsValidRegionName(const std::string &region);
    // Why a region name is refused, for the message.
    static std::string RegionNameRule();

    // The switch words of the command line in any letter case: yes, on, true,
    // 1 answer true; no, off, false, 0 answer false; anything else nothing.
    static std::optional<bool> ParseSwitchWord(std::string_view word);

    // Whether a stored value disables its tag: the module skips a tag whose
    // preference is exactly "no" (the value its form saves).
    static bool Disables(const std::string &value) { return value == "no"; }

    // <stateFolder>/regions/<region>.prefs, for a valid region name.
    static std::string FilePathFor(const std::string &stateFolder, const std::string &region);

    // Reads the region's file; false (and why) when it exists but cannot be
    // read or parsed.
    bool Load(const std::string &stateFolder, const std::string &region, std::string *error);
    bool Save(std::string *error);

    std::optional<std::string> Get(const std::string &name) const;
    // Replaces a value stored under the same name in any letter case; the
    // name is kept as given.
    void Set(const std::string &name, const std::string &value);
    void Remove(const std::string &name);
    bool Changed() const { return changed_; }
    const Values &All() const { return values_; }
    const std::string &FilePath() const { return file_; }
    const std::string &Region() const { return region_; }

private:
    std::string region_;
    std::string folder_;
    std::string file_;
    Values values_;
    bool changed_ = false;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PREFERENCE_STORE_H
