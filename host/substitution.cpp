// Replacing {name} in attribute values, innermost names first.
#include "host/substitution.h"

#include "host/text.h"

namespace florrim::host {

namespace {

// Nesting deeper than this is no name anyone writes; the brace is then text.
constexpr int kMaxNesting = 8;

// Tests plain ASCII ranges, so the locale has no say and a byte of a UTF-8 letter makes the brace
// ordinary text.
bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// NotASubstitution leaves the brace as text and the scan goes on; Missing ends the whole
// replacement with an error.
enum class Read { NotASubstitution, Replaced, Missing };

// Reads the substitution whose '{' is at text[at]: its value, and end just after its '}'.
Read ReadSubstitution(const std::string &text, size_t at, const VariableLookup &lookup, int depth, std::string &value,
                      size_t &end, std::string &error) {
    std::string name;
    for (size_t i = at + 1; i < text.size();) {
        const char c = text[i];
        if (c == '}') {
            // Reached by "{}", and also by "{{x}}" when x is set to an empty value.
            if (name.empty()) return Read::NotASubstitution;
            std::optional<std::string> found = lookup(name);
            if (!found) {
                error = "the page variable \"" + name + "\" is not set";
                return Read::Missing;
            }
            value = std::move(*found);
            end = i + 1;
            return Read::Replaced;
        }
        if (c == '{') {
            // The outermost brace has depth 0, so nine levels are read. With a tenth, the
            // outermost brace becomes text and the scan starts again at the next one.
            if (depth >= kMaxNesting) return Read::NotASubstitution;
            std::string inner;
            size_t innerEnd = 0;
            const Read read = ReadSubstitution(text, i, lookup, depth + 1, inner, innerEnd, error);
            // A failed inner read fails the outer one too. In "{a {i}}" the space already ends the
            // first attempt, and the second brace is then replaced by itself.
            if (read != Read::Replaced) return read;
            // The value joins the name as it is, without the IsNameByte test and without being
            // searched for braces.
            name += inner;
            i = innerEnd;
            continue;
        }
        if (!IsNameByte(c)) return Read::NotASubstitution;
        name += c;
        ++i;
    }
    return Read::NotASubstitution;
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

bool SubstituteVariables(std::string &text, const VariableLookup &lookup, std::string &error, bool escape) {
    if (text.find('{') == std::string::npos) return true;
    std::string result;
    result.reserve(text.size());
    // Everything before this place is already in result. Braces kept as text need no copying of
    // their own: the next append takes them along.
    size_t copied = 0;
    for (size_t at = text.find('{'); at != std::string::npos;) {
        std::string value;
        size_t end = 0;
        switch (ReadSubstitution(text, at, lookup, 0, value, end, error)) {
        case Read::Missing: return false;
        case Read::NotASubstitution: at = text.find('{', at + 1); break;
        case Read::Replaced:
            result.append(text, copied, at - copied);
            result += escape ? EscapeHtml(value) : value;
            copied = end;
            // The search goes on in the original text, so a brace inside a substituted value is
            // never expanded.
            at = text.find('{', end);
            break;
        }
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return true;
}

bool SubstituteAttributes(Attributes &attributes, const VariableLookup &lookup, std::string &error) {
    // Works on a copy, so a failure at a later attribute cannot leave earlier ones changed.
    Attributes replaced = attributes;
    for (auto &attribute : replaced) {
        if (!SubstituteVariables(attribute.second, lookup, error, IsPageTextAttribute(attribute.first))) return false;
    }
    attributes = std::move(replaced);
    return true;
}

} // namespace florrim::host
