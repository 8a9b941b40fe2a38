// florrim-host serve's life: the listener bound, the event loop and the render workers run, and the stop that drains
// them.
#include "host/server/http_server.h"

#include "host/memory_budget.h"
#include "host/server/admin_page.h"
#include "host/server/connection.h"
#include "host/server/served_site.h"
#include "host/server/server_os.h"
#include "host/server/site_routes.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace florrim::host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kDrainLimit = std::chrono::seconds(30);
// A front server opens many connections at once.
constexpr int kListenBacklog = 512;

// Binds the address; false with the reason.
bool Listen(tcp::acceptor &acceptor, const std::string &host, int port, std::string &error) {
    boost::system::error_code failed;
    asio::ip::address address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, failed);
    if (failed) {
        error = "cannot listen on " + host + ": not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), failed);
    if (!failed) acceptor.set_option(asio::socket_base::reuse_address(true), failed);
    if (!failed) acceptor.bind(endpoint, failed);
    if (!failed) acceptor.listen(kListenBacklog, failed);
    if (failed) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + " (" + failed.message() + ")";
        return false;
    }
    return true;
}

void Accept(tcp::acceptor &acceptor, asio::io_context &io, ServerCore &core) {
    acceptor.async_accept(asio::make_strand(io),
                          [&acceptor, &io, &core](boost::system::error_code error, tcp::socket socket) {
                              if (!acceptor.is_open()) return;
                              if (!error) ServeConnection(std::move(socket), core);
                              // Out of descriptors: the backlog waits a moment rather than the loop spinning.
                              if (error == asio::error::no_descriptors)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                              Accept(acceptor, io, core);
                          });
}

} // namespace

int Serve(const ServeOptions &options) {
    server_os::RaiseOpenFileLimit();
    ServedSite served;
    std::string error;
    if (!served.Open(options, error)) {
        Complain(error);
        return 2;
    }
    const unsigned hardware = std::thread::hardware_concurrency() != 0 ? std::thread::hardware_concurrency() : 4;
    const unsigned workers = options.threads != 0 ? options.threads : hardware;
    // The event loop's threads read and write for every connection and send the static files themselves:
    // one a hardware thread, so that static files use the machine as the pages do. They never block for
    // long (a page's module calls run on the render workers), so many connections need no more.
    const unsigned loopThreads = hardware < 16 ? hardware : 16;

    asio::io_context io(static_cast<int>(loopThreads));
    // The accept loop re-arms itself on one loop thread while the stop closes the listener from
    // another; an acceptor is not safe for two threads at once, so both go through its own strand.
    auto acceptorStrand = asio::make_strand(io);
    tcp::acceptor acceptor(acceptorStrand);
    if (!Listen(acceptor, served.host, served.port, error)) {
        Complain(error);
        return 2;
    }
    const int port = acceptor.local_endpoint().port();
    // Bound: from here on nothing needs the privileges it was started with.
    if (!server_os::BecomeUser(options.user, &error)) {
        Complain(error);
        return 2;
    }
    if (server_os::RunsAsRoot()) Complain("warning: serving as root; --user NAME serves as that user instead");
    // The panel tells whoever asks which locations failed and why; said, not refused, since a
    // machine of one's own may well be reached by another address.
    if (options.dev && !acceptor.local_endpoint().address().is_loopback())
        Complain("warning: --dev shows each page's failures and warnings, with their locations, to every visitor; "
                 "it is meant for 127.0.0.1");

    // The workers start after the stop signals are taken (below), so that no worker receives them.
    std::unique_ptr<asio::thread_pool> renderers;
    MemoryBudget budget(options.memoryBudgetBytes);
    SiteRoutes routes(options, served.map, served.gate.get(), served.module, *served.preferences, budget,
                      [&renderers](std::function<void()> task) { asio::post(*renderers, std::move(task)); });
    ServerCore core{options, routes, served.log};

    // Stopping: the listener closes, new requests are answered 503 and
    // closed; once every request in flight has been answered, the loop ends.
    // Registered before any other thread starts, so that the stop signals reach only the waiting thread.
    // The stopping thread is not one of ours to join: the loop below waits
    // until it has let go of the event loop, which is torn down after it.
    // The promise lives in the stopping thread's own copy, so that it outlives this function.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> stopDone = stopped->get_future();
    server_os::CallOnStopRequest([&, stopped] {
        core.draining = true;
        asio::post(acceptorStrand, [&acceptor] {
            boost::system::error_code ignored;
            acceptor.close(ignored);
        });
        const auto until = std::chrono::steady_clock::now() + kDrainLimit;
        while (core.inFlight > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        io.stop();
        stopped->set_value();
    });

    renderers = std::make_unique<asio::thread_pool>(workers);
    // The loop runs until it is stopped, even at a moment when every request
    // is on a render worker and no connection waits on it, so that the
    // workers' answers always find it running.
    auto keepRunning = asio::make_work_guard(io);

    Accept(acceptor, io, core);
    // A handler that throws (memory for one connection's buffers ran out) ends that handler, not
    // the thread or the process: the loop takes up the next.
    auto runLoop = [&io] {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception &e) {
                Complain(std::string("a connection failed: ") + e.what());
            }
        }
    };
    std::vector<std::thread> loop;
    for (unsigned i = 1; i < loopThreads; ++i)
        loop.emplace_back(runLoop);
    // Said once every thread is started, so that "serving" means ready.
    const std::string shown = served.host.find(':') != std::string::npos ? "[" + served.host + "]" : served.host;
    const std::string base = "http://" + shown + ":" + std::to_string(port);
    std::cout << "florrim-host: serving " << served.map.Root() << " at " << base << "/ with " << workers << " threads"
              << std::endl;
    // The admin address holds the token: standard error, never the access log's standard output.
    if (served.gate) std::cerr << AdminAddressLine(base, *served.gate) << std::endl;
    runLoop();
    for (std::thread &thread : loop)
        thread.join();
    // The loop ends only when the stopping thread stops it; it may still be inside that call.
    stopDone.wait();
    renderers->join();
    served.module.Unload();
    std::cout << "florrim-host: stopped" << std::endl;
    return 0;
}

} // namespace florrim::host
