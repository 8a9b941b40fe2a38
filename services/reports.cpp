// The missing-parameter, invalid-mode and thrown-exception reports, and HTML escaping of inserted texts.
#include "services/reports.h"

#include "services/constants.h"
#include "services/host_operations.h"

namespace florrim::services {

QUIBString EscapeHtml(const QUIBString &text) {
    uint32_t extra = 0;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        switch (text.CharAt(i)) {
        case '&': extra += 4; break;
        case '<':
        case '>': extra += 3; break;
        case '"': extra += 5; break;
        default: break;
        }
    }
    if (extra == 0) return text;
    QUIBString escaped;
    escaped.Reserve(text.Length() + extra);
    for (uint32_t i = 0; i < text.Length(); ++i) {
        char character = text.CharAt(i);
        switch (character) {
        case '&': escaped.Append("&amp;"); break;
        case '<': escaped.Append("&lt;"); break;
        case '>': escaped.Append("&gt;"); break;
        case '"': escaped.Append("&quot;"); break;
        default: escaped.Append(character); break;
        }
    }
    return escaped;
}

void ReportMissingParameter(const QUIBRequest &request, const QUIBHashedName &name) {
    // The tag's name is asked for again for the suggestion: the message is
    // complete before the suggestion is begun.
    QUIBString message = "An &lt;";
    message.Append(EscapeHtml(HostGetTagName(request)));
    message.Append("&gt; tag was found but it is missing its &quot;");
    message.Append(name.Text());
    message.Append("&quot; parameter.");

    QUIBString suggestion = "Check the &lt;";
    suggestion.Append(EscapeHtml(HostGetTagName(request)));
    suggestion.Append("&gt; tag to see if the &quot;");
    suggestion.Append(name.Text());
    suggestion.Append("&quot; parameter is missing or misspelled.");

    HostSetErrorInfo(request, message, suggestion);
}

uint32_t ReportInvalidMode(const QUIBRequest &request, const QUIBHashedName &mode, const char *quote) {
    QUIBString message = "The value ";
    message.Append(quote);
    message.Append(EscapeHtml(mode.Text()));
    message.Append(quote);
    message.Append(" is an invalid mode value.");
    QUIBString suggestion = "Please set the ";
    suggestion.Append(quote);
    suggestion.Append(Constants().mode.Text());
    suggestion.Append(quote);
    suggestion.Append(" parameter equal to a valid mode value.");
    HostSetErrorInfo(request, message, suggestion);
    return QUIB_RESULT_INVALID_PARAMETER;
}

void ReportThrownException(const QUIBRequest &request) noexcept {
    // Both texts are constants and the call passes them from their own
    // storage, so nothing here allocates; the try only keeps the promise.
    try {
        const ModuleConstants &constants = Constants();
        HostSetErrorInfo(request, constants.thrownExceptionMessage, constants.thrownExceptionSuggestion);
    } catch (...) {
    }
}

uint32_t ReportFailure(const QUIBRequest &request, uint32_t result, const char *message, const char *suggestion) {
    HostSetErrorInfo(request, message, suggestion);
    return result;
}

} // namespace florrim::services
