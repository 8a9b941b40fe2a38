// The parameter fetches: one host request each, converted to the caller's kind on success.
#include "services/parameters.h"

#include "services/host_operations.h"
#include "services/reports.h"

namespace florrim::services {

// Fetches straight into value, with no temporary text; the flag and name forms need one because
// they convert what the host gave.
bool GetTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence, QUIBString &value,
                      const QUIBString &defaultValue) {
    if (HostGetTagParameter(request, name.Text(), occurrence, value)) return true;
    // A refused request leaves value as it was, so a caller reusing one text across occurrences
    // would otherwise keep the previous occurrence's text.
    value = defaultValue;
    return false;
}

bool GetFlagParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence, bool &value,
                      bool defaultValue) {
    QUIBString text;
    if (!HostGetTagParameter(request, name.Text(), occurrence, text)) {
        value = defaultValue;
        return false;
    }
    // The default plays no part once the host has answered: with defaultValue true, a value of
    // "maybe" still gives false.
    value = text.IsTrue();
    return true;
}

bool GetNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                      QUIBHashedName &value, const QUIBHashedName &defaultValue) {
    QUIBString text;
    if (!HostGetTagParameter(request, name.Text(), occurrence, text)) {
        value = defaultValue;
        return false;
    }
    // Folding lets callers compare with == against the keyword constants, whatever letter case the
    // page author used.
    value = QUIBHashedName(text, QUIBHashedName::kFoldCase);
    return true;
}

bool GetRequiredTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBString &value) {
    // Only the host's answer counts here, so a parameter present with an empty text passes as
    // found.
    if (GetTextParameter(request, name, occurrence, value, QUIBString())) return true;
    ReportMissingParameter(request, name);
    return false;
}

bool GetRequiredNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBHashedName &value) {
    if (GetNameParameter(request, name, occurrence, value, QUIBHashedName())) return true;
    // By now value is already the empty name; the caller should return without sending another
    // report.
    ReportMissingParameter(request, name);
    return false;
}

} // namespace florrim::services
