// The parameter fetches: one host request each, converted to the caller's kind on success.
#include "services/parameters.h"

#include "services/host_operations.h"
#include "services/reports.h"

namespace florrim::services {

// Relies on HostGetTagParameter leaving value alone on no, so the default is written only after a
// refusal.
bool GetTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence, QUIBString &value,
                      const QUIBString &defaultValue) {
    if (HostGetTagParameter(request, name.Text(), occurrence, value)) return true;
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
    // The flag and the answer are separate: "off" or an unknown word such as "maybe" sets value to
    // false yet still answers true, because the parameter was present.
    value = text.IsTrue();
    return true;
}

bool GetNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                      QUIBHashedName &value, const QUIBHashedName &defaultValue, const QUIBHashedName *const *known,
                      std::size_t knownCount) {
    QUIBString text;
    if (!HostGetTagParameter(request, name.Text(), occurrence, text, known, knownCount)) {
        value = defaultValue;
        return false;
    }
    // The same bytes fold to the same hash: the constant is that name, without hashing it again.
    for (std::size_t i = 0; i < knownCount; ++i) {
        // This comparison is case-sensitive, so a keyword in other letter case falls through to
        // the folding constructor below, which still makes it equal to its constant. With
        // knownCount 0 the loop never touches known, which may then be null.
        if (text.Compare(known[i]->Text()) == QUIBCompareResult::Equal) {
            value = *known[i];
            return true;
        }
    }
    value = QUIBHashedName(text, QUIBHashedName::kFoldCase);
    return true;
}

bool GetRequiredTextParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBString &value) {
    // A parameter present with an empty text passes here without a report; only a refused request
    // counts as missing.
    if (GetTextParameter(request, name, occurrence, value, QUIBString())) return true;
    ReportMissingParameter(request, name);
    return false;
}

bool GetRequiredNameParameter(const QUIBRequest &request, const QUIBHashedName &name, uint32_t occurrence,
                              QUIBHashedName &value, const QUIBHashedName *const *known, std::size_t knownCount) {
    // A yes does not mean the name is one of known, which only saves work; callers must still
    // reject unsupported values, as HandleGetFileInfo does in its last branch.
    if (GetNameParameter(request, name, occurrence, value, QUIBHashedName(), known, knownCount)) return true;
    ReportMissingParameter(request, name);
    return false;
}

} // namespace florrim::services
