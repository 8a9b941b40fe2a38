// The HTTP side of florrim-host serve: routes, static files, pages, the admin page, limits and shutdown.
#include "host/server/http_server.h"

#include "host/os_environment.h"
#include "host/os_files.h"
#include "host/preference_store.h"
#include "host/protocol.h"
#include "host/server/access_log.h"
#include "host/server/admin_page.h"
#include "host/server/http_facts.h"
#include "host/server/log_text.h"
#include "host/server/page_render.h"
#include "host/server/request_variables.h"
#include "host/server/server_os.h"
#include "host/server/site_map.h"
#include "host/site_host.h"
#include "host/site_resolver.h"
#include "host/text.h"

// A front server opens many connections at once; the library's default backlog of 5 drops them.
#define CPPHTTPLIB_LISTEN_BACKLOG 512
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace florrim::host {

namespace {

constexpr size_t kMaxPageBytes = 64u << 20;
constexpr auto kDrainLimit = std::chrono::seconds(30);

// A request's hooks (routing, the body's writer, the log) all run on the
// worker thread that took the request, one after another, so these carry a
// request's facts from one hook to the next.
thread_local bool requestCounted = false;
thread_local uint64_t bytesStreamed = 0;
constexpr size_t kMaxHeaderCount = 100;

// Whole lines, so that the lines of requests on several threads never mix.
void Complain(const std::string &what) {
    static std::mutex lines;
    const std::string line = "florrim-host: " + EscapeLogText(what, LogField::Bare) + "\n";
    std::lock_guard<std::mutex> lock(lines);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Plain(httplib::Response &res, int status, const std::string &text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

bool SplitListen(const std::string &listen, std::string &host, int &port) {
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) return false;
    host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string digits = listen.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(digits);
    return port <= 65535;
}

std::unique_ptr<std::string> ReadWhole(server_os::ReadFile &file, size_t limit) {
    if (file.Size() > limit) return nullptr;
    auto text = std::make_unique<std::string>(static_cast<size_t>(file.Size()), '\0');
    size_t have = 0;
    while (have < text->size()) {
        const long long got = file.ReadAt(have, &(*text)[have], text->size() - have);
        if (got < 0) return nullptr;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    text->resize(have);
    return text;
}

// The library cuts every response to the request's ranges as it writes it,
// with the ranges as the client sent them: a range past the end would
// promise bytes that never come, and it would cut error pages too. So the
// server settles them first, in the request the library keeps for the
// response (a non-const object that the handlers see as const): made
// absolute and clamped to the file, or dropped where they do not apply.
httplib::Ranges &RangesOf(const httplib::Request &req) { return const_cast<httplib::Request &>(req).ranges; }

constexpr size_t kMaxRanges = 16;

// False when no range can be satisfied (416). Too many ranges are ignored
// (the whole file is sent), as a server may.
bool SettleRanges(const httplib::Request &req, uint64_t size) {
    auto &ranges = RangesOf(req);
    if (ranges.empty()) return true;
    if (ranges.size() > kMaxRanges) {
        ranges.clear();
        return true;
    }
    httplib::Ranges settled;
    const auto length = static_cast<decltype(httplib::Range().first)>(size);
    for (auto [first, last] : ranges) {
        if (first < 0) { // the last N bytes
            if (last <= 0 || length == 0) continue;
            first = last >= length ? 0 : length - last;
            last = length - 1;
        } else {
            if (first >= length || (last >= 0 && last < first)) continue;
            if (last < 0 || last >= length) last = length - 1;
        }
        settled.emplace_back(first, last);
    }
    ranges = std::move(settled);
    return !ranges.empty();
}

class Site {
public:
    Site(const ServeOptions &options, SiteMap &map, AdminGate *gate, AccessLog &log)
        : options_(options), map_(map), gate_(gate), log_(log) {}

    void Handle(const httplib::Request &req, httplib::Response &res) {
        // Only a static file's bytes are sent in ranges; everything else whole.
        httplib::Ranges ranges = std::move(RangesOf(req));
        RangesOf(req).clear();
        const SiteTarget target = req.path.compare(0, 10, "/_florrim/") == 0 ? SiteTarget{} : map_.Find(req.path);
        if (target.kind == SiteTarget::Kind::File) RangesOf(req) = std::move(ranges);
        if (req.path.compare(0, 10, "/_florrim/") == 0) return Admin(req, res);
        switch (target.kind) {
        case SiteTarget::Kind::Missing: return Plain(res, 404, "Not found");
        case SiteTarget::Kind::Forbidden: return Plain(res, 403, "Forbidden");
        case SiteTarget::Kind::Redirect: {
            std::string location = req.path + "/";
            const std::string_view query = QueryOf(req.target);
            if (!query.empty()) location += "?" + std::string(query);
            res.set_header("Location", location);
            return Plain(res, 301, "Moved to " + location);
        }
        case SiteTarget::Kind::File: return StaticFile(req, res, target.nativePath);
        case SiteTarget::Kind::Page: return Page(req, res, target.nativePath);
        }
    }

private:
    void StaticFile(const httplib::Request &req, httplib::Response &res, const std::string &path) {
        std::shared_ptr<server_os::ReadFile> file = server_os::OpenForReading(path);
        if (!file) return Plain(res, 404, "Not found");
        if (!file->IsRegular() || !map_.Holds(file->FinalPath())) return Plain(res, 403, "Forbidden");
        if (req.method == "POST") {
            res.set_header("Allow", "GET, HEAD");
            return Plain(res, 405, "Method not allowed");
        }
        const uint64_t size = file->Size();
        const std::string tag = EntityTag(size, file->ModifiedSeconds(), file->ModifiedNanoseconds());
        res.set_header("ETag", tag);
        res.set_header("Last-Modified", HttpDate(file->ModifiedSeconds()));
        res.set_header("Accept-Ranges", "bytes");
        // If-None-Match decides when present; If-Modified-Since only without it.
        if (req.has_header("If-None-Match")) {
            if (NoneMatchHolds(req.get_header_value("If-None-Match"), tag)) {
                res.status = 304;
                return;
            }
        } else if (req.has_header("If-Modified-Since")) {
            std::optional<int64_t> since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
            if (since && file->ModifiedSeconds() <= *since) {
                res.status = 304;
                return;
            }
        }
        if (!SettleRanges(req, size)) {
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.status = 416;
            return;
        }
        const std::string type = MediaTypeOf(path);
        if (size == 0) {
            res.set_content("", type);
            return;
        }
        res.set_content_provider(static_cast<size_t>(size), type,
                                 [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                     char buffer[64 * 1024];
                                     while (length > 0) {
                                         const size_t want = length < sizeof buffer ? length : sizeof buffer;
                                         const long long got = file->ReadAt(offset, buffer, want);
                                         if (got <= 0) return false; // shrank or failed: the connection ends
                                         if (!sink.write(buffer, static_cast<size_t>(got))) return false;
                                         offset += static_cast<size_t>(got);
                                         length -= static_cast<size_t>(got);
                                     }
                                     return true;
                                 });
    }

    bool FormOf(const httplib::Request &req, httplib::Response &res, FieldMap &form) {
        if (req.method != "POST") return true;
        const std::string type = LowerAscii(req.get_header_value("Content-Type"));
        if (type.compare(0, 33, "application/x-www-form-urlencoded") != 0) {
            Plain(res, 415, "Only application/x-www-form-urlencoded forms are accepted");
            return false;
        }
        form = ParseUrlEncoded(req.body);
        return true;
    }

    void Page(const httplib::Request &req, httplib::Response &res, const std::string &path) {
        // A page named *.post.html changes something (a guestbook's append):
        // it runs for a submitted form only, never for a visit or a crawler.
        const std::string name = NativePath::FromText(path).Name();
        if (req.method != "POST" && LowerAscii(name).find(".post.") != std::string::npos) {
            res.set_header("Allow", "POST");
            return Plain(res, 405, "This page takes a submitted form");
        }
        RequestVariables variables;
        variables.query = ParseUrlEncoded(QueryOf(req.target));
        if (!FormOf(req, res, variables.form)) return;

        std::unique_ptr<server_os::ReadFile> file = server_os::OpenForReading(path);
        if (!file) return Plain(res, 404, "Not found");
        if (!file->IsRegular() || !map_.Holds(file->FinalPath())) return Plain(res, 403, "Forbidden");
        std::unique_ptr<std::string> page = ReadWhole(*file, kMaxPageBytes);
        file.reset();
        if (!page) return Plain(res, 500, "The page cannot be read");

        SiteResolver resolver;
        std::string error;
        if (!resolver.Open(map_.Root(), path, &error)) {
            Complain(error);
            return Plain(res, 403, "Forbidden");
        }
        PreferenceStore preferences;
        if (!preferences.Load(options_.stateFolder, options_.region, &error)) {
            Complain(error);
            return Plain(res, 500, "The region's preferences cannot be read");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.renderLimitSeconds);
        ServedSiteHost host(preferences, &resolver, variables.PageVariables(), deadline);
        host.SetFormArguments(variables.form);
        if (!host.Start(options_.modulePath, &error)) {
            Complain(error);
            return Plain(res, 500, "The module cannot be used");
        }
        auto body = std::make_shared<std::string>();
        const std::vector<Failure> failures =
            RenderPageTo(host, *page, !options_.quiet, [&body](const char *bytes, size_t length) {
                body->append(bytes, length);
                return true;
            });
        host.Stop();
        for (const Failure &failure : failures) {
            const std::string place = req.path + ":" + std::to_string(failure.line) + ": ";
            if (failure.warning) {
                Complain(place + "warning: " + failure.message);
                continue;
            }
            std::string line = place + "<" + failure.tag + "> failed (" + failure.code + "): " + failure.message;
            if (!failure.suggestion.empty()) line += " [" + failure.suggestion + "]";
            Complain(line);
        }
        if (preferences.Changed() && !preferences.Save(&error)) Complain("cannot save the preferences: " + error);
        if (host.TimedOut()) return Plain(res, 503, "The page took longer than its time limit");

        // A failed tag still gives 200: the page was rendered, with the failure marked in it.
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        const std::string type = MediaTypeOf(path);
        if (req.version == "HTTP/1.0") {
            res.set_content(*body, type);
            return;
        }
        // Chunked, as the page will be once it is written while it renders.
        res.set_chunked_content_provider(type, [body](size_t, httplib::DataSink &sink) {
            if (!body->empty() && !sink.write(body->data(), body->size())) return false;
            bytesStreamed += body->size();
            sink.done();
            return true;
        });
    }

    std::string OfferedToken(const httplib::Request &req) const {
        const std::string authorization = req.get_header_value("Authorization");
        if (authorization.compare(0, 7, "Bearer ") == 0) return authorization.substr(7);
        FieldMap query = ParseUrlEncoded(QueryOf(req.target));
        auto found = query.find("token");
        return found == query.end() ? std::string() : found->second;
    }

    void Admin(const httplib::Request &req, httplib::Response &res) {
        if (gate_ == nullptr) return Plain(res, 404, "Not found");
        res.set_header("Cache-Control", "no-store");
        // The token is in the address: no other site may be told it, nor frame the page.
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
        if (!gate_->TokenMatches(OfferedToken(req))) return Plain(res, 403, "Forbidden");
        if (req.path != kAdminPath) return Plain(res, 404, "Not found");

        std::lock_guard<std::mutex> lock(adminMutex_);
        std::string error, notice;
        PreferenceStore preferences;
        if (!preferences.Load(options_.stateFolder, options_.region, &error)) {
            Complain(error);
            return Plain(res, 500, "The region's preferences cannot be read");
        }
        SiteHost host(preferences, nullptr);
        if (!host.Start(options_.modulePath, &error)) {
            Complain(error);
            return Plain(res, 500, "The module cannot be used");
        }
        if (req.method == "POST") {
            FieldMap fields;
            if (!FormOf(req, res, fields)) return;
            auto csrf = fields.find(kCsrfField);
            if (csrf == fields.end() || !gate_->CsrfMatches(csrf->second)) {
                return Plain(res, 403, "Forbidden: the form's check value is missing or wrong; reload the page");
            }
            fields.erase(kCsrfField);
            fields.erase("token");
            host.SetFormArguments(fields);
            const uint32_t saved = host.SavePreferences();
            if (saved != 0 || !preferences.Save(&error)) {
                Complain("cannot save the preferences: " + (saved != 0 ? FourCCText(saved) : error));
                return Plain(res, 500, "The preferences could not be saved");
            }
            notice = "Saved the preferences of region \"" + options_.region + "\".";
        }
        uint32_t result = 0;
        const std::string form = host.PreferencesForm(&result);
        host.Stop();
        if (result != 0) return Plain(res, 500, "The module gave no preferences form");
        res.status = 200;
        res.set_content(AdminPageHtml(options_.region, form, gate_->Csrf(), notice), "text/html; charset=utf-8");
    }

    const ServeOptions &options_;
    SiteMap &map_;
    AdminGate *gate_;
    AccessLog &log_;
    std::mutex adminMutex_;
};

// The connection rules: worker threads, timeouts, keep-alive and the largest request body.
void SetConnectionRules(httplib::Server &server, const ServeOptions &options, unsigned threads) {
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_read_timeout(static_cast<time_t>(options.timeoutSeconds), 0);
    server.set_write_timeout(static_cast<time_t>(options.timeoutSeconds), 0);
    // Headers and body go out in separate writes; without this the second waits for the client's delayed ACK.
    server.set_tcp_nodelay(true);
    // A connection holds its worker thread while it is open: an idle one lets go
    // soon, and a busy one after a while, so that queued connections get a turn.
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(options.maxBodyBytes);
}

// GET, HEAD and POST go to the site; the other methods are refused, and an error without a body gets one.
void Route(httplib::Server &server, Site &site) {
    auto handle = [&site](const httplib::Request &req, httplib::Response &res) {
        try {
            site.Handle(req, res);
        } catch (const std::exception &e) {
            Complain(std::string("unexpected failure: ") + e.what());
            Plain(res, 500, "Internal error");
        }
    };
    server.Get(".*", handle); // HEAD too
    server.Post(".*", handle);
    auto notAllowed = [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Allow", "GET, HEAD, POST");
        Plain(res, 405, "Method not allowed");
    };
    server.Put(".*", notAllowed);
    server.Delete(".*", notAllowed);
    server.Patch(".*", notAllowed);
    server.Options(".*", notAllowed);
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty() && res.status >= 400) Plain(res, res.status, httplib::detail::status_message(res.status));
    });
}

// What one run of the server holds: the site's map, where it listens, the module (loaded once for the
// whole run, so that each request's load finds it in memory), the admin gate and the access log.
struct ServedSite {
    SiteMap map;
    std::string host;
    int port = 0;
    PreferenceStore probe;
    SiteHost resident{probe, nullptr};
    std::unique_ptr<AdminGate> gate;
    AccessLog log;

    // Opens each in turn; false with what went wrong, in words for the operator.
    bool Open(const ServeOptions &options, std::string &error) {
        if (!map.Open(options.site, options.pageExtensions,
                      SitePrivacy{options.privatePatterns, options.adminTokenFile, options.stateFolder}, &error)) {
            return false;
        }
        if (!SplitListen(options.listen, host, port)) {
            error = "--listen takes HOST:PORT, not \"" + options.listen + "\"";
            return false;
        }
        // The module confines every file operation to the site, as for render.
        std::optional<std::string> realRoot = os::RealPath(map.Root());
        if (!realRoot || !os::SetProcessVariable(os::kConfinementRootVariable, *realRoot)) {
            error = "cannot set the confinement root to the site \"" + map.Root() + "\"";
            return false;
        }
        if (!probe.Load(options.stateFolder, options.region, &error)) return false;
        if (!resident.Start(options.modulePath, &error)) return false;
        if (options.admin) {
            gate = std::make_unique<AdminGate>();
            if (!gate->Open(options.adminTokenFile, options.site, &error)) return false;
        }
        return log.Open(options.logFile, &error);
    }
};

} // namespace

int Serve(const ServeOptions &options) {
    ServedSite served;
    std::string error;
    if (!served.Open(options, error)) {
        Complain(error);
        return 2;
    }
    SiteMap &map = served.map;
    const std::string &host = served.host;
    int port = served.port;
    SiteHost &resident = served.resident;
    const std::unique_ptr<AdminGate> &gate = served.gate;
    AccessLog &log = served.log;

    httplib::Server server;
    const unsigned threads = options.threads != 0
                                 ? options.threads
                                 : (std::thread::hardware_concurrency() != 0 ? std::thread::hardware_concurrency() : 4);
    SetConnectionRules(server, options, threads);
    // Stopping: new requests are answered 503 and closed; once every request
    // in flight has been answered, the server stops. (The library's own stop
    // would cut responses that are being written.)
    std::atomic<bool> draining{false};
    std::atomic<long> inFlight{0};
    const size_t maxHeaderBytes = options.maxHeaderBytes;
    server.set_pre_routing_handler([&, maxHeaderBytes](const httplib::Request &req, httplib::Response &res) {
        bytesStreamed = 0;
        ++inFlight;
        requestCounted = true;
        if (draining) {
            --inFlight;
            requestCounted = false;
            res.set_header("Connection", "close");
            Plain(res, 503, "The server is stopping");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t bytes = req.target.size();
        for (const auto &[name, value] : req.headers)
            bytes += name.size() + value.size() + 4;
        if (bytes > maxHeaderBytes || req.headers.size() > kMaxHeaderCount) {
            Plain(res, 431, "Request header fields too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    Site site(options, map, gate.get(), log);
    Route(server, site);
    server.set_logger([&](const httplib::Request &req, const httplib::Response &res) {
        uint64_t bytes = res.body.size();
        if (bytes == 0) bytes = res.content_length_ != 0 ? res.content_length_ : bytesStreamed;
        if (req.method == "HEAD") bytes = 0;
        log.Record(req.remote_addr, req.method, req.target, req.version, res.status, bytes);
        if (requestCounted) {
            requestCounted = false;
            --inFlight;
        }
    });

    // Before the worker threads start, so that the stop signals reach only the waiting thread.
    server_os::CallOnStopRequest([&] {
        draining = true;
        const auto until = std::chrono::steady_clock::now() + kDrainLimit;
        while (inFlight > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.stop();
    });

    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(host, port)) {
        port = 0;
    }
    if (port == 0) {
        Complain("cannot listen on " + options.listen);
        return 2;
    }
    if (!server_os::BecomeUser(options.user, &error)) {
        Complain(error);
        return 2;
    }
    if (server_os::RunsAsRoot()) Complain("warning: serving as root; --user NAME serves as that user instead");
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string base = "http://" + shown + ":" + std::to_string(port);
    std::cout << "florrim-host: serving " << map.Root() << " at " << base << "/ with " << threads << " threads"
              << std::endl;
    if (gate) std::cerr << AdminAddressLine(base, *gate) << std::endl;
    server.listen_after_bind();
    resident.Stop();
    std::cout << "florrim-host: stopped" << std::endl;
    return 0;
}

} // namespace florrim::host
