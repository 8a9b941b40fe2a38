// A connection's life: reading requests with their deadlines, writing whole, file and streamed responses.
// Kept whole: the reading, the replies and the file sender share one connection's socket, strand and deadlines.
#include "host/server/connection.h"

#include "host/server/request_variables.h"
#include "host/server/server_os.h"
#include "host/text.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace florrim::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

// Counts field lines, repeated names included: the hundredth passes and the next is refused with
// 431.
constexpr size_t kMaxHeaderCount = 100;
// One request line or header line, as common servers bound them.
constexpr size_t kMaxLine = 8192;
// The most a single write sends: a large piece goes in slices, so that each
// has its own time limit and a slow reader of a large file is judged by its
// progress, not by the file's size.
constexpr size_t kSlice = 256 * 1024;
// A static file no larger than this goes out with its header in one write.
constexpr size_t kSmallFile = 256 * 1024;
constexpr const char *kBoundary = "florrim-byteranges-7d1c";

// Gives the number and its standard reason, for example "206 Partial Content".
std::string StatusLine(int status) {
    const http::status code = http::int_to_status(static_cast<unsigned>(status));
    const beast::string_view reason = http::obsolete_reason(code);
    return std::to_string(status) + " " + std::string(reason.data(), reason.size());
}

// Reply needs only a pointer to it here; the Reply methods that call into it are defined after the
// class.
class Connection;

// The answer to one request, as the routes give it (host/server/exchange.h).
class Reply : public ResponseChannel {
public:
    Reply(std::shared_ptr<Connection> connection, std::shared_ptr<ServedRequest> request, bool keepAlive)
        : connection_(std::move(connection)), request_(std::move(request)), keepAlive_(keepAlive) {}

    void Whole(int status, HeaderList headers, std::string body) override;
    void File(HeaderList headers, std::shared_ptr<server_os::ReadFile> file, std::vector<ByteRange> parts,
              std::string mediaType) override;
    bool Open(int status, HeaderList headers) override;
    bool Write(const char *bytes, size_t count) override;
    void Close(bool complete) override;

private:
    // The status line and headers, with Date, Server's framing and Connection added.
    std::string Head(int status, const HeaderList &headers, std::optional<uint64_t> length, bool chunked);
    // Sends from a worker and waits for the write to end; false when it failed.
    bool SendAndWait(std::vector<std::string> pieces, const char *bytes = nullptr, size_t count = 0);

    // Keeps the connection alive while a worker prepares the answer, when no read or write is
    // pending to hold it.
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<ServedRequest> request_;
    // Settled when the request is dispatched; Open clears it for a streamed HTTP/1.0 answer.
    // Draining is asked again when the answer is made, since the server may have begun to stop
    // meanwhile.
    bool keepAlive_;
    // Zero until Open; after that it marks a streamed answer under way, and Whole and File do
    // nothing.
    int status_ = 0;
    bool chunked_ = false;
    // Set by the first failed write and never cleared: later writes return false without touching
    // the socket.
    bool broken_ = false;
    bool answered_ = false; // a whole or file answer went out: nothing more may be sent for this request
    uint64_t sent_ = 0;     // body bytes
};

// Runs one request at a time in a loop: wait, read the header, read the body if there is one,
// dispatch, and Finished starts the next wait. No read is started while an answer is being made,
// which keeps the answers in order. No one owns the object outright: each pending handler and each
// Reply holds a shared pointer, and it goes away with the last of them.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ServerCore &core) : stream_(std::move(socket)), core_(core) {
        ErrorCode ignored;
        // The peer may have gone already, in which case the address cannot be had and the log
        // shows "-".
        auto endpoint = stream_.socket().remote_endpoint(ignored);
        client_ = ignored ? std::string("-") : endpoint.address().to_string();
    }

    // Separate from the constructor because shared_from_this works only once a shared pointer owns
    // the object. The dispatch moves the work onto the strand.
    void Start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
    }

    // Everything below runs on the connection's strand.
    template <class Buffers, class Done> void Send(const Buffers &buffers, Done done) {
        stream_.expires_after(std::chrono::seconds(core_.options.timeoutSeconds));
        asio::async_write(stream_, buffers, std::move(done));
    }
    // Ends a request and must run exactly once for each, since it takes back the inFlight count
    // that Dispatch or Refuse added. The log is written before the count drops, so a count of zero
    // means that every answered request has been recorded.
    void Finished(const ServedRequest &request, int status, uint64_t bytes, bool close) {
        core_.log.Record(request.client, request.method, request.target, request.version, status,
                         request.IsHead() ? 0 : bytes);
        --core_.inFlight;
        if (close && linger_) return Linger();
        if (close) return Shut();
        WaitForRequest();
    }
    // After refusing a request whose bytes are still coming (a body too
    // large), the rest is read and dropped for a moment before the
    // connection closes, so that the client gets to read the refusal instead
    // of a reset.
    void Linger() {
        ErrorCode ignored;
        // Only the sending side is closed, so the client sees the end of the answer while its own
        // bytes are still taken in.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not renewed by Drop, so the two seconds bound all the dropping together,
        // however steadily the client sends.
        stream_.expires_after(std::chrono::seconds(2));
        Drop();
    }
    // The bytes read are never committed to the buffer, so each read reuses the same space and
    // memory does not grow. It stops at an error, the time limit or more than 64 MiB.
    void Drop() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](ErrorCode error, size_t count) {
            self->dropped_ += count;
            if (error || self->dropped_ > (64u << 20)) return self->Shut();
            self->Drop();
        });
    }
    // Errors are ignored because the peer may have closed first, and the socket is closed either
    // way.
    void Shut() {
        ErrorCode ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }
    beast::tcp_stream::executor_type Executor() { return stream_.get_executor(); }
    bool Draining() const { return core_.draining; }
    const ServeOptions &Options() const { return core_.options; }

private:
    void WaitForRequest() {
        // A request already in the buffer (pipelined) is read at once; else the
        // connection waits, holding no thread, for the first byte of the next.
        if (buffer_.size() > 0) return ReadHeader();
        // The first request has no earlier one to idle after, so a new connection gets the header
        // limit to send its first byte.
        const unsigned idle = firstRequest_ ? core_.options.headerSeconds : core_.options.keepAliveSeconds;
        stream_.expires_after(std::chrono::seconds(idle));
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](ErrorCode error, size_t count) {
            if (error) return self->Shut();
            self->buffer_.commit(count);
            self->ReadHeader();
        });
    }

    // Each request gets a fresh parser, as a parser reads a single message. The buffer is kept,
    // since it may already hold the start of this request, or the whole of it.
    void ReadHeader() {
        firstRequest_ = false;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(core_.options.maxHeaderBytes));
        parser_->body_limit(core_.options.maxBodyBytes);
        // From the first byte, the whole header within its limit, however slowly it comes.
        stream_.expires_after(std::chrono::seconds(core_.options.headerSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](ErrorCode error, size_t) { self->OnHeader(error); });
    }

    // The order matters: the errors with an answer of their own come first, then a client that has
    // gone, which gets none, and whatever is left is a 400.
    void OnHeader(ErrorCode error) {
        if (error == http::error::header_limit) return Refuse(431, "Request header fields too large");
        // The parser reports this while still in the header when Content-Length alone exceeds the
        // limit, so such a body is refused before it is read.
        if (error == http::error::body_limit) return Refuse(413, "Request body too large");
        if (error == beast::error::timeout) return Refuse(408, "Request timeout");
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset) {
            return Shut();
        }
        if (error) return Refuse(400, "Bad request");
        const auto &header = parser_->get();
        if (header.target().size() > kMaxLine) return Refuse(414, "URI too long");
        size_t count = 0;
        for (const auto &field : header) {
            // The 2 stands for the ": " between name and value: a 4-byte name with an 8186-byte
            // value makes 8192 and passes, and one byte more is refused.
            if (++count > kMaxHeaderCount || field.name_string().size() + field.value().size() + 2 > kMaxLine) {
                return Refuse(431, "Request header fields too large");
            }
        }
        // True when the request has no body, as with a usual GET.
        if (parser_->is_done()) return Dispatch();
        // Such a client holds its body back until it is told to go on, so the line must be sent
        // before the body is read. The size was checked by then, so a body declared too large is
        // never invited.
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            auto line = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            // The handler holds line, which keeps its bytes alive until the write ends.
            return Send(asio::buffer(*line), [self = shared_from_this(), line](ErrorCode failed, size_t) {
                if (failed) return self->Shut();
                self->ReadBody();
            });
        }
        ReadBody();
    }

    void ReadBody() {
        // A chunked body does not tell its length, so it gets the time of the largest body
        // allowed.
        const uint64_t length = parser_->content_length().value_or(core_.options.maxBodyBytes);
        // A rate of zero counts as one, to avoid a division by zero.
        const uint64_t rate = core_.options.bodyMinRate == 0 ? 1 : core_.options.bodyMinRate;
        // With headerSeconds 10 and bodyMinRate 1000, a body of 5000 bytes has 10 + 5 = 15
        // seconds.
        stream_.expires_after(std::chrono::seconds(core_.options.headerSeconds + length / rate));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](ErrorCode error, size_t) {
            if (error == http::error::body_limit) return self->Refuse(413, "Request body too large");
            if (error == beast::error::timeout) return self->Refuse(408, "Request timeout");
            if (error) return self->Shut();
            self->Dispatch();
        });
    }

    // An answer to a request that could not be read whole; the connection then closes.
    void Refuse(int status, const std::string &text) {
        auto request = std::make_shared<ServedRequest>();
        request->client = client_;
        request->method = "-";
        request->target = "-";
        request->version = "-";
        if (parser_ && parser_->got_some() && !parser_->get().target().empty()) {
            const auto &header = parser_->get();
            request->method = std::string(header.method_string());
            request->target = std::string(header.target());
            request->version = header.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        } else {
            NoteRequestLine(*request);
        }
        // Matches the decrement in Finished, which a refused request passes through like any
        // other.
        ++core_.inFlight;
        linger_ = status != 408;
        auto reply = std::make_shared<Reply>(shared_from_this(), request, false);
        AnswerPlain(*reply, status, text);
    }

    // The request line of a request the parser refused, as it came (the log
    // escapes it), so that the log shows what was refused.
    void NoteRequestLine(ServedRequest &request) const {
        const auto data = buffer_.data();
        std::string_view text(static_cast<const char *>(data.data()), data.size());
        // Without a line end, find gives npos and the minimum cuts the text at kMaxLine.
        text = text.substr(0, std::min(text.find("\r\n"), kMaxLine));
        // Splitting at the first and last space keeps spaces inside the target: "GET /a b
        // HTTP/1.1" gives the target "/a b". With fewer than two spaces the fields stay "-".
        const size_t first = text.find(' '), last = text.rfind(' ');
        if (first == std::string_view::npos || first == last) return;
        request.method = std::string(text.substr(0, first));
        request.target = std::string(text.substr(first + 1, last - first - 1));
        request.version = std::string(text.substr(last + 1));
    }

    // Turns the parsed message into a ServedRequest and hands it on. No read or write is pending
    // afterwards; the connection goes on only when the reply reaches Finished, so every request
    // must be given an answer.
    void Dispatch() {
        // The message is moved out of the parser, which is then of no use; ReadHeader makes the
        // next one.
        http::request<http::string_body> message = parser_->release();
        parser_.reset();
        auto request = std::make_shared<ServedRequest>();
        request->method = std::string(message.method_string());
        request->target = std::string(message.target());
        request->path = PathOf(request->target);
        request->version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        request->client = client_;
        for (const auto &field : message)
            request->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request->body = std::move(message.body());
        ++core_.inFlight;
        const bool keepAlive = message.keep_alive() && !core_.draining;
        auto reply = std::make_shared<Reply>(shared_from_this(), request, keepAlive);
        // Checked after the request is counted and its reply made, so this refusal is logged and
        // counted like other answers.
        if (core_.draining) return AnswerPlain(*reply, 503, "The server is stopping");
        const std::string &method = request->method;
        // Routes therefore see only these three methods.
        if (method != "GET" && method != "HEAD" && method != "POST") {
            return AnswerPlain(*reply, 405, "Method not allowed", {{"Allow", "GET, HEAD, POST"}});
        }
        core_.routes.Handle(std::move(request), std::move(reply));
    }

    beast::tcp_stream stream_;
    // Outlives each request: bytes read past the end of one are the beginning of the next.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // Held by reference, so the server's core must outlive every connection.
    ServerCore &core_;
    std::string client_;
    bool firstRequest_ = true;
    bool linger_ = false;
    uint64_t dropped_ = 0;
};

// Builds the header block up to and including the empty line. A length of nullopt means the size
// is not known beforehand, as for streamed answers.
std::string Reply::Head(int status, const HeaderList &headers, std::optional<uint64_t> length, bool chunked) {
    std::string head = request_->version == "HTTP/1.0" ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += StatusLine(status);
    head += "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : headers) {
        if (EqualsIgnoringCase(name, "Content-Length")) hasLength = true;
        head += name + ": " + value + "\r\n";
    }
    // A length given by the route is not repeated, and 1xx, 204 and 304 get none. For HEAD it
    // still tells the size of the body that is left out.
    if (length && !hasLength && status != 304 && status >= 200 && status != 204) {
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
    }
    if (chunked) head += "Transfer-Encoding: chunked\r\n";
    // HTTP/1.1 keeps a connection open unless told otherwise, so keep-alive is said only to an
    // HTTP/1.0 client.
    if (!keepAlive_ || connection_->Draining()) {
        head += "Connection: close\r\n";
    } else if (request_->version == "HTTP/1.0") {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
}

// May be called from any thread: the answer is built here and only the write runs on the strand. A
// second answer to the same request is dropped.
void Reply::Whole(int status, HeaderList headers, std::string body) {
    if (answered_ || status_ != 0) return;
    answered_ = true;
    const bool noBody = request_->IsHead() || status == 304 || status == 204;
    // Must come before the next statement, which moves the body away: the header needs its size.
    auto text = std::make_shared<std::string>(Head(status, headers, body.size(), false));
    auto content = std::make_shared<std::string>(noBody ? std::string() : std::move(body));
    const bool close = !keepAlive_ || connection_->Draining();
    asio::dispatch(
        connection_->Executor(), [connection = connection_, request = request_, text, content, status, close] {
            const std::array<asio::const_buffer, 2> buffers{asio::buffer(*text), asio::buffer(*content)};
            // The handler holds text and content, so that both outlive the write.
            connection->Send(buffers, [connection, request, text, content, status, close](ErrorCode error, size_t) {
                connection->Finished(*request, status, content->size(), close || error);
            });
        });
}

// Sends a static file's segments (literal text or bytes of the file) one write after another.
class FileSender : public std::enable_shared_from_this<FileSender> {
public:
    // The length tells the kinds apart, so an empty stretch of the file must not be made a
    // segment: it would be taken for text.
    struct Segment {
        std::string text; // sent when length is 0
        uint64_t offset = 0, length = 0;
    };

    FileSender(std::shared_ptr<Connection> connection, std::shared_ptr<ServedRequest> request,
               std::shared_ptr<server_os::ReadFile> file, std::vector<Segment> segments, int status, bool close)
        : connection_(std::move(connection)), request_(std::move(request)), file_(std::move(file)),
          segments_(std::move(segments)), status_(status), close_(close) {}

    // On the connection's strand.
    void Next() {
        std::string out;
        // Literal text and file bytes go together into one write, up to a slice.
        while (index_ < segments_.size() && out.size() < kSlice) {
            Segment &segment = segments_[index_];
            if (segment.length == 0) {
                out += segment.text;
                ++index_;
                continue;
            }
            // Never more than the room left in the slice, which also bounds the memory used for a
            // file of any size.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(segment.length, kSlice - out.size()));
            const size_t at = out.size();
            out.resize(at + want);
            const long long got = file_->ReadAt(segment.offset, &out[at], want);
            if (got <= 0) {
                // The file shrank or cannot be read: the promised length cannot be kept.
                connection_->Finished(*request_, status_, sent_, true);
                return;
            }
            // A read may give less than was asked: the string is cut to what came, the segment
            // moves on by as much, and the loop reads again from there.
            out.resize(at + static_cast<size_t>(got));
            segment.offset += static_cast<uint64_t>(got);
            segment.length -= static_cast<uint64_t>(got);
            body_ += static_cast<uint64_t>(got);
            if (segment.length == 0) ++index_;
        }
        // Every segment has been sent, so the request is done.
        if (out.empty()) {
            connection_->Finished(*request_, status_, body_, close_);
            return;
        }
        // Kept in a member because the write uses the bytes after this method has returned; it is
        // replaced only once that write has ended.
        buffer_ = std::move(out);
        connection_->Send(asio::buffer(buffer_), [self = shared_from_this()](ErrorCode error, size_t count) {
            self->sent_ += count;
            if (error) return self->connection_->Finished(*self->request_, self->status_, self->body_, true);
            self->Next();
        });
    }

private:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<ServedRequest> request_;
    std::shared_ptr<server_os::ReadFile> file_;
    std::vector<Segment> segments_;
    size_t index_ = 0;
    std::string buffer_;
    int status_;
    bool close_;
    uint64_t sent_ = 0, body_ = 0;
};

// Lays the answer out as segments and leaves the sending to FileSender. The parts must lie inside
// the file, ascending and disjoint, as SettleRanges gives them; no parts means the whole file.
void Reply::File(HeaderList headers, std::shared_ptr<server_os::ReadFile> file, std::vector<ByteRange> parts,
                 std::string mediaType) {
    if (answered_ || status_ != 0) return;
    answered_ = true;
    const uint64_t size = file->Size();
    // The first segment is kept free for the header, which can be written only when the total
    // length is known.
    std::vector<FileSender::Segment> segments(1);
    int status = 200;
    uint64_t length = size;
    if (parts.empty()) {
        headers.emplace_back("Content-Type", mediaType);
        // An empty file gets no segment, since a length of zero would mean literal text.
        if (size > 0) segments.push_back({"", 0, size});
    } else if (parts.size() == 1) {
        status = 206;
        headers.emplace_back("Content-Type", mediaType);
        // Both ends are inclusive: the first 100 bytes of 1000 are "bytes 0-99/1000", with a
        // length of 100.
        headers.emplace_back("Content-Range", "bytes " + std::to_string(parts[0].first) + "-" +
                                                  std::to_string(parts[0].last) + "/" + std::to_string(size));
        length = parts[0].Length();
        segments.push_back({"", parts[0].first, length});
    } else {
        status = 206;
        headers.emplace_back("Content-Type", std::string("multipart/byteranges; boundary=") + kBoundary);
        length = 0;
        for (const ByteRange &part : parts) {
            std::string lead = std::string("\r\n--") + kBoundary + "\r\nContent-Type: " + mediaType +
                               "\r\nContent-Range: bytes " + std::to_string(part.first) + "-" +
                               std::to_string(part.last) + "/" + std::to_string(size) + "\r\n\r\n";
            // The length covers the text between the parts as well as their bytes, and is added up
            // before lead is moved away.
            length += lead.size() + part.Length();
            segments.push_back({std::move(lead), 0, 0});
            segments.push_back({"", part.first, part.Length()});
        }
        // The two extra dashes mark the last boundary; without them a client could not tell that
        // the parts are complete.
        std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
        length += tail.size();
        segments.push_back({std::move(tail), 0, 0});
    }
    segments[0].text = Head(status, headers, length, false);
    // Cut only after Head has used the full length, so HEAD reports the same size as GET.
    if (request_->IsHead()) segments.resize(1);
    const bool close = !keepAlive_ || connection_->Draining();
    auto sender =
        std::make_shared<FileSender>(connection_, request_, std::move(file), std::move(segments), status, close);
    asio::dispatch(connection_->Executor(), [sender] { sender->Next(); });
}

// Must be called from a worker, not on the connection's strand: it blocks until a handler on that
// strand has run, and there it would wait for itself. The blocking is also what lets the handlers
// use the caller's bytes and this method's locals by reference.
bool Reply::SendAndWait(std::vector<std::string> pieces, const char *bytes, size_t count) {
    if (broken_) return false;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    ErrorCode result;
    asio::dispatch(connection_->Executor(), [&] {
        std::vector<asio::const_buffer> buffers;
        for (const std::string &piece : pieces)
            buffers.push_back(asio::buffer(piece));
        // With two pieces the bytes go between them, as a chunk needs: size line, data, line end.
        // With no pieces they go alone.
        if (count != 0) buffers.insert(buffers.begin() + (pieces.size() > 1 ? 1 : 0), asio::buffer(bytes, count));
        connection_->Send(buffers, [&](ErrorCode error, size_t) {
            // The waiter cannot leave, and so destroy done, until the lock is released after the
            // notify.
            std::lock_guard<std::mutex> lock(mutex);
            result = error;
            finished = true;
            done.notify_one();
        });
    });
    // The write's own time limit (on the connection) ends it, so this wait ends too.
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (result) broken_ = true;
    return !broken_;
}

// Starts a streamed answer, and returns false when one was already given or the header could not
// be sent.
bool Reply::Open(int status, HeaderList headers) {
    if (answered_ || status_ != 0) return false;
    // Set before sending, so that even after a failed write no other answer can be started.
    status_ = status;
    // HTTP/1.0 knows no chunks: the end of the connection ends the response.
    chunked_ = request_->version != "HTTP/1.0";
    // Must be cleared before Head runs, so that the header says the connection will close.
    if (!chunked_) keepAlive_ = false;
    return SendAndWait({Head(status, headers, std::nullopt, chunked_)});
}

// Sends slice by slice and returns once all is written or a write has failed. As chunks, 300000
// bytes go out as 262144 under the size line "40000" and 37856 under "93e0". A count of zero sends
// nothing, which matters because an empty chunk would end the body.
bool Reply::Write(const char *bytes, size_t count) {
    while (count > 0 && !broken_) {
        const size_t slice = count < kSlice ? count : kSlice;
        if (chunked_) {
            std::ostringstream size;
            size << std::hex << slice;
            if (!SendAndWait({size.str() + "\r\n", "\r\n"}, bytes, slice)) return false;
        } else if (!SendAndWait({}, bytes, slice)) {
            return false;
        }
        // Counted only after the slice was written, and without the chunk framing.
        sent_ += slice;
        bytes += slice;
        count -= slice;
    }
    return !broken_;
}

// Ends a streamed answer and passes the request to Finished; the renderer calls it once, after its
// last Write.
void Reply::Close(bool complete) {
    if (status_ == 0) {
        // Nothing was sent yet: the failure can still be said (unless the answer went out already).
        if (!answered_) AnswerPlain(*this, 500, "The page could not be rendered");
        return;
    }
    // The empty chunk tells the client that the body is whole. An incomplete answer goes without
    // it and the connection closes, so the client can see that it was cut short.
    if (complete && chunked_ && !broken_) SendAndWait({"0\r\n\r\n"});
    const bool close = !complete || broken_ || !keepAlive_ || connection_->Draining();
    // Finished must run on the strand. The values are copied into the handler because this reply
    // may be gone by the time it runs.
    asio::dispatch(connection_->Executor(),
                   [connection = connection_, request = request_, status = status_, sent = sent_, close] {
                       connection->Finished(*request, status, sent, close);
                   });
}

} // namespace

void ServeConnection(tcp::socket socket, ServerCore &core) {
    ErrorCode ignored;
    // Small writes, such as a short chunk, then go out at once instead of waiting to be joined
    // with later ones.
    socket.set_option(tcp::no_delay(true), ignored);
    // The pointer made here is temporary: after Start, the pending handlers keep the connection
    // alive.
    std::make_shared<Connection>(std::move(socket), core)->Start();
}

} // namespace florrim::host
