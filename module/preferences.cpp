// Building the region-preferences form and saving what was submitted.
#include "module/preferences.h"

#include "module/requests.h"
#include "module/tag_table.h"
#include "services/constants.h"
#include "services/host_operations.h"

using florrim::services::Constants;
using florrim::services::kTagCount;
using florrim::services::ModuleConstants;

namespace florrim::module {

namespace {

constexpr uint32_t kBoxesPerRow = 3;
// Room for the whole form, so that it is built without growing step by step.
constexpr uint32_t kFormSizeEstimate = 1536;

void AppendBox(const QUIBRequest &request, QUIBString &text, const QUIBString &name) {
    QUIBString value;
    HostGetPreference(request, name, value, Constants().yes);
    text.Append("<input type=\"checkbox\" name=\"");
    text.Append(name);
    text.Append("\" value=\"yes\"");
    if (value.Compare(Constants().yes) == QUIBCompareResult::Equal) text.Append(" CHECKED");
    text.Append(">");
    text.Append(name);
}

} // namespace

void BuildPreferencesForm(const QUIBRequest &request, QUIBString &text) {
    const ModuleConstants &constants = Constants();
    text.Reserve(text.Length() + kFormSizeEstimate);
    text.Append("<table width=\"100%\" border=\"2\" cellspacing=\"1\" cellpadding=\"4\" align=\"center\">");
    text.Append("\r\n<tr>\r\n<td>");
    text.Append("\r\n<table width=\"95%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\" align=\"center\">");
    text.Append("\r\n<tr><td colspan=\"3\">Deselect any QUIB tags that should be disabled for this "
                "region.<br><br></td></tr>");
    std::size_t next = 0;
    while (next < kTagCount) {
        text.Append("\r\n<tr><td width=\"33%\">");
        for (uint32_t cell = 0; cell < kBoxesPerRow; ++cell) {
            if (cell != 0) text.Append("</td><td width=\"33%\">");
            if (next < kTagCount) {
                AppendBox(request, text, constants.tagNames[next].Text());
                ++next;
            } else {
                text.Append("&nbsp;");
            }
        }
        text.Append("</td></tr>");
    }
    text.Append("\r\n</table>");
    text.Append("\r\n</td>\r\n</tr>");
    text.Append("\r\n</table>");
}

void SavePreferences(const QUIBRequest &request) {
    const ModuleConstants &constants = Constants();
    for (std::size_t i = 0; i < kTagCount; ++i) {
        const QUIBString &name = constants.tagNames[i].Text();
        // An unticked box is not submitted at all, so a missing field means "no".
        QUIBString value;
        HostGetFormArgument(request, name, value, QUIBString());
        if (value.IsEmpty()) value = constants.no;
        if (value.Compare(constants.no) == QUIBCompareResult::Equal) {
            HostSetPreference(request, name, constants.no);
        } else {
            HostRemovePreference(request, name);
        }
    }
}

uint32_t ProducePreferencesForm(const QUIBRequest &request) {
    QUIBString form;
    BuildPreferencesForm(request, form);
    HostWriteText(request, form);
    return QUIB_RESULT_OK;
}

uint32_t StorePreferencesForm(const QUIBRequest &request) {
    SavePreferences(request);
    return QUIB_RESULT_OK;
}

} // namespace florrim::module
