// One client connection of florrim-host serve: its requests read, handed to the routes, and answered in order.
//
// A connection waits for its requests without holding a thread: reads and
// writes are asynchronous on the event loop, and only a page's rendering
// (on a render worker) waits for its own writes. Requests are answered one
// after another in the order they came, so pipelined requests are answered
// as HTTP/1.1 wants. Limits: a connection may idle keepAliveSeconds between
// requests; a request's header must be whole within headerSeconds of its
// first byte and its body within headerSeconds more plus a second for every
// bodyMinRate bytes; every write must finish within timeoutSeconds (large
// writes are sent in slices, each with its own limit). A connection past a
// limit is closed.
#ifndef FLORRIM_HOST_SERVER_CONNECTION_H
#define FLORRIM_HOST_SERVER_CONNECTION_H

#include "host/server/access_log.h"
#include "host/server/http_server.h"
#include "host/server/site_routes.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>

namespace florrim::host {

// What every connection of a server shares.
struct ServerCore {
    const ServeOptions &options;
    SiteRoutes &routes;
    AccessLog &log;
    std::atomic<bool> draining{false};
    std::atomic<long> inFlight{0}; // requests read and not yet answered
};

// Starts serving a connection that was just accepted; it lives as long as its socket.
void ServeConnection(boost::asio::ip::tcp::socket socket, ServerCore &core);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_CONNECTION_H
