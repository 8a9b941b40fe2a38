// The host's tags that print a value: quibDate and quibTime (formatted by host/date_format.h) and quibVar.
#include "host/page_processor.h"

#include "host/page_checks.h"
#include "host/page_run.h"
#include "host/text.h"

namespace florrim::host {

namespace {

// A value as one piece of a path or a query: every byte but the unreserved
// ones (A-Z a-z 0-9 - . _ ~) as %XX, so '/', '?', '&', '=', '#' and spaces
// cannot change what the address means.
std::string PercentEncodePiece(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

} // namespace

void PageProcessor::HostDateTag(Run &run, const std::string &name, bool isTime, const Attributes &attributes,
                                size_t line) {
    DateTagResult formatted = FormatDateTag(isTime, attributes);
    if (formatted.ok) {
        run.Put(formatted.text);
    } else {
        Fail(run, {name, "host", line, formatted.error, "Check the tag's value and formatting attributes."});
    }
}

void PageProcessor::HostVarTag(Run &run, const ParsedTag &tag, size_t line, size_t column) {
    const std::string *variable = FindAttribute(tag.attributes, "name");
    if (variable == nullptr) {
        Fail(run, {tag.name, "host", line, "the <quibVar> tag has no name", "Add name=\"...\" to the tag."});
    } else if (std::optional<std::string> value = loops_.Find(*variable)) {
        static const HostTag &var = *FindHostTag("quibVar", TagPlace::Page);
        const std::string_view encode = WordOf(var, "encode", tag.attributes).value_or("html");
        if (encode == "url") {
            run.Put(PercentEncodePiece(*value));
        } else if (encode != "none") {
            run.Put(EscapeHtml(*value));
        } else if (loops_.IsVisitor(*variable)) {
            // Printed as it is, a visitor's value could put markup (a script) into the page.
            Fail(run, {tag.name, "host", line,
                       "\"" + *variable + "\" holds a visitor's value, which is never printed unescaped",
                       "Leave out encode=\"none\" (the value is then HTML-escaped), or use encode=\"url\"."});
        } else {
            run.Put(*value);
        }
    } else {
        std::string message = "<" + tag.name + "> of \"" + *variable + "\", which is not set, printed nothing";
        if (nameSearchesLeft_ > 0) {
            --nameSearchesLeft_;
            NearestName nearest(*variable);
            loops_.ForEachIndexName([&](std::string_view name) { nearest.Consider(name); });
            runner_.ForEachVariableName([&](std::string_view name) { nearest.Consider(name); });
            if (std::optional<std::string> best = nearest.Best()) message += "; did you mean \"" + *best + "\"?";
        }
        Warn(run, tag.name, line, column, std::move(message));
    }
}

} // namespace florrim::host
