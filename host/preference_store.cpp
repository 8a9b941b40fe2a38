// Region preferences: the file format, loading and the atomic save.
#include "host/preference_store.h"

#include "host/native_path.h"
#include "host/os_files.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace florrim::host {

namespace {

std::string Escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

bool PreferenceStore::IsValidRegionName(const std::string &region) {
    if (region.empty() || region[0] == '.' || region.size() > 100) return false;
    for (char c : region) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool PreferenceStore::Load(const std::string &stateFolder, const std::string &region, std::string *error) {
    values_.clear();
    changed_ = false;
    if (!IsValidRegionName(region)) {
        if (error != nullptr) *error = "the region name \"" + region + "\" may hold only letters, digits, '-', '_' and '.'";
        return false;
    }
    const char sep = os::PathSeparator();
    folder_ = NativePath::FromText(stateFolder).Child("regions").Text();
    file_ = folder_ + sep + region + ".prefs";
    const os::EntryKind kind = os::InspectEntry(file_);
    if (kind == os::EntryKind::Missing) return true;
    if (kind == os::EntryKind::Folder) {
        if (error != nullptr) *error = "the preferences file \"" + file_ + "\" is a folder";
        return false;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        if (error != nullptr) *error = "cannot read the preferences file \"" + file_ + "\"";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        values_[Unescape(line.substr(0, tab))] = Unescape(line.substr(tab + 1));
    }
    return true;
}

bool PreferenceStore::Save(std::string *error) {
    if (!os::MakeFolders(folder_, error)) return false;
    std::ostringstream text;
    for (const auto &[name, value] : values_) text << Escape(name) << '\t' << Escape(value) << '\n';
    const std::string temporary = file_ + ".tmp" + std::to_string(os::ProcessNumber());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            if (error != nullptr) *error = "cannot write the preferences file \"" + temporary + "\"";
            return false;
        }
    }
    if (!os::RenameOver(temporary, file_, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    changed_ = false;
    return true;
}

std::optional<std::string> PreferenceStore::Get(const std::string &name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void PreferenceStore::Set(const std::string &name, const std::string &value) {
    values_[name] = value;
    changed_ = true;
}

void PreferenceStore::Remove(const std::string &name) {
    if (values_.erase(name) > 0) changed_ = true;
}

}  // namespace florrim::host
