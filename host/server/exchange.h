// One request as the routes see it, and the channel they answer it through.
//
// The connection (host/server/connection.h) reads a request, hands it to the
// routes (host/server/site_routes.h) with a ResponseChannel, and writes what
// the routes give it. Exactly one answer per request: Whole, File, or a
// stream (Open, Write..., Close). The routes know nothing of sockets or of
// the HTTP library; the channel knows nothing of pages.
#ifndef FLORRIM_HOST_SERVER_EXCHANGE_H
#define FLORRIM_HOST_SERVER_EXCHANGE_H

#include "host/server/byte_ranges.h"
#include "host/server/server_os.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace florrim::host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServedRequest {
    std::string method;  // "GET", "HEAD", "POST"
    std::string target;  // as sent: path and query
    std::string path;    // the target's path, percent-decoded once
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    std::string client;  // the peer's address
    HeaderList headers;
    std::string body;

    // The first value of a header (name in any letter case), or "" when absent.
    std::string_view Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    bool IsHead() const { return method == "HEAD"; }
};

class ResponseChannel {
public:
    virtual ~ResponseChannel() = default;

    // A whole response; its length is the body's (no body goes out for HEAD,
    // nor for 304). Any thread.
    virtual void Whole(int status, HeaderList headers, std::string body) = 0;

    // A file's bytes, read from the open file as they are sent: parts empty
    // is the whole file; one part a 206 with Content-Range; several a 206
    // multipart/byteranges of the media type. Any thread.
    virtual void File(HeaderList headers, std::shared_ptr<server_os::ReadFile> file, std::vector<ByteRange> parts,
                      std::string mediaType) = 0;

    // A response whose length is not known before it ends: Open sends the
    // status and headers, each Write sends bytes and returns once they are
    // written (false when the client is gone or too slow: the rest is not
    // sent), Close ends it (complete false: cut off, so the client sees the
    // response was not whole). Only on a thread that may wait (never the
    // connection's own).
    virtual bool Open(int status, HeaderList headers) = 0;
    virtual bool Write(const char *bytes, size_t count) = 0;
    virtual void Close(bool complete) = 0;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_EXCHANGE_H
