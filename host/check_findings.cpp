// The findings of florrim-host check written out: each as a line, or all as one JSON array.
#include "host/check_findings.h"

#include "host/page_processor.h"

namespace florrim::host {

namespace {

// The text as a JSON string: quotes, backslashes and control characters escaped, other bytes as they are.
std::string JsonText(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Plain char may be signed, so a UTF-8 byte such as 0xC3 could compare as below 0x20 and
        // be escaped; as unsigned it is 195 and passes through.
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

} // namespace

std::string FindingMessage(const Failure &failure) {
    std::string message = failure.warning ? failure.message : "<" + failure.tag + "> " + failure.message;
    if (!failure.suggestion.empty()) message += " [" + failure.suggestion + "]";
    return message;
}

std::string FindingLine(const SiteFinding &finding) {
    std::string line = finding.file;
    if (finding.line != 0) line += ":" + std::to_string(finding.line);
    if (finding.line != 0 && finding.column != 0) line += ":" + std::to_string(finding.column);
    return line + (finding.warning ? ": warning: " : ": error: ") + finding.message;
}

std::string FindingsJson(const std::vector<SiteFinding> &findings) {
    std::string json = "[";
    for (const SiteFinding &finding : findings) {
        // The text is just "[" until the first object is added, so a size above 1 means a comma is
        // due.
        json += json.size() > 1 ? ",\n " : "\n ";
        json += "{\"file\": " + JsonText(finding.file);
        // Zero becomes null, so each object has the same keys.
        json += ", \"line\": " + (finding.line != 0 ? std::to_string(finding.line) : std::string("null"));
        json += ", \"column\": " + (finding.column != 0 ? std::to_string(finding.column) : std::string("null"));
        json += std::string(", \"severity\": ") + (finding.warning ? "\"warning\"" : "\"error\"");
        json += ", \"message\": " + JsonText(finding.message) + "}";
    }
    // No findings give "[]", still a valid array.
    return json + (findings.empty() ? "]" : "\n]");
}

void WriteFindings(const std::vector<SiteFinding> &findings, bool json, std::ostream &out) {
    if (json) {
        out << FindingsJson(findings) << "\n";
    } else {
        for (const SiteFinding &finding : findings)
            out << FindingLine(finding) << "\n";
    }
    out.flush();
}

} // namespace florrim::host
