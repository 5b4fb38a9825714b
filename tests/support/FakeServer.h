#pragma once
// An HTTP(S) server for tests: listens on loopback (ephemeral port) on its own
// threads, answers each request with the next primed reply, and records what
// it received. Like a real SOAP 1.1 server it refuses a POST without a
// SOAPAction header (400, no reply consumed), so every test checks that for
// free. All members are thread-safe; the destructor stops the server.
//
//   FakeServer server;
//   server.enqueue(FakeReply::xml(envelope));
//   ... client posts to server.url("/soap") ...
//   EXPECT_EQ(server.requests().at(0).body, expected);

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindral {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One answer. Defaults: 200 OK, text/xml, empty body, connection kept.
struct FakeReply {
    int status = 200;
    // The status line's reason phrase; nullopt: the usual one for status;
    // "" sends a status line without a phrase.
    std::optional<std::string> reason;
    // Empty: no Content-Type header at all.
    std::string contentType = "text/xml; charset=utf-8";
    // Further header lines, sent as given. A Content-Length here replaces the
    // one the server would compute.
    FakeHeaders headers;
    std::string body;
    // Wait this long before sending anything (a stalled server). Cut short
    // when the server stops.
    int delayMs = 0;
    // Send only the first this many bytes of the response (status line and
    // headers included), then drop the connection; 0: drop it as soon as
    // the request is in.
    std::size_t closeAfterBytes = static_cast<std::size_t>(-1);
    // With closeAfterBytes: drop it with a reset rather than a close.
    bool reset = false;
    // Bytes that follow the reply unasked, in a write of their own, once the
    // connection has stayed idle for unaskedAfterMs after it (a confused
    // server: a response to nothing). A request arriving first cancels them.
    std::string unasked;
    int unaskedAfterMs = 0;
    // false: answer with "Connection: close" and close afterwards.
    bool keepAlive = true;
    // Send the body without a length, over and over, until the client hangs
    // up or the server stops (an endless response).
    bool endless = false;
    // Pause this long before each byte of the body (a trickling server).
    // Cut short when the server stops.
    int trickleMs = 0;

    static FakeReply xml(std::string body, int status = 200);
};

// One request as received.
struct FakeRequest {
    std::string method;
    std::string target;   // path and query as on the request line
    FakeHeaders headers;  // in order received, names as sent
    std::string body;
    int connection = 0;  // 1-based number of the TCP connection it came on

    // The first header of that name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

class FakeServer {
public:
    struct Options {
        bool tls = false;
        std::string certFile;                   // PEM chain, with tls
        std::string keyFile;                    // PEM key, with tls
        std::string bindAddress = "127.0.0.1";  // or "::1"
        // With tls: speak TLS 1.0 only, at OpenSSL's lowest security level,
        // as a legacy server does.
        bool tls10Only = false;
        // Close a kept-alive connection that has carried a request and then
        // stays idle this long, as servers and load balancers do; 0: never.
        int idleCloseMs = 0;
        // Reset each connection as its request of this number (from 1)
        // begins to arrive, before reading any of it, as a server does
        // whose keep-alive time-out fires just then; 0: never.
        int resetArrivingRequest = 0;
    };

    FakeServer();
    explicit FakeServer(Options options);  // throws std::runtime_error when it cannot listen
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Closes every connection and joins the threads; idempotent.
    void stop();

    int port() const { return port_; }
    // "http(s)://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path = "/") const;

    // Primes the next answer; replies are used in order, one per request.
    void enqueue(FakeReply reply);
    // Answers requests once the queue is empty. Without one, an empty queue
    // gives "503 Service Unavailable" so an unexpected request fails loudly.
    void setFallback(std::function<FakeReply(const FakeRequest&)> fallback);

    std::vector<FakeRequest> requests() const;
    std::size_t requestCount() const;
    // TCP connections accepted so far (TLS handshakes that failed included).
    int connectionCount() const;
    // TLS handshakes that completed without resuming a session.
    int fullHandshakeCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace vindral
