// What florrim-host check finds on a page, and how the findings are written: one line each, or one JSON array.
#ifndef FLORRIM_HOST_CHECK_FINDINGS_H
#define FLORRIM_HOST_CHECK_FINDINGS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace florrim::host {

struct Failure;

// One thing a page gets wrong.
struct SiteFinding {
    std::string file; // as the operator named it (relative to the current folder when given so)
    size_t line = 0;  // 0: the page as a whole
    size_t column = 0;
    bool warning = false;
    std::string message;
};

// What a failure the page processor reported says, for a finding: the tag
// named before an error's message, the suggestion after it in brackets.
std::string FindingMessage(const Failure &failure);

// "FILE:LINE:COLUMN: error: MESSAGE", without the parts a finding lacks.
std::string FindingLine(const SiteFinding &finding);
// The findings as one JSON array of {file, line, column, severity, message}.
std::string FindingsJson(const std::vector<SiteFinding> &findings);

// Writes the findings to out, one line each or (json) one array, and flushes it.
void WriteFindings(const std::vector<SiteFinding> &findings, bool json, std::ostream &out);

} // namespace florrim::host

#endif // FLORRIM_HOST_CHECK_FINDINGS_H
