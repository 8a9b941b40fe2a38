// AccessLog: common-log-format lines, secrets redacted.
#include "host/server/access_log.h"

#include "host/server/log_text.h"

#include <ctime>

namespace florrim::host {

// An empty path keeps out_ on standard output with owned_ false. A file that cannot be opened
// returns false but leaves out_ on standard output too, so Record and Note still have a stream to
// write to.
bool AccessLog::Open(const std::string &path, std::string *error) {
    if (path.empty()) return true;
    out_ = std::fopen(path.c_str(), "ab");
    if (out_ == nullptr) {
        out_ = stdout;
        if (error != nullptr) *error = "cannot open the log file \"" + path + "\"";
        return false;
    }
    owned_ = true;
    return true;
}

AccessLog::~AccessLog() {
    // Only a stream that Open got from fopen is closed; standard output belongs to the process.
    if (owned_) std::fclose(out_);
}

std::string RedactTarget(std::string_view target) {
    const size_t question = target.find('?');
    if (question == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, question + 1));
    std::string_view query = target.substr(question + 1);
    size_t at = 0;
    bool first = true;
    // The bound is <= so that an empty last piece is still visited: "a=1&" has size 4, the second
    // round starts at 4, and the final '&' is kept. The last piece sets at to size + 1, which ends
    // the loop.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(at, end - at);
        const size_t equals = piece.find('=');
        // Without '=' the name is the whole piece, so a bare "token" is written as "token=-".
        // "/p?token=abc&x=1" becomes "/p?token=-&x=1".
        const std::string_view name = piece.substr(0, equals);
        if (!first) out += '&';
        first = false;
        if (name == "token" || name == "florrim-csrf") {
            out += std::string(name) + "=-";
        } else {
            out += std::string(piece);
        }
        at = end + 1;
    }
    return out;
}

void AccessLog::Record(const std::string &client, const std::string &method, std::string_view target,
                       const std::string &version, int status, uint64_t bytes) {
    char when[40];
    {
        // std::gmtime shares one result between threads.
        static std::mutex clock;
        // Held until strftime has copied the shared result into when, and released before Note
        // takes mutex_.
        std::lock_guard<std::mutex> lock(clock);
        const std::time_t now = std::time(nullptr);
        std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", std::gmtime(&now));
    }
    // A request line is text of the client's choosing: no control bytes or bare quotes reach the log.
    std::string line = (client.empty() ? std::string("-") : client) + " - - [" + when + "] \"" +
                       EscapeLogText(method, LogField::Quoted) + " " +
                       EscapeLogText(RedactTarget(target), LogField::Quoted) + " " +
                       EscapeLogText(version, LogField::Quoted) + "\" " + std::to_string(status) + " " +
                       (bytes == 0 ? std::string("-") : std::to_string(bytes));
    Note(line);
}

void AccessLog::Note(const std::string &given) {
    // A line already escaped passes unchanged; any other cannot break into two.
    const std::string line = EscapeLogText(given, LogField::Bare);
    // One lock spans the text, its newline and the flush, so no other thread's line lands between
    // them.
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace florrim::host
