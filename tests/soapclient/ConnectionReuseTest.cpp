// Kept connections under servers that misbehave: a connection serves a later
// call only while it is clean and made under the trust that call has, and a
// server that drops a kept connection as a request arrives costs no call.
#include "soapclient/ConnectionPool.h"
#include "soapclient/Exceptions.h"
#include "soapclient/HTTPTransport.h"
#include "support/FakeServer.h"
#include "support/TestFiles.h"
#include "support/TestPKI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace vindral;

namespace {

const std::string kBody = "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope/>";

// A whole response that no request asked for.
const std::string kUnasked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10\r\n\r\n<unasked/>";

// The body read, or "failed: " and the exception's text.
std::string call(const std::string& url, HTTPTransportOptions& options, const std::string& action = "urn:t#op",
                 const std::string& body = kBody) {
    HTTPTransport transport;
    try {
        return transport.post(url, action, body, options);
    } catch (const ESOAPHTTPException& e) {
        return std::string("failed: ") + e.what();
    }
}

// Which request of the server's this one is, counting from 1.
std::string numbered(std::size_t n) { return "<answer n=\"" + std::to_string(n) + "\"/>"; }

// How many requests came on request's connection so far, request included.
int onItsConnection(const FakeServer& server, const FakeRequest& request) {
    int n = 0;
    for (const FakeRequest& r : server.requests()) n += r.connection == request.connection;
    return n;
}

FakeServer::Options serving(bool tls) { return tls ? tlsServing(TestPKI::instance().server()) : FakeServer::Options{}; }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Three lookups of login, search and logout, each on transports of its own
// through one pool, as three clicks make them. The server sends a response
// to nothing once a connection has been idle a while after an answer: after
// the logout only, or after any answer. Each call reads its own answer, and
// the connection that holds the stray response serves nothing more.
TEST(ConnectionReuse, StrayResponsesReachNoCall) {
    const struct {
        const char* name;
        bool tls;
        bool afterAnyAnswer;
    } rows[] = {
        {"http, after the logout", false, false},
        {"http, after any answer", false, true},
        {"https, after the logout", true, false},
        {"https, after any answer", true, true},
    };
    constexpr int kStrayAfterMs = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server(serving(row.tls));
        server.setFallback([&server, &row](const FakeRequest& request) {
            FakeReply reply = FakeReply::xml(numbered(server.requestCount()));
            if (row.afterAnyAnswer || request.header("SOAPAction") == "\"urn:t#logout\"") {
                reply.unasked = kUnasked;
                reply.unaskedAfterMs = kStrayAfterMs;
            }
            return reply;
        });
        HTTPTransportOptions options;
        options.transport.caFile = TestPKI::instance().caFile();
        options.connections = std::make_shared<ConnectionPool>();
        std::size_t n = 0;
        for (int click = 0; click < 3; ++click) {
            for (const char* op : {"urn:t#login", "urn:t#search", "urn:t#logout"})
                EXPECT_EQ(call(server.url("/soap"), options, op), numbered(++n)) << "click " << click << " " << op;
            // The user reads the answer; the stray response arrives.
            sleepMs(3 * kStrayAfterMs);
        }
        EXPECT_EQ(server.requestCount(), 9u);
        // One connection per click: the next click's login finds the stray
        // bytes and goes on a new connection, resuming the TLS session.
        EXPECT_EQ(server.connectionCount(), 3);
        if (row.tls) {
            EXPECT_EQ(server.fullHandshakeCount(), 1);
        }
    }
}

// A stray response right behind the answer, in the same write (the same TLS
// record) or in a write of its own: caught when the answer has been read or
// before the next request, never read as that request's answer.
TEST(ConnectionReuse, StrayResponseRightBehindTheAnswer) {
    for (const bool tls : {false, true})
        for (const bool sameWrite : {true, false}) {
            SCOPED_TRACE(std::string(tls ? "https" : "http") + (sameWrite ? ", same write" : ", own write"));
            FakeServer server(serving(tls));
            server.setFallback([&server, sameWrite](const FakeRequest&) {
                FakeReply reply = FakeReply::xml(numbered(server.requestCount()));
                if (sameWrite) {
                    reply.headers = {{"Content-Length", std::to_string(reply.body.size())}};
                    reply.body += kUnasked;
                } else {
                    reply.unasked = kUnasked;
                }
                return reply;
            });
            HTTPTransportOptions options;
            options.transport.caFile = TestPKI::instance().caFile();
            options.connections = std::make_shared<ConnectionPool>();
            for (std::size_t n = 1; n <= 3; ++n) {
                EXPECT_EQ(call(server.url("/soap"), options), numbered(n));
                sleepMs(50);
            }
            EXPECT_EQ(server.connectionCount(), 3);
        }
}

// The CA file named in the settings gets other contents between two calls:
// the next call verifies against them, whether it would find the kept
// connection or resume the TLS session on a new one, and fails; the old
// contents back, calls work again at once. Reading the file again unchanged
// costs no connection.
TEST(ConnectionReuse, TrustIsWhatTheCAFileHoldsNow) {
    const TestPKI& pki = TestPKI::instance();
    // In the test certificates' folder, which is this process's own.
    const std::string caFile = (std::filesystem::path(pki.caFile()).parent_path() / "replaced-ca.pem").string();
    const auto holds = [&](const std::string& pem) {
        std::ofstream(caFile, std::ios::binary | std::ios::trunc) << pem;
    };
    const std::string signing = readFile(pki.caFile());
    const std::string other = readFile(pki.untrustedCAFile());
    ASSERT_FALSE(signing.empty());
    ASSERT_FALSE(other.empty());

    const struct {
        const char* name;
        int idleCloseMs;  // 0: the server keeps connections
    } rows[] = {
        {"kept connection", 0},
        {"server closes idle connections, so the session would be resumed", 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer::Options o = serving(true);
        o.idleCloseMs = row.idleCloseMs;
        FakeServer server(o);
        server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
        const auto waitForIdleClose = [&] {
            if (row.idleCloseMs) sleepMs(3 * row.idleCloseMs);
        };
        HTTPTransportOptions options;
        options.transport.caFile = caFile;
        options.connections = std::make_shared<ConnectionPool>();

        holds(signing);
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        waitForIdleClose();
        holds(other);
        const std::string refused = call(server.url("/soap"), options);
        EXPECT_NE(refused.find("failed: SSL certificate problem"), std::string::npos) << refused;
        holds(signing);
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        const int connections = server.connectionCount();
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        EXPECT_EQ(server.connectionCount(), connections);
        EXPECT_EQ(server.fullHandshakeCount(), 1);
        EXPECT_EQ(server.requestCount(), 3u);
    }
    std::filesystem::remove(caFile);
}

// A CA file that stood unchanged a while is read once and then known by its
// stamp; replaced by another of the same size and modification time, renamed
// over it or written in place, it is other trust at the next call. PEM readers skip text before a
// certificate, which pads the shorter one.
TEST(ConnectionReuse, SettledCAFileReplacedBySameSizedOne) {
    const TestPKI& pki = TestPKI::instance();
    std::string signing = readFile(pki.caFile());
    std::string other = readFile(pki.untrustedCAFile());
    ASSERT_FALSE(signing.empty());
    ASSERT_FALSE(other.empty());
    std::string& shorter = signing.size() < other.size() ? signing : other;
    shorter.insert(0, std::string(std::max(signing.size(), other.size()) - shorter.size() - 1, '#') + "\n");
    ASSERT_EQ(signing.size(), other.size());

    const std::filesystem::path folder = std::filesystem::path(pki.caFile()).parent_path();
    const struct {
        const char* name;
        bool renamed;  // else written in place
    } rows[] = {{"renamed over it", true}, {"written in place", false}};
    const auto path = [&](const auto& row) {
        return (folder / (std::string("settled-") + row.name + ".pem")).string();
    };
    for (const auto& row : rows) std::ofstream(path(row), std::ios::binary | std::ios::trunc) << signing;
    // Long enough that a write now gets another time stamp than the first.
    sleepMs(2100);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server(serving(true));
        server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
        HTTPTransportOptions options;
        options.transport.caFile = path(row);
        options.connections = std::make_shared<ConnectionPool>();
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        // The new contents even keep the old modification time: the inode or
        // the change time must tell.
        const auto modified = std::filesystem::last_write_time(path(row));
        if (row.renamed) {
            const std::string next = path(row) + ".next";
            std::ofstream(next, std::ios::binary | std::ios::trunc) << other;
            std::filesystem::rename(next, path(row));
        } else {
            std::ofstream(path(row), std::ios::binary | std::ios::trunc) << other;
        }
        std::filesystem::last_write_time(path(row), modified);
        const std::string refused = call(server.url("/soap"), options);
        EXPECT_NE(refused.find("failed: SSL certificate problem"), std::string::npos) << refused;
        std::filesystem::remove(path(row));
    }
}

// The server drops a kept connection as the next request arrives, many
// times over: closed or reset once the request is in, over http and https.
// Every call is answered, its request sent once more on a new connection.
TEST(ConnectionReuse, KeptConnectionLostAsTheRequestArrives) {
    const struct {
        const char* name;
        bool tls;
        bool reset;
    } rows[] = {
        {"http, closed", false, false},
        {"http, reset", false, true},
        {"https, closed", true, false},
        {"https, reset", true, true},
    };
    constexpr int kCalls = 15;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server(serving(row.tls));
        // Each connection answers its first request and drops its second.
        server.setFallback([&server, &row](const FakeRequest& request) {
            FakeReply reply = FakeReply::xml(numbered(server.requestCount()));
            if (onItsConnection(server, request) == 2) {
                reply.closeAfterBytes = 0;
                reply.reset = row.reset;
            }
            return reply;
        });
        HTTPTransportOptions options;
        options.transport.caFile = TestPKI::instance().caFile();
        options.connections = std::make_shared<ConnectionPool>();
        EXPECT_EQ(call(server.url("/soap"), options), numbered(1));
        for (int i = 1; i < kCalls; ++i)
            EXPECT_EQ(call(server.url("/soap"), options), numbered(std::size_t(2 * i + 1)));
        EXPECT_EQ(server.requestCount(), std::size_t(2 * kCalls - 1));
        EXPECT_EQ(server.connectionCount(), kCalls);
    }
}

// A request too large to go out in one write meets a reset while it is still
// being sent: sent once more, whole, on a new connection.
TEST(ConnectionReuse, KeptConnectionResetWhileTheRequestGoesOut) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        FakeServer::Options o = serving(tls);
        o.resetArrivingRequest = 2;
        FakeServer server(o);
        server.setFallback([&server](const FakeRequest&) { return FakeReply::xml(numbered(server.requestCount())); });
        HTTPTransportOptions options;
        options.transport.caFile = TestPKI::instance().caFile();
        options.connections = std::make_shared<ConnectionPool>();
        const std::string large = "<?xml version=\"1.0\"?>\n<big>" + std::string(8 << 20, 'x') + "</big>";
        EXPECT_EQ(call(server.url("/soap"), options), numbered(1));
        EXPECT_EQ(call(server.url("/soap"), options, "urn:t#op", large), numbered(2));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].connection, 2);
        EXPECT_TRUE(requests[1].body == large);
    }
}

// A server whose keep-alive time-out races the calls: some find the
// connection closed, some send as it closes. None fails.
TEST(ConnectionReuse, IdleCloseRacingTheCalls) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        FakeServer::Options o = serving(tls);
        o.idleCloseMs = 20;
        FakeServer server(o);
        server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
        HTTPTransportOptions options;
        options.transport.caFile = TestPKI::instance().caFile();
        options.connections = std::make_shared<ConnectionPool>();
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(call(server.url("/soap"), options), "<r/>") << "call " << i;
            std::this_thread::sleep_for(std::chrono::microseconds(17000 + 150 * i));
        }
    }
}

// Once an answer has begun (its status line has come), a broken connection
// fails the call: the server has acted on the request, so it is not sent
// again.
TEST(ConnectionReuse, NoSecondRequestAfterTheAnswerBegan) {
    for (const std::size_t bytes : {std::size_t(17), std::size_t(40)}) {
        SCOPED_TRACE(bytes);
        FakeServer server;
        server.setFallback([&server, bytes](const FakeRequest& request) {
            FakeReply reply = FakeReply::xml("<r/>");
            if (onItsConnection(server, request) == 2) reply.closeAfterBytes = bytes;
            return reply;
        });
        HTTPTransportOptions options;
        options.connections = std::make_shared<ConnectionPool>();
        EXPECT_EQ(call(server.url("/soap"), options), "<r/>");
        const std::string broken = call(server.url("/soap"), options);
        EXPECT_EQ(broken.rfind("failed: ", 0), 0u) << broken;
        EXPECT_EQ(server.requestCount(), 2u);
    }
}

}  // namespace
