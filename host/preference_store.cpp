// Region preferences: the file format, loading and the atomic save.
#include "host/preference_store.h"

#include "host/native_path.h"
#include "host/os_files.h"
#include "host/site_resolver.h"
#include "host/text.h"

#include "foundation/ascii.h"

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

// The text of one field of a line, or why it is not one this store wrote.
std::optional<std::string> Unescape(std::string_view text, std::string *why) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            *why = std::string("it holds the control byte 0x") + digits[byte >> 4] + digits[byte & 15];
            return std::nullopt;
        }
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char next = i + 1 < text.size() ? text[++i] : '\0';
        switch (next) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: *why = "it holds a '\\' that starts none of \\\\ \\t \\n \\r"; return std::nullopt;
        }
    }
    return out;
}

// One line of the file into the values; false and why when it is not a line this store wrote.
bool ParseLine(std::string_view line, PreferenceStore::Values &values, std::string *why) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        *why = "it has no tab between a name and a value";
        return false;
    }
    std::optional<std::string> name = Unescape(line.substr(0, tab), why);
    if (!name) return false;
    std::optional<std::string> value = Unescape(line.substr(tab + 1), why);
    if (!value) return false;
    if (name->empty()) {
        *why = "its name is empty";
        return false;
    }
    if (!values.emplace(std::move(*name), std::move(*value)).second) {
        *why = "it repeats a name given above (names are compared ignoring letter case)";
        return false;
    }
    return true;
}

} // namespace

bool IgnoringAsciiCase::operator()(const std::string &a, const std::string &b) const {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::string PreferenceStore::RegionNameRule() {
    return "may hold only letters, digits, '-', '_' and '.', may not start with '.', and may not be a device "
           "name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9)";
}

std::optional<bool> PreferenceStore::ParseSwitchWord(std::string_view word) {
    for (const char *yes : {"yes", "on", "true", "1"}) {
        if (EqualsIgnoringCase(word, yes)) return true;
    }
    for (const char *no : {"no", "off", "false", "0"}) {
        if (EqualsIgnoringCase(word, no)) return false;
    }
    return std::nullopt;
}

bool PreferenceStore::IsValidRegionName(const std::string &region) {
    if (region.empty() || region[0] == '.' || region.size() > 100) return false;
    if (IsReservedDeviceName(region)) return false;
    for (char c : region) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string PreferenceStore::FilePathFor(const std::string &stateFolder, const std::string &region) {
    return NativePath::FromText(stateFolder).Child("regions").Text() + os::PathSeparator() + region + ".prefs";
}

bool PreferenceStore::Load(const std::string &stateFolder, const std::string &region, std::string *error) {
    values_.clear();
    changed_ = false;
    if (!IsValidRegionName(region)) {
        if (error != nullptr) *error = "the region name \"" + region + "\" " + RegionNameRule();
        return false;
    }
    region_ = region;
    folder_ = NativePath::FromText(stateFolder).Child("regions").Text();
    file_ = FilePathFor(stateFolder, region);
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = "the preferences file \"" + file_ + "\" " + why;
        values_.clear();
        return false;
    };
    // One byte past the cap tells a file at the cap from a larger one, even
    // one that grows while it is read.
    const os::FileContents contents = os::ReadRegularFile(file_, kMaxFileBytes + 1);
    switch (contents.status) {
    case os::FileContents::Status::Missing: return true;
    case os::FileContents::Status::Folder: return fail("is a folder");
    case os::FileContents::Status::NotRegular: return fail("is " + contents.why + ", not a regular file");
    case os::FileContents::Status::Unreadable: return fail("cannot be read (" + contents.why + ")");
    case os::FileContents::Status::Ok: break;
    }
    if (contents.size > kMaxFileBytes) {
        return fail("is larger than " + std::to_string(kMaxFileBytes) + " bytes, so it is not a preferences file");
    }
    std::string_view text = contents.bytes;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string why;
        if (!ParseLine(line, values_, &why)) {
            return fail("cannot be read: line " + std::to_string(lineNumber) + " is not NAME<TAB>VALUE: " + why +
                        " (correct or remove the file; until then nothing is rendered with it)");
        }
    }
    return true;
}

bool PreferenceStore::Save(std::string *error) {
    if (!os::MakeFolders(folder_, error)) return false;
    std::ostringstream text;
    for (const auto &[name, value] : values_)
        text << Escape(name) << '\t' << Escape(value) << '\n';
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
    values_.erase(name);
    values_.emplace(name, value);
    changed_ = true;
}

void PreferenceStore::Remove(const std::string &name) {
    if (values_.erase(name) > 0) changed_ = true;
}

} // namespace florrim::host
