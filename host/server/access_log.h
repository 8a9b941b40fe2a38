// The access log: one line a request in the common log format, to standard output or a file.
//
//   127.0.0.1 - - [22/Dec/2026:06:00:00 +0000] "GET /index.html HTTP/1.1" 200 1234
//
// Secrets never reach it: the values of query parameters named "token" or
// "florrim-csrf" are written as "-". What the client sent is escaped
// (EscapeLogText), so a request cannot forge a line. Lines from several
// threads never mix.
#ifndef FLORRIM_HOST_SERVER_ACCESS_LOG_H
#define FLORRIM_HOST_SERVER_ACCESS_LOG_H

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace florrim::host {

class AccessLog {
public:
    // An empty path is standard output; a file is appended to.
    bool Open(const std::string &path, std::string *error);
    ~AccessLog();

    void Record(const std::string &client, const std::string &method, std::string_view target,
                const std::string &version, int status, uint64_t bytes);
    // Any other line (tag failures, the server's own messages), whole, escaped as a bare text.
    void Note(const std::string &line);

private:
    std::FILE *out_ = stdout;
    bool owned_ = false;
    std::mutex mutex_;
};

// The target with secret query values replaced by "-".
std::string RedactTarget(std::string_view target);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_ACCESS_LOG_H
