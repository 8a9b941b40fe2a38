// serve --dev's own requests: the reload script, and the question whether what a page read has changed.
#include "host/server/site_routes.h"

#include "host/server/dev_reload.h"
#include "host/server/http_facts.h"
#include "host/server/request_variables.h"

#include <string>

namespace florrim::host {

bool SiteRoutes::DevRequest(const ServedRequest &req, ResponseChannel &channel) {
    if (req.path == kReloadScriptPath) {
        channel.Whole(200, {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                      std::string(ReloadScript()));
        return true;
    }
    if (req.path != kChangesPath) return false;
    // A stat of the few files a page read: short enough for the event loop.
    FieldMap query = ParseUrlEncoded(QueryOf(req.target));
    AnswerPlain(channel, 200, stamps_.Compare(query["page"], query["since"]), {{"Cache-Control", "no-store"}});
    return true;
}

} // namespace florrim::host
