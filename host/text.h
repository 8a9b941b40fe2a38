// Small text helpers of the host: ASCII case, yes/no words, HTML escaping, values quoted in reports.
#ifndef FLORRIM_HOST_TEXT_H
#define FLORRIM_HOST_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace florrim::host {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

// yes, y, true, t, on, 1 in any letter case.
bool IsYesWord(std::string_view text);
// no, n, false, f, off, 0 in any letter case.
bool IsNoWord(std::string_view text);

// Decimal digits only, at most 19 of them (so the number fits 64 bits).
bool IsWholeNumber(std::string_view text);

// Words written apart by single spaces ("html url none"), as a report lists them: "html, url, none".
std::string ListedWords(std::string_view words);

// Whether a name ends in one of the extensions (".html"), ASCII case ignored, with something before it.
bool HasExtension(std::string_view name, const std::vector<std::string> &extensions);

// & < > " ' as character references, for text shown inside HTML.
std::string EscapeHtml(std::string_view text);

// The text between double quotes with each control byte as \xHH, for a
// report that names a value as it was given (a location, a visitor's value).
std::string QuotedForReport(std::string_view text);

// The references the module's reports use (&lt; &gt; &quot; &amp; &#39; and
// &apos;) back to their characters; everything else unchanged.
std::string DecodeBasicEntities(std::string_view text);

} // namespace florrim::host

#endif // FLORRIM_HOST_TEXT_H
