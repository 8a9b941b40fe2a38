// Region preferences kept in one file per region under a state folder, saved atomically.
//
// The file is <state>/regions/<region>.prefs, one preference a line:
// name, a tab, value, a line feed, with '\\', tab, line feed and carriage
// return written as \\, \t, \n and \r. A save writes a temporary file beside it
// and renames it over the old one in one step, so a reader sees the old file or
// the new one, never a mix, and a failed save leaves the old file as it was.
// A missing file is an empty region.
#ifndef FLORRIM_HOST_PREFERENCE_STORE_H
#define FLORRIM_HOST_PREFERENCE_STORE_H

#include <map>
#include <optional>
#include <string>

namespace florrim::host {

class PreferenceStore {
public:
    // Region names are letters, digits, '-', '_' and '.', not starting with a
    // dot: they become file names.
    static bool IsValidRegionName(const std::string &region);

    // Reads the region's file; false (and why) when it exists but cannot be read.
    bool Load(const std::string &stateFolder, const std::string &region, std::string *error);
    bool Save(std::string *error);

    std::optional<std::string> Get(const std::string &name) const;
    void Set(const std::string &name, const std::string &value);
    void Remove(const std::string &name);
    bool Changed() const { return changed_; }
    const std::map<std::string, std::string> &All() const { return values_; }
    const std::string &FilePath() const { return file_; }

private:
    std::string folder_;
    std::string file_;
    std::map<std::string, std::string> values_;
    bool changed_ = false;
};

}  // namespace florrim::host

#endif  // FLORRIM_HOST_PREFERENCE_STORE_H
