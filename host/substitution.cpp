// Replacing {name} in attribute values, innermost names first, and keeping visitors' values to the names they may
// choose.
#include "host/substitution.h"

#include "host/site_resolver.h"
#include "host/text.h"

#include <algorithm>
#include <string_view>

namespace florrim::host {

namespace {

// Nesting deeper than this is no name anyone writes; the brace is then text.
constexpr int kMaxNesting = 8;
// A report shows this much of a refused value: a visitor may send megabytes.
constexpr size_t kMaxShownValue = 120;
constexpr std::string_view kPathForm = ":path}";

// Tests plain ASCII ranges, so the locale has no say and a byte of a UTF-8 letter makes the brace
// ordinary text.
bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

struct Context {
    const VariableLookup &lookup;
    const VisitorCheck *isVisitor; // none: no variable is a visitor's
};

// One substitution as read: the variable's name and value, whether a visitor
// chose it (its value, or part of its name), and whether it was written {name:path}.
struct Found {
    std::string name;
    std::string value;
    bool visitor = false;
    bool path = false;
};

// NotASubstitution leaves the brace as text and the scan goes on; Missing ends the whole
// replacement with an error.
enum class Read { NotASubstitution, Replaced, Missing };

// Reads the substitution whose '{' is at text[at], and end just after its '}'.
Read ReadSubstitution(const std::string &text, size_t at, const Context &context, int depth, Found &found, size_t &end,
                      std::string &error) {
    std::string name;
    bool visitorInName = false, path = false;
    for (size_t i = at + 1; i < text.size();) {
        const char c = text[i];
        if (c == '}') {
            if (name.empty()) return Read::NotASubstitution;
            std::optional<std::string> value = context.lookup(name);
            if (!value) {
                error = "the page variable \"" + name + "\" is not set";
                return Read::Missing;
            }
            found.visitor = visitorInName || (context.isVisitor != nullptr && (*context.isVisitor)(name));
            found.value = std::move(*value);
            found.name = std::move(name);
            found.path = path;
            end = i + 1;
            return Read::Replaced;
        }
        if (c == ':' && !name.empty() && text.compare(i, kPathForm.size(), kPathForm) == 0) {
            path = true;
            i += kPathForm.size() - 1;
            continue;
        }
        if (c == '{') {
            if (depth >= kMaxNesting) return Read::NotASubstitution;
            Found inner;
            size_t innerEnd = 0;
            const Read read = ReadSubstitution(text, i, context, depth + 1, inner, innerEnd, error);
            if (read != Read::Replaced) return read;
            name += inner.value;
            visitorInName = visitorInName || inner.visitor;
            i = innerEnd;
            continue;
        }
        if (!IsNameByte(c)) return Read::NotASubstitution;
        name += c;
        ++i;
    }
    return Read::NotASubstitution;
}

std::string Quoted(std::string_view value) {
    size_t shown = value.size();
    if (shown > kMaxShownValue) {
        shown = kMaxShownValue;
        // Not in the middle of a UTF-8 character.
        while (shown > 0 && (static_cast<unsigned char>(value[shown]) & 0xC0) == 0x80)
            --shown;
    }
    std::string text = QuotedForReport(value.substr(0, shown));
    if (shown < value.size()) text += "...";
    return text;
}

std::string WhyNotAPiece(std::string_view piece, bool inPath) {
    if (piece.empty()) return inPath ? "it holds an empty piece" : "it is empty";
    if (piece == "." || piece == "..") {
        return inPath ? "it holds \"" + std::string(piece) + "\" as a piece" : "it is \"" + std::string(piece) + "\"";
    }
    if (IsReservedDeviceName(piece)) return "\"" + std::string(piece) + "\" is a name Windows reserves for a device";
    return "";
}

// Why a visitor's value may not go into a location as one name (or, with
// path, as a path below the folder); empty when it may.
std::string WhyRefused(std::string_view value, bool path) {
    if (value.empty()) return "it is empty";
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "it holds a control byte";
        if (c == '\\') return "it holds \"\\\"";
        if (c == ':') return "it holds \":\"";
    }
    if (!path) return value.find('/') != std::string_view::npos ? "it holds \"/\"" : WhyNotAPiece(value, false);
    if (value[0] == '/') return "it begins with \"/\"";
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find('/', at);
        if (end == std::string_view::npos) end = value.size();
        std::string why = WhyNotAPiece(value.substr(at, end - at), true);
        if (!why.empty()) return why;
        at = end + 1;
    }
    return "";
}

// Replaces the substitutions of one attribute's text. location is the
// attribute's name when it is a location, where visitors' values are checked.
bool Substitute(std::string &text, const Context &context, bool escape, const std::string *location,
                SubstitutionError &error, bool &tookVisitorValue) {
    if (text.find('{') == std::string::npos) return true;
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    for (size_t at = text.find('{'); at != std::string::npos;) {
        Found found;
        size_t end = 0;
        switch (ReadSubstitution(text, at, context, 0, found, end, error.message)) {
        case Read::Missing:
            error.suggestion = "Set the page variable before this tag, or correct its name.";
            return false;
        case Read::NotASubstitution: at = text.find('{', at + 1); break;
        case Read::Replaced:
            if (found.visitor && location != nullptr) {
                const std::string why = WhyRefused(found.value, found.path);
                if (!why.empty()) {
                    error.message = "the value of " + found.name + " (" + Quoted(found.value) +
                                    ") may not be used in " + *location + ": " + why;
                    error.message += found.path ? "; a visitor's path in a location names a place below the folder"
                                                : "; a visitor's value in a location is one name (write {" +
                                                      found.name + ":path} to allow a path below the folder)";
                    error.suggestion = "The tag did not run: nothing was read or changed.";
                    return false;
                }
            }
            tookVisitorValue = tookVisitorValue || found.visitor;
            result.append(text, copied, at - copied);
            result += escape ? EscapeHtml(found.value) : found.value;
            copied = end;
            at = text.find('{', end);
            break;
        }
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return true;
}

} // namespace

// An attribute not listed here gets its values unescaped, so one that a tag writes straight into
// the page has to be added.
bool IsPageTextAttribute(const std::string &name) {
    for (const char *written : {"format", "text", "delimiter"}) {
        if (EqualsIgnoringCase(name, written)) return true;
    }
    return false;
}

bool IsLocationAttribute(const std::string &name) {
    for (const char *location : {"fileLocation", "itemLocation", "targetLocation", "folderLocation"}) {
        if (EqualsIgnoringCase(name, location)) return true;
    }
    return false;
}

bool SubstituteVariables(std::string &text, const VariableLookup &lookup, std::string &error, bool escape) {
    SubstitutionError failure;
    bool tookVisitorValue = false;
    if (Substitute(text, Context{lookup, nullptr}, escape, nullptr, failure, tookVisitorValue)) return true;
    error = std::move(failure.message);
    return false;
}

bool SubstituteAttributes(Attributes &attributes, const VariableLookup &lookup, const VisitorCheck &isVisitor,
                          SubstitutionError &error, bool *tookVisitorValue,
                          const std::function<bool(const std::string &)> &isLocation) {
    // Most tags substitute nothing: they are left as they are, without a copy.
    const bool substitutes = std::any_of(attributes.begin(), attributes.end(), [](const auto &attribute) {
        return attribute.second.find('{') != std::string::npos;
    });
    if (!substitutes) {
        if (tookVisitorValue != nullptr) *tookVisitorValue = false;
        return true;
    }
    const Context context{lookup, isVisitor ? &isVisitor : nullptr};
    Attributes replaced = attributes;
    bool took = false;
    for (auto &attribute : replaced) {
        const bool location = isLocation ? isLocation(attribute.first) : IsLocationAttribute(attribute.first);
        if (!Substitute(attribute.second, context, IsPageTextAttribute(attribute.first),
                        location ? &attribute.first : nullptr, error, took)) {
            return false;
        }
    }
    attributes = std::move(replaced);
    if (tookVisitorValue != nullptr) *tookVisitorValue = took;
    return true;
}

} // namespace florrim::host
