// The word-choice fetches of the opt-in parameters and their invalid-value report.
#include "services/choice_parameters.h"

#include "foundation/string.h"
#include "services/host_operations.h"
#include "services/reports.h"

namespace florrim::services {

namespace {

// Turns the text of a tag parameter into an index in a list of accepted words, which the yes/no
// fetch then reduces to a bool. Text outside the list is reported to the host before the fetch
// answers false.
const char *const kYesNoWords[] = {"false", "f", "no", "n", "off", "0", "true", "t", "yes", "y", "on", "1"};
// Splits the list by position: "off" at 4 is below it and means no, "on" at 10 means yes. Adding a
// no word moves this number.
constexpr uint32_t kFirstYesWord = 6;

// The words as a page author reads them in the report: yes before no.
const char *const kYesNoWordsShown[] = {"yes", "y", "true", "t", "on", "1", "no", "n", "false", "f", "off", "0"};

// "The value &quot;VALUE&quot; is an invalid NAME value.", the first line of both reports.
QUIBString InvalidValueMessage(const QUIBHashedName &name, const QUIBString &value) {
    QUIBString message = "The value &quot;";
    message.Append(EscapeHtml(value));
    message.Append("&quot; is an invalid ");
    message.Append(name.Text());
    message.Append(" value.");
    return message;
}

// The value is one of `words`, or the report lists `shown`, the words as a page author reads them.
bool GetChoice(const QUIBRequest &request, const QUIBHashedName &name, const char *const *words, uint32_t count,
               const char *const *shown, uint32_t &choice, uint32_t defaultChoice) {
    QUIBString value;
    if (!HostGetTagParameter(request, name.Text(), 0, value)) {
        choice = defaultChoice;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (value.Compare(words[i], kIgnoreCase) == QUIBCompareResult::Equal) {
            choice = i;
            return true;
        }
    }
    QUIBString suggestion = "Please set the &quot;";
    suggestion.Append(name.Text());
    suggestion.Append("&quot; parameter to one of: ");
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) suggestion.Append(", ");
        suggestion.Append(shown[i]);
    }
    suggestion.Append(".");
    HostSetErrorInfo(request, InvalidValueMessage(name, value), suggestion);
    return false;
}

} // namespace

uint32_t ReportInvalidValue(const QUIBRequest &request, const QUIBHashedName &name, const QUIBString &value) {
    QUIBString suggestion = "Please set the &quot;";
    suggestion.Append(name.Text());
    suggestion.Append("&quot; parameter equal to a valid ");
    suggestion.Append(name.Text());
    suggestion.Append(" value.");
    HostSetErrorInfo(request, InvalidValueMessage(name, value), suggestion);
    return QUIB_RESULT_INVALID_PARAMETER;
}

bool GetChoiceParameter(const QUIBRequest &request, const QUIBHashedName &name, const char *const *words,
                        uint32_t count, uint32_t &choice, uint32_t defaultChoice) {
    return GetChoice(request, name, words, count, words, choice, defaultChoice);
}

bool GetYesNoParameter(const QUIBRequest &request, const QUIBHashedName &name, bool &value, bool defaultValue) {
    uint32_t choice = 0;
    if (!GetChoice(request, name, kYesNoWords, sizeof kYesNoWords / sizeof kYesNoWords[0], kYesNoWordsShown, choice,
                   defaultValue ? kFirstYesWord : 0)) {
        return false;
    }
    value = choice >= kFirstYesWord;
    return true;
}

} // namespace florrim::services
