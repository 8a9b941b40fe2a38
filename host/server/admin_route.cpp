// serve's admin page: the token checked, the region's preferences form shown and, posted with its check value, saved.
#include "host/server/site_routes.h"

#include "host/page_session.h"
#include "host/server/http_facts.h"
#include "host/server/request_variables.h"
#include "host/text.h"

namespace florrim::host {

namespace {

// The header wins over the query: once it starts with "Bearer " (exact case, one space), the rest
// is the token even when empty, and the query is not read. Another scheme falls through to the
// "token" query field, and with neither the result is an empty string for the gate to judge.
std::string OfferedToken(const ServedRequest &request) {
    const std::string_view authorization = request.Header("Authorization");
    if (authorization.compare(0, 7, "Bearer ") == 0) return std::string(authorization.substr(7));
    FieldMap query = ParseUrlEncoded(QueryOf(request.target));
    auto found = query.find("token");
    return found == query.end() ? std::string() : found->second;
}

} // namespace

void SiteRoutes::Admin(const ServedRequest &req, ResponseChannel &channel) {
    if (gate_ == nullptr) return AnswerPlain(channel, 404, "Not found");
    // The token is in the address: no other site may be told it, nor frame the page.
    HeaderList headers{{"Cache-Control", "no-store"},
                       {"Referrer-Policy", "no-referrer"},
                       {"Content-Security-Policy", "frame-ancestors 'none'"}};
    // The token is checked before the path, so a caller without it gets 403 whatever path was
    // asked and learns nothing about which paths exist.
    if (!gate_->TokenMatches(OfferedToken(req))) return AnswerPlain(channel, 403, "Forbidden", headers);
    if (req.path != kAdminPath) return AnswerPlain(channel, 404, "Not found", headers);

    // Held to the end of the request: loading, changing and saving must be one step, or two posts
    // at once could each load the old preferences and the later save would undo the earlier.
    std::lock_guard<std::mutex> lock(adminMutex_);
    std::string error, notice;
    PreferenceStore preferences;
    if (!preferences.Load(options_.stateFolder, options_.region, &error)) {
        Complain(error);
        return AnswerPlain(channel, 500, "The region's preferences cannot be read", headers);
    }
    PageSession session(module_, preferences, nullptr);
    if (req.method == "POST") {
        FieldMap fields;
        // Nothing more is sent after a false return, so FormOf must have answered on the channel
        // itself.
        if (!FormOf(req, channel, fields)) return;
        auto csrf = fields.find(kCsrfField);
        if (csrf == fields.end() || !gate_->CsrfMatches(csrf->second)) {
            return AnswerPlain(channel, 403, "Forbidden: the form's check value is missing or wrong; reload the page",
                               headers);
        }
        // The check value and the token belong to this page, so they are taken out before the
        // remaining fields reach the module as form arguments.
        fields.erase(kCsrfField);
        fields.erase("token");
        session.SetFormArguments(fields);
        const uint32_t saved = session.SavePreferences();
        // A module error skips Save, so the stored preferences stay as they were.
        if (saved != 0 || !preferences.Save(&error)) {
            Complain("cannot save the preferences: " + (saved != 0 ? FourCCText(saved) : error));
            return AnswerPlain(channel, 500, "The preferences could not be saved", headers);
        }
        notice = "Saved the preferences of region \"" + options_.region + "\".";
    }
    uint32_t result = 0;
    // Built after any save, so a post is answered with the form as it stands afterwards.
    const std::string form = session.PreferencesForm(&result);
    if (result != 0) return AnswerPlain(channel, 500, "The module gave no preferences form", headers);
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    channel.Whole(200, std::move(headers), AdminPageHtml(options_.region, form, gate_->Csrf(), notice));
}

} // namespace florrim::host
