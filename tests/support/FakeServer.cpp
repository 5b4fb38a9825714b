/*
 * Runs a scripted HTTP/1.1 server on a real socket, plain or TLS, so that client code can be
 * tested against chosen replies and connection failures. The constructor binds and starts one
 * acceptor thread, which gives each accepted connection its own worker thread. A worker parses
 * requests in a loop, gets each reply from the primed queue or the fallback, and sends it whole,
 * cut, delayed or trickled. All threads share one State, whose mutex guards what tests set and
 * read while the server runs. Stopping wakes the blocked threads first and joins them afterwards,
 * the acceptor before the workers.
 */
#include "support/FakeServer.h"

#include "soapclient/ASCIIText.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace vindral {

namespace {

// Strips spaces and tabs, the optional white space HTTP allows around a field value. The result is
// a view into the caller's buffer, and is empty when s holds nothing else.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Used when the reply sets no reason of its own. A status not in the table still gets a word, so
// the status line keeps its three parts.
std::string usualReason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 407: return "Proxy Authentication Required";
        case 411: return "Length Required";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The head, and the body unless the reply sends it in its own way.
std::string render(const FakeReply& r) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason.value_or(usualReason(r.status)) + "\r\n";
    if (!r.contentType.empty()) out += "Content-Type: " + r.contentType + "\r\n";
    bool hasLength = false;
    // A Content-Length among the reply's own headers suppresses the computed one below, so a test
    // can announce a length that differs from the body.
    for (const auto& [name, value] : r.headers) {
        hasLength = hasLength || iequals(name, "Content-Length");
        out += name + ": " + value + "\r\n";
    }
    if (r.endless) {
        // Without a length the body ends only where the connection does.
        out += "Connection: close\r\n\r\n";
        return out;
    }
    // The full body size is announced even for a trickled body, which serve() sends later byte by
    // byte; the client needs it to know when the body is complete.
    if (!hasLength) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (!r.keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    if (r.trickleMs == 0) out += r.body;
    return out;
}

// Writing to a peer that has gone must fail the write, not kill the test.
void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The close of fd then resets the connection instead of ending it in order.
void resetOnClose(int fd) {
    // Lingering switched on with a timeout of zero makes close() discard unsent data and send a
    // reset.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

// One accepted connection, plain or TLS.
class Connection {
public:
    // Takes over ssl, which the destructor frees, but not fd: serve() closes that itself after the
    // Connection is gone. A null ssl selects plain socket calls.
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Connection() {
        if (!ssl_) return;
        // This writes to the socket, so fd must still be open when the Connection is destroyed.
        if (graceful_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Bytes read, 0 at end of stream or on any error.
    std::size_t read(char* buf, std::size_t n) {
        if (ssl_) {
            const int got = SSL_read(ssl_, buf, static_cast<int>(n));
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        for (;;) {
            const ssize_t got = ::recv(fd_, buf, n, 0);
            if (got < 0 && errno == EINTR) continue;
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    }

    // Repeats until all of data is handed over, since one call may take only part of it. False
    // means the connection failed; an unknown part may have been sent by then.
    bool write(std::string_view data) {
        while (!data.empty()) {
            if (ssl_) {
                const int put = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
                if (put <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(put));
            } else {
                // MSG_NOSIGNAL covers only this call. Writes made inside OpenSSL depend on
                // ignoreSigpipe() instead.
                const ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(put));
            }
        }
        return true;
    }

    // Ends TLS with a close_notify; without it the peer sees the stream cut.
    void closeGracefully() { graceful_ = true; }

private:
    int fd_;
    SSL* ssl_;
    bool graceful_ = false;
};

}  // namespace

// The first matching field wins; a repeated one can be found only in headers itself.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

FakeReply FakeReply::xml(std::string body, int status) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Shared by the server object and its threads. options and ctx are set before the acceptor starts
// and only read afterwards. The mutex guards stopping, queue, fallback, requests, both counters
// and liveFds, and workers while the acceptor can still add to it.
struct FakeServer::State {
    Options options;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    // A pipe whose read end sits in the acceptor's poll; stop() writes to the other end to wake
    // it.
    int wakeFds[2] = {-1, -1};

    mutable std::mutex mutex;
    std::condition_variable stopped;  // wakes delayed replies on stop
    bool stopping = false;
    std::deque<FakeReply> queue;
    std::function<FakeReply(const FakeRequest&)> fallback;
    std::vector<FakeRequest> requests;
    int connections = 0;
    int fullHandshakes = 0;
    // Sockets that a worker has not closed yet. stop() shuts these down to end reads that would
    // otherwise block for ever.
    std::set<int> liveFds;

    std::thread acceptor;
    std::vector<std::thread> workers;

    // Also cleans up when the constructor throws halfway: descriptors not opened yet are still -1
    // and ctx may be null. Both threads and workers must have been joined before this runs.
    ~State() {
        if (listenFd >= 0) ::close(listenFd);
        for (int fd : wakeFds)
            if (fd >= 0) ::close(fd);
        if (ctx) SSL_CTX_free(ctx);
    }

    void acceptLoop();
    void serve(int fd, int number);
    // What to answer req with; consumes a primed reply.
    FakeReply replyFor(const FakeRequest& req);
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : state_(std::make_shared<State>()) {
    ignoreSigpipe();
    State& s = *state_;
    s.options = std::move(options);

    if (s.options.tls) {
        s.ctx = SSL_CTX_new(TLS_server_method());
        if (s.ctx && s.options.tls10Only) {
            // Level 0 is needed because OpenSSL's stricter levels can refuse what TLS 1.0 depends
            // on. Setting the minimum and maximum to the same version then leaves the client no
            // other choice.
            SSL_CTX_set_security_level(s.ctx, 0);
            SSL_CTX_set_cipher_list(s.ctx, "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(s.ctx, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(s.ctx, TLS1_VERSION);
        }
        if (!s.ctx || SSL_CTX_use_certificate_chain_file(s.ctx, s.options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(s.ctx, s.options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("FakeServer: cannot load certificate " + s.options.certFile);
    }

    const bool v6 = s.options.bindAddress.find(':') != std::string::npos;
    s.listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) throw std::runtime_error("FakeServer: socket failed");
    const int one = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one and servers in parallel tests do not
    // collide. The number is read back with getsockname() after the bind.
    sockaddr_storage addr{};
    socklen_t len;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, s.options.bindAddress.c_str(), &a->sin6_addr) != 1)
            throw std::runtime_error("FakeServer: bad address " + s.options.bindAddress);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        if (::inet_pton(AF_INET, s.options.bindAddress.c_str(), &a->sin_addr) != 1)
            throw std::runtime_error("FakeServer: bad address " + s.options.bindAddress);
        len = sizeof *a;
    }
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(s.listenFd, 16) != 0)
        throw std::runtime_error(std::string("FakeServer: cannot listen: ") + std::strerror(errno));
    // bind() needed the size of the one address family; getsockname() takes the room available and
    // overwrites it with the size used.
    len = sizeof addr;
    ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ =
        ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);

    if (::pipe2(s.wakeFds, O_CLOEXEC) != 0) throw std::runtime_error("FakeServer: pipe failed");
    // Started last, once all it reads is in place. The lambda's copy of state_ keeps State alive
    // for as long as the acceptor runs.
    s.acceptor = std::thread([st = state_] { st->acceptLoop(); });
}

FakeServer::~FakeServer() { stop(); }

// Later calls return at once, so the destructor may follow an explicit stop. It must not be called
// from a fallback: that runs on a worker, which would then have to join itself.
void FakeServer::stop() {
    State& s = *state_;
    {
        // Flag and shutdowns belong under one lock. A connection accepted meanwhile is either in
        // liveFds already and shut down here, or the acceptor sees stopping and closes it.
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        s.stopping = true;
        // Blocked reads return at once; the workers then close their sockets.
        for (int fd : s.liveFds) ::shutdown(fd, SHUT_RDWR);
    }
    s.stopped.notify_all();
    const char byte = 0;
    [[maybe_unused]] auto ignored = ::write(s.wakeFds[1], &byte, 1);
    // The acceptor must end before the listening socket is closed, as it polls and accepts on that
    // descriptor without the lock.
    if (s.acceptor.joinable()) s.acceptor.join();
    // A stopped server refuses connections instead of leaving them unanswered
    // in the backlog, where a client would wait out its stall timeout.
    {
        std::lock_guard lock(s.mutex);
        if (s.listenFd >= 0) ::close(s.listenFd);
        s.listenFd = -1;
    }
    // The acceptor has ended, so no worker is added any more.
    for (auto& t : s.workers) t.join();
    s.workers.clear();
}

std::string FakeServer::url(std::string_view path) const {
    const std::string& host = state_->options.bindAddress;
    std::string u = state_->options.tls ? "https://" : "http://";
    u += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    u += ":" + std::to_string(port_);
    u += path;
    return u;
}

void FakeServer::enqueue(FakeReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(reply));
}

void FakeServer::setFallback(std::function<FakeReply(const FakeRequest&)> fallback) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(fallback);
}

// Returns a copy, because workers may append to the list as soon as the lock is released.
std::vector<FakeRequest> FakeServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

int FakeServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

int FakeServer::fullHandshakeCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->fullHandshakes;
}

void FakeServer::State::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accepting, so a stop wins over a waiting connection. The byte is not read
        // out of the pipe, as the loop ends here.
        if (fds[1].revents) return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        liveFds.insert(fd);
        // Numbers start at 1 and end up in FakeRequest::connection, which lets a test tell whether
        // two requests shared a connection.
        const int number = ++connections;
        workers.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

// Records the request first, so even one refused for its missing SOAPAction shows up in
// requests(). That refusal leaves the queue untouched; otherwise primed replies go first, in
// order, then the fallback, then a 503.
FakeReply FakeServer::State::replyFor(const FakeRequest& req) {
    std::function<FakeReply(const FakeRequest&)> fb;
    {
        std::lock_guard lock(mutex);
        requests.push_back(req);
        // A SOAP 1.1 server cannot dispatch a POST that names no action.
        if (req.method == "POST" && !req.header("SOAPAction")) {
            FakeReply r;
            r.status = 400;
            r.contentType = "text/plain";
            r.body = "SOAPAction header missing";
            return r;
        }
        if (!queue.empty()) {
            FakeReply r = std::move(queue.front());
            queue.pop_front();
            return r;
        }
        // Copied so that it can be called after the lock is released, even if setFallback()
        // replaces it meanwhile.
        fb = fallback;
    }
    if (fb) return fb(req);  // outside the lock: the fallback may ask the server things
    FakeReply r;
    r.status = 503;
    r.contentType = "text/plain";
    r.body = "no reply primed";
    return r;
}

void FakeServer::State::serve(int fd, int number) {
    SSL* ssl = nullptr;
    bool ok = true;
    if (ctx) {
        ssl = SSL_new(ctx);
        // A failed handshake leaves ok false: the request loop is skipped, but the connection is
        // still freed and closed below. Resumed sessions are not counted as full handshakes.
        ok = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
        if (ok && !SSL_session_reused(ssl)) {
            std::lock_guard lock(mutex);
            ++fullHandshakes;
        }
        // A client that rejects our certificate leaves errors on this thread's queue.
        ERR_clear_error();
    }
    {
        Connection conn(fd, ssl);
        // Holds bytes received but not yet consumed. What lies beyond one request stays here as
        // the start of the next, so pipelined requests work.
        std::string in;
        char buf[16384];
        // Appends what the client sent next; false when it has closed.
        const auto readMore = [&] {
            const std::size_t got = conn.read(buf, sizeof buf);
            in.append(buf, got);
            return got != 0;
        };
        bool served = false;
        int arriving = 0;  // requests begun on this connection
        while (ok) {
            // An idle connection is closed after a while, as a busy server
            // does; bytes already buffered by TLS count as activity.
            if (served && in.empty() && options.idleCloseMs > 0 && !(ssl && SSL_pending(ssl) > 0)) {
                pollfd idle{fd, POLLIN, 0};
                if (::poll(&idle, 1, options.idleCloseMs) == 0) {
                    conn.closeGracefully();
                    break;
                }
            }
            served = true;
            // Counts from 1, so a setting of 0 never matches. With 2, the first request is
            // answered and the connection is reset once the second starts to arrive.
            if (++arriving == options.resetArrivingRequest) {
                pollfd next{fd, POLLIN, 0};
                // Waits without a limit for the first byte, so the reset hits a request under way
                // and not an idle connection. The shutdown in stop() also ends this wait.
                if (in.empty() && !(ssl && SSL_pending(ssl) > 0)) ::poll(&next, 1, -1);
                resetOnClose(fd);
                break;
            }
            // Head of the next request.
            std::size_t headEnd;
            // The size is tested before each read, so a head without an end is given up once more
            // than 65536 bytes are buffered.
            while ((headEnd = in.find("\r\n\r\n")) == std::string::npos && in.size() <= 65536 && readMore())
                ;
            if (headEnd == std::string::npos) break;

            FakeRequest req;
            req.connection = number;
            std::string_view head(in.data(), headEnd);
            const std::size_t lineEnd = head.find("\r\n");
            std::string_view requestLine = head.substr(0, lineEnd);
            // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are
            // at 3 and 6, which gives "/a"; a line with fewer than two spaces ends the connection.
            const std::size_t sp1 = requestLine.find(' ');
            const std::size_t sp2 = requestLine.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 == sp1) break;
            req.method = std::string(requestLine.substr(0, sp1));
            req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
            std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                std::size_t end = head.find("\r\n", pos);
                if (end == std::string_view::npos) end = head.size();
                std::string_view line = head.substr(pos, end - pos);
                const std::size_t colon = line.find(':');
                if (colon != std::string_view::npos)
                    req.headers.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(trim(line.substr(colon + 1))));
                pos = end + 2;
            }
            // head and requestLine are views into in, so this may come only after everything
            // needed has been copied into req.
            in.erase(0, headEnd + 4);

            // Chunked bodies are not decoded, so the end of this one cannot be found and the
            // connection cannot be reused. The request does not reach replyFor() and is not
            // recorded.
            if (req.header("Transfer-Encoding")) {
                FakeReply r;
                r.status = 501;
                r.contentType = "text/plain";
                r.keepAlive = false;
                conn.write(render(r));
                break;
            }
            // Must go out before the body is read, since such a client may hold the body back
            // until it arrives.
            if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue"))
                conn.write("HTTP/1.1 100 Continue\r\n\r\n");
            std::size_t length = 0;
            if (auto cl = req.header("Content-Length")) {
                const auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
                // The whole value must be a number: "12x" or an empty value ends the connection
                // without a reply. Without the header the length stays 0.
                if (ec != std::errc() || end != cl->data() + cl->size()) break;
            }
            while (in.size() < length && readMore())
                ;
            if (in.size() < length) break;
            req.body = in.substr(0, length);
            in.erase(0, length);

            const auto connectionHeader = req.header("Connection");
            const bool clientCloses = connectionHeader && iequals(*connectionHeader, "close");
            // Reached only with a complete body, so a request cut off midway is neither recorded
            // nor uses up a primed reply.
            const FakeReply reply = replyFor(req);
            if (reply.delayMs > 0) {
                std::unique_lock lock(mutex);
                // True means the server is stopping, not that the delay has passed, so the reply
                // is dropped.
                if (stopped.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopping; }))
                    break;
            }
            const std::string bytes = render(reply);
            // With 80 bytes of head and 20 of body, a value of 90 sends the head and 10 body
            // bytes, while 100 sends everything. For endless or trickled replies only the head is
            // counted, as render() leaves out the body.
            if (reply.closeAfterBytes < bytes.size()) {
                conn.write(std::string_view(bytes).substr(0, reply.closeAfterBytes));
                if (reply.reset) resetOnClose(fd);
                break;
            }
            if (!conn.write(bytes)) break;
            // Both end only when the client gives up or the server stops.
            const auto stopRequested = [this](int ms) {
                std::unique_lock lock(mutex);
                return stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
            };
            if (reply.endless) {
                const std::string chunk = reply.body.empty() ? std::string(65536, 'x') : reply.body;
                while (conn.write(chunk) && !stopRequested(0))
                    ;
                break;
            }
            if (reply.trickleMs > 0) {
                bool sent = true;
                // The wait comes before each byte, so a body of 3 bytes at 20 ms takes at least 60
                // ms. A stop or a failed write ends it early.
                for (std::size_t i = 0; sent && i < reply.body.size(); ++i)
                    sent = !stopRequested(reply.trickleMs) && conn.write(reply.body.substr(i, 1));
                if (!sent) break;
            }
            if (!reply.unasked.empty() && in.empty() && !(ssl && SSL_pending(ssl) > 0)) {
                pollfd idle{fd, POLLIN, 0};
                // The extra bytes go out only if the client stays silent for the whole wait. If it
                // sends something first, they are skipped and the loop reads its next request.
                if (::poll(&idle, 1, reply.unaskedAfterMs) == 0 && !conn.write(reply.unasked)) break;
            }
            if (!reply.keepAlive || clientCloses) {
                conn.closeGracefully();
                break;
            }
        }
    }
    // Runs after the Connection is destroyed. Erasing and closing under one lock keeps stop() from
    // shutting down a descriptor number that has been reused for something else.
    std::lock_guard lock(mutex);
    liveFds.erase(fd);
    ::close(fd);
}

}  // namespace vindral
