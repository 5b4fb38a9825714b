// The HTTP(S) exchange against the in-process fake server: what goes out,
// which answers are read on and which fail, and how the connection is kept.
#include "soapclient/ConnectionPool.h"
#include "soapclient/Exceptions.h"
#include "soapclient/HTTPTransport.h"
#include "support/ClosedPort.h"
#include "support/FakeServer.h"
#include "support/ScopedEnv.h"
#include "support/TestPKI.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vindral;

namespace {

// The whole of this program runs under an OpenSSL policy that allows what
// the system's forbids (TLS 1.0, weak keys), so every case here shows what
// the transport itself refuses. Set before OpenSSL reads its configuration.
struct PermissiveOpenSSLPolicy {
    // Filled with a template first and then with the real name, which the destructor needs to
    // remove the file at exit.
    std::string file;
    // Runs during static initialisation, before main and so before gtest starts a test, which is
    // early enough for the variable to be in place when the first TLS context is made.
    PermissiveOpenSSLPolicy() {
        file = (std::filesystem::temp_directory_path() / "transport-test-openssl-XXXXXX").string();
        // mkstemp writes the chosen letters over the six X's in place, hence the writable data();
        // two runs at the same time get two files.
        const int fd = ::mkstemp(file.data());
        // The sections form a chain: openssl_conf names init, its ssl_conf names ssl, and
        // system_default there names policy, whose values become the defaults of new TLS contexts.
        // A name changed in one place only would break the chain and leave the built-in defaults
        // in force.
        const std::string text =
            "openssl_conf = init\n"
            "[init]\nssl_conf = ssl\n"
            "[ssl]\nsystem_default = policy\n"
            "[policy]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n";
        // Going on without the file, or with half of it, would leave the system's policy in place,
        // and the TLS 1.0 case could then pass without the transport refusing anything. A short
        // write counts as a failure too.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
        ::close(fd);
        ::setenv("OPENSSL_CONF", file.c_str(), 1);
    }
    // The name is only removed at program exit, so it stays valid for as long as tests run.
    ~PermissiveOpenSSLPolicy() { ::unlink(file.c_str()); }
} const kPermissivePolicy;

// Tests compare what the server received with this byte for byte, line break included; nothing
// here parses it as SOAP.
const std::string kBody = "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope/>";

// What a call ended in: the body read, or the exception's kind, text and code.
struct Outcome {
    // No value when the call threw; an answer with an empty body would be an empty string, so the
    // two stay distinct.
    std::optional<std::string> body;
    // Empty when the call returned normally.
    std::string kind;  // "ESOAPHTTPException", "EAbort"
    std::string message;
    // Stays 0 for a success, for EAbort, and for failures that are not about the HTTP status, such
    // as a refused content type or a lost connection.
    int statusCode = 0;
};

// Leaves kind and message empty and the code at 0, so a comparison with it also demands that no
// exception came.
Outcome ok(std::string body) {
    Outcome o;
    o.body = std::move(body);
    return o;
}

// Leaves body without a value, so a comparison with it also demands that the call returned
// nothing.
Outcome fails(std::string kind, std::string message, int statusCode = 0) {
    Outcome o;
    o.kind = std::move(kind);
    o.message = std::move(message);
    o.statusCode = statusCode;
    return o;
}

// The outcome as the row expects it; an "@" in the expected message stands
// for the endpoint URL.
void expectOutcome(const Outcome& o, const Outcome& expected, const std::string& url) {
    // Rows are built before their server has a port, so the URL can be filled in only here, on a
    // copy.
    std::string message = expected.message;
    if (auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, url);
    EXPECT_EQ(o.body, expected.body);
    EXPECT_EQ(o.kind, expected.kind);
    EXPECT_EQ(o.message, message);
    EXPECT_EQ(o.statusCode, expected.statusCode);
}

// Turns the two exception types a call is expected to end in into plain data, so that a table row
// can describe success and failure alike. Another type is not caught here: it leaves the test
// body, and gtest reports it as a failure.
Outcome run(const std::function<std::string()>& call) {
    Outcome o;
    try {
        o.body = call();
    } catch (const ESOAPHTTPException& e) {
        o.kind = "ESOAPHTTPException";
        o.message = e.what();
        o.statusCode = e.statusCode();
    } catch (const EAbort& e) {
        o.kind = "EAbort";
        o.message = e.what();
    }
    return o;
}

// The options are taken by value: credentials that an interactive handler fills in never reach the
// caller's object. The connection pool is held by shared pointer, so copies of the options still
// use the same pool.
Outcome post(HTTPTransport& t, const std::string& url, HTTPTransportOptions options = {},
             const std::string& action = "urn:test#op") {
    return run([&] { return t.post(url, action, kBody, options); });
}

// Starts from the XML reply and replaces only its content type; an empty one stands for a reply
// without that header.
FakeReply reply(int status, std::string contentType, std::string body = "<r/>") {
    FakeReply r = FakeReply::xml(std::move(body), status);
    r.contentType = std::move(contentType);
    return r;
}

// Each row gets its own server and checks both directions: the answer comes back with its
// non-ASCII bytes untouched, and the recorded request holds the expected headers and body.
TEST(Transport, SendsExactlyTheSOAPRequest) {
    struct Row {
        const char* name;
        // The value as the caller passes it, without quotes; the transport adds them, so an empty
        // action goes out as two quotes and not as a missing header.
        std::string action;
        std::string body;
        std::string expectedAction;
    };
    // The long body has 1,100,000 filler bytes against the 1,048,576 of 1 MiB. It ends in a
    // three-byte UTF-8 character, so a length counted in characters instead of bytes would cut it
    // short.
    const Row rows[] = {
        {"action quoted", "http://h/address/soap.php/login", kBody, "\"http://h/address/soap.php/login\""},
        {"empty action as two quotes", "", kBody, "\"\""},
        {"body over 1 MiB (libcurl would add Expect)", "urn:a", kBody + std::string(1100000, 'x') + "\xE2\x82\xAC",
         "\"urn:a\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server;
        server.enqueue(FakeReply::xml("<answer>\xC3\xA9</answer>"));
        HTTPTransport transport;
        HTTPTransportOptions options;
        EXPECT_EQ(transport.post(server.url("/wsa/wsa1?x=1"), row.action, row.body, options),
                  "<answer>\xC3\xA9</answer>");

        const auto requests = server.requests();
        // Must be an ASSERT: the next line reads element 0, which does not exist if nothing
        // arrived.
        ASSERT_EQ(requests.size(), 1u);
        const FakeRequest& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/wsa/wsa1?x=1");
        EXPECT_EQ(r.header("SOAPAction"), row.expectedAction);
        EXPECT_EQ(r.header("Content-Type"), "text/xml");
        EXPECT_EQ(r.header("User-Agent"), "soapclient/1.0");
        EXPECT_EQ(r.header("Expect"), std::nullopt);
        EXPECT_EQ(r.header("Accept"), std::nullopt);
        EXPECT_EQ(r.header("Authorization"), std::nullopt);
        EXPECT_EQ(r.body, row.body);
    }
}

// Two checks follow one another in the expectations: first the status, where 200 and 500 pass and
// the other codes listed fail with phrase, code and URL; then the content type, which can refuse a
// 500 as well as a 200.
TEST(Transport, StatusAndContentTypeRules) {
    // Servers that send a status line without a reason phrase.
    const auto noPhrase = [](int status, std::string body) {
        FakeReply r = reply(status, body.empty() ? "" : "text/xml", std::move(body));
        // With no phrase the message begins with the space before the bracket, as in " (404) -
        // '@'"; the transport does not fill in a phrase of its own.
        r.reason = "";
        return r;
    };
    // Carries a Location that a following client would request next, so the request count at the
    // end of the loop shows whether it was followed.
    FakeReply redirect = reply(302, "");
    redirect.headers = {{"Location", "/elsewhere"}};
    struct Row {
        const char* name;
        FakeReply reply;
        Outcome expected;  // in messages, @ stands for the URL
    };
    // The content type is compared as a whole and without regard to case: "text/html" and
    // "TEXT/PLAIN" are refused, while "text/html; charset=utf-8" does not match and is read on.
    // That refusal quotes the type as sent, has no URL in it and leaves the status code at 0, even
    // when the reply was a 500.
    const Row rows[] = {
        {"200 is read", reply(200, "text/xml; charset=utf-8"), ok("<r/>")},
        {"500 is read on: it carries a fault", reply(500, "text/xml", "<f/>"), ok("<f/>")},
        {"404", reply(404, "text/html", "<html/>"), fails("ESOAPHTTPException", "Not Found (404) - '@'", 404)},
        {"302 without a phrase, no body", noPhrase(302, ""), fails("ESOAPHTTPException", " (302) - '@'", 302)},
        {"302 without a phrase, with a body", noPhrase(302, "<moved/>"),
         fails("ESOAPHTTPException", " (302) - '@'", 302)},
        {"404 without a phrase, no body", noPhrase(404, ""), fails("ESOAPHTTPException", " (404) - '@'", 404)},
        {"404 without a phrase, with a fault body", noPhrase(404, "<fault/>"),
         fails("ESOAPHTTPException", " (404) - '@'", 404)},
        {"503 without a phrase, no body", noPhrase(503, ""), fails("ESOAPHTTPException", " (503) - '@'", 503)},
        {"503 without a phrase, with a body", noPhrase(503, "<busy/>"),
         fails("ESOAPHTTPException", " (503) - '@'", 503)},
        {"500 without a phrase is read on", noPhrase(500, "<f/>"), ok("<f/>")},
        {"redirects are not followed", redirect, fails("ESOAPHTTPException", "Found (302) - '@'", 302)},
        {"401 without a handler", reply(401, "text/xml"), fails("ESOAPHTTPException", "Unauthorized (401) - '@'", 401)},
        {"text/html", reply(200, "text/html"),
         fails("ESOAPHTTPException",
               "Received content of invalid Content-Type setting: text/html - SOAP expects \"text/xml\"", 0)},
        {"TEXT/PLAIN in any letter case", reply(500, "TEXT/PLAIN"),
         fails("ESOAPHTTPException",
               "Received content of invalid Content-Type setting: TEXT/PLAIN - SOAP expects \"text/xml\"", 0)},
        {"text/html with a charset is read on", reply(200, "text/html; charset=utf-8", "<html/>"), ok("<html/>")},
        {"no Content-Type is read on", reply(200, ""), ok("<r/>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server;
        server.enqueue(row.reply);
        HTTPTransport transport;
        const std::string url = server.url("/soap");
        expectOutcome(post(transport, url), row.expected, url);
        // Exactly one request, so neither a redirect nor a failed status made the transport send
        // again.
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

// Failures of the connection itself carry libcurl's text, then the URL and
// the action as sent.
TEST(Transport, LibraryFailures) {
    const TestPKI& pki = TestPKI::instance();
    const auto tls10 = [&](const TestCert& cert) {
        FakeServer::Options o = tlsServing(cert);
        o.tls10Only = true;
        return o;
    };
    FakeReply cut = FakeReply::xml(std::string(2000, 'x'));
    cut.closeAfterBytes = 500;
    FakeReply cutInHeaders = FakeReply::xml("<r/>");
    cutInHeaders.closeAfterBytes = 20;
    FakeReply stalled = FakeReply::xml("<late/>");
    stalled.delayMs = 5000;
    struct Row {
        const char* name;
        std::optional<FakeServer::Options> server;  // none: nothing listens
        FakeReply reply;
        std::string caFile;
        std::string textPart;  // part of libcurl's text that names the cause
    };
    const Row rows[] = {
        {"connection refused", std::nullopt, {}, "", "onnect"},
        {"closed in the middle of the body", FakeServer::Options{}, cut, "", "closed"},
        {"closed in the middle of the headers", FakeServer::Options{}, cutInHeaders, "", "headers"},
        {"stalled server", FakeServer::Options{}, stalled, "",
         "The server stopped sending: nothing arrived for 1 second"},
        {"expired certificate", tlsServing(pki.expired()), {}, pki.caFile(), "expired"},
        {"certificate for another host", tlsServing(pki.wrongHost()), {}, pki.caFile(), "certificate"},
        {"certificate of an untrusted CA", tlsServing(pki.untrusted()), {}, pki.caFile(), "certificate"},
        {"test CA not trusted unless named", tlsServing(pki.server()), {}, "", "certificate"},
        {"test CA named, server of another CA", tlsServing(pki.untrusted()), {}, pki.caFile(), "certificate"},
        // Under the permissive policy this process runs with (see the top of
        // this file), only the transport's own floor refuses it.
        {"TLS 1.0-only server", tls10(pki.server()), {}, pki.caFile(), "protocol version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<FakeServer> server;
        std::string url = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/soap";
        if (row.server) {
            server.emplace(*row.server);
            server->enqueue(row.reply);
            url = server->url("/soap");
        }
        HTTPTransportOptions options;
        options.transport.caFile = row.caFile;
        options.transport.stallTimeout = std::chrono::seconds(1);
        HTTPTransport transport;
        const Outcome o = post(transport, url, options, "");
        EXPECT_EQ(o.kind, "ESOAPHTTPException");
        EXPECT_EQ(o.statusCode, 0);
        const std::string suffix = " - URL:" + url + " - SOAPAction:\"\"";
        ASSERT_GT(o.message.size(), suffix.size()) << o.message;
        EXPECT_EQ(o.message.substr(o.message.size() - suffix.size()), suffix) << o.message;
        const std::string text = o.message.substr(0, o.message.size() - suffix.size());
        EXPECT_NE(text.find(row.textPart), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

// The policy above really lets TLS 1.0 through: a plain OpenSSL client with
// no settings of its own completes the handshake that the transport refuses.
TEST(Transport, PermissivePolicyAcceptsTheTLS10Server) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer::Options o = tlsServing(pki.server());
    o.tls10Only = true;
    FakeServer server(o);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address go into the structure in network byte order.
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing is set on the context, so its lowest version and cipher list come from the
    // configuration file alone. A client context does not verify the peer by default either, so
    // the test CA needs no mention.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // SSL_connect returns 1 only for a completed handshake; 0 and negative values are failures.
    EXPECT_EQ(SSL_connect(ssl), 1);
    EXPECT_EQ(SSL_version(ssl), TLS1_VERSION);
    // SSL_set_fd leaves the descriptor to the caller, so freeing the SSL object does not close it
    // and the close below is still needed.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
}

// A call ends once the response passes the size limit or the call its
// deadline, whatever the server does; limits are small here to keep it quick.
TEST(Transport, BoundedCalls) {
    constexpr std::size_t kLimit = std::size_t(1) << 20;
    FakeReply endless;
    endless.endless = true;
    FakeReply announced = FakeReply::xml("<r/>");
    announced.headers = {{"Content-Length", std::to_string(kLimit + 1)}};
    FakeReply trickle = FakeReply::xml(std::string(100, 'x'));
    trickle.trickleMs = 100;
    const std::string atLimit(kLimit, 'y');
    struct Row {
        const char* name;
        FakeReply reply;
        Outcome expected;
    };
    const std::string tooLarge = "The response is larger than the limit of 1 MB - URL:@ - SOAPAction:\"\"";
    const Row rows[] = {
        {"endless body", endless, fails("ESOAPHTTPException", tooLarge)},
        {"announced length over the limit", announced, fails("ESOAPHTTPException", tooLarge)},
        {"body exactly at the limit", FakeReply::xml(atLimit), ok(atLimit)},
        {"trickling body past the deadline", trickle,
         fails("ESOAPHTTPException",
               "The server did not complete its response within 1 second - URL:@ - SOAPAction:\"\"")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server;
        server.enqueue(row.reply);
        HTTPTransportOptions options;
        options.transport.maxResponseBytes = kLimit;
        options.transport.callTimeout = std::chrono::seconds(1);
        options.transport.stallTimeout = std::chrono::seconds(30);
        HTTPTransport transport;
        const std::string url = server.url("/soap");
        expectOutcome(post(transport, url, options, ""), row.expected, url);
    }
}

// Credentials in a URL would go out as an Authorization header and show in
// every message: such a URL is refused before anything is sent, its password
// masked.
TEST(Transport, RefusesCredentialsInTheURL) {
    FakeServer server;
    // Would answer whatever arrives, so a URL let through by mistake shows up as a success and as
    // a counted connection.
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    struct Row {
        const char* name;
        std::string url;
        // The URL as the message may show it: the password becomes "***" whatever its length,
        // while user name, host and path stay readable.
        std::string shown;
        bool byGet = false;
    };
    // The last "@" before the path ends the credentials: "u:se@cret@" followed by the host is
    // shown as "u:***@", not cut at the first "@" with "cret" left visible. A user name alone has
    // nothing to mask but is refused all the same, and a URL without a scheme gets no exemption.
    const Row rows[] = {
        {"user and password", "http://user:secret@" + hostPort + "/soap", "http://user:***@" + hostPort + "/soap"},
        {"password only", "http://:secret@" + hostPort + "/soap", "http://:***@" + hostPort + "/soap"},
        {"user only", "http://user@" + hostPort + "/soap", "http://user@" + hostPort + "/soap"},
        {"password holding @", "http://u:se@cret@" + hostPort + "/", "http://u:***@" + hostPort + "/"},
        {"by GET", "http://user:secret@" + hostPort + "/soap?wsdl", "http://user:***@" + hostPort + "/soap?wsdl", true},
        {"no scheme", "user:secret@" + hostPort + "/soap", "user:***@" + hostPort + "/soap"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HTTPTransport transport;
        HTTPTransportOptions options;
        // Both entry points must check the URL; the GET row would otherwise leave get() unproven.
        const Outcome o = row.byGet ? run([&] { return transport.get(row.url, options); }) : post(transport, row.url);
        EXPECT_EQ(o.kind, "ESOAPHTTPException");
        EXPECT_EQ(o.message, "Invalid url '" + row.shown + "' - a user name or password in the URL is not accepted");
        EXPECT_EQ(o.message.find("secret"), std::string::npos);
    }
    // Counts connections, not requests: the refusal must come before the transport even connects,
    // for all the rows together.
    EXPECT_EQ(server.connectionCount(), 0);
    // An @ past the host is part of the path, not credentials.
    HTTPTransport transport;
    EXPECT_EQ(post(transport, server.url("/soap/a@b")).body, "<r/>");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), std::nullopt);
}

TEST(Transport, HTTPSWithTheTestCA) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer server(tlsServing(pki.server()));
    server.enqueue(FakeReply::xml("<one/>"));
    server.enqueue(FakeReply::xml("<two/>"));
    HTTPTransport transport;
    HTTPTransportOptions options;
    options.transport.caFile = pki.caFile();
    EXPECT_EQ(post(transport, server.url("/soap"), options).body, "<one/>");
    // By name as well as by address.
    EXPECT_EQ(post(transport, "https://localhost:" + std::to_string(server.port()) + "/soap", options).body, "<two/>");
    EXPECT_EQ(server.requests().at(0).body, kBody);
}

// The replies queued here and the calls further down must stay in step, since the queue is used up
// in order. Requests 0 to 2 get "ok", 3 the 404, 4 the plain text, 5 the document for the GET, 6
// the cut answer, 7 the closing one, and 8 finds the queue empty and gets the fallback.
TEST(Transport, ConnectionOutlivesTheTransportUntilItFails) {
    FakeServer server;
    for (int i = 0; i < 3; ++i) server.enqueue(FakeReply::xml("<ok/>"));
    server.enqueue(reply(404, "text/xml"));
    server.enqueue(reply(200, "text/plain"));
    server.enqueue(FakeReply::xml("<doc/>"));
    FakeReply cut = FakeReply::xml(std::string(2000, 'x'));
    cut.closeAfterBytes = 500;
    server.enqueue(cut);
    FakeReply closing = FakeReply::xml("<closing/>");
    // The server ends the connection after this answer, although the answer itself is complete and
    // must be read normally.
    closing.keepAlive = false;
    server.enqueue(closing);
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<doc/>"); });
    const std::string url = server.url("/soap");
    HTTPTransportOptions options;
    // The pool belongs to the options and not to a transport, which is what lets a connection
    // survive the transports destroyed in the loop below.
    options.connections = std::make_shared<ConnectionPool>();

    // Each call on a transport of its own, as each click makes its own proxy.
    for (int i = 0; i < 3; ++i) {
        // Destroyed at the end of each round; with connections kept in the transport itself, the
        // count below would be 3 and not 1.
        HTTPTransport transport;
        EXPECT_EQ(post(transport, url, options).body, "<ok/>");
    }
    EXPECT_EQ(server.connectionCount(), 1);

    // A refused status or content type is a whole answer: the connection
    // goes on serving.
    HTTPTransport transport;
    EXPECT_EQ(post(transport, url, options).statusCode, 404);
    EXPECT_EQ(post(transport, url, options).kind, "ESOAPHTTPException");
    // A GET between POSTs on the same connection: the settings of the POST before it must not leak
    // into it, which the checks on request 5 confirm.
    EXPECT_EQ(transport.get(server.url("/soap?wsdl"), options), "<doc/>");
    EXPECT_EQ(server.connectionCount(), 1);

    // A response cut short leaves nothing to reuse; nor does a server that
    // says it closes.
    EXPECT_EQ(post(transport, url, options).kind, "ESOAPHTTPException");
    EXPECT_EQ(post(transport, url, options).body, "<closing/>");
    EXPECT_EQ(post(transport, url, options).body, "<doc/>");
    // Requests 0 to 6 share the first connection, which the cut answer ends; 7 opens the second,
    // which the server closes; 8 opens the third.
    EXPECT_EQ(server.connectionCount(), 3);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 9u);
    // Index 5 is the GET: three good answers and two refused ones come before it. It carries no
    // SOAPAction, though the calls before it on this connection did.
    EXPECT_EQ(requests[5].method, "GET");
    EXPECT_EQ(requests[5].target, "/soap?wsdl");
    EXPECT_EQ(requests[5].header("SOAPAction"), std::nullopt);
}

// Five lookups of three calls each, every one on a new transport, as five
// clicks make them: one connection and one full TLS handshake in all. A
// pool of another program's shares nothing with it.
TEST(ConnectionPool, LaterCallsSkipTheHandshakes) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer server(tlsServing(pki.server()));
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    HTTPTransportOptions options;
    options.transport.caFile = pki.caFile();
    options.connections = std::make_shared<ConnectionPool>();
    for (int click = 0; click < 5; ++click) {
        HTTPTransport transport;
        for (int call = 0; call < 3; ++call) EXPECT_EQ(post(transport, server.url("/soap"), options).body, "<r/>");
    }
    EXPECT_EQ(server.requestCount(), 15u);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.fullHandshakeCount(), 1);

    options.connections = std::make_shared<ConnectionPool>();
    HTTPTransport other;
    EXPECT_EQ(post(other, server.url("/soap"), options).body, "<r/>");
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.fullHandshakeCount(), 2);
}

// A server that drops idle connections: the next call finds its connection
// gone and makes a new one, resuming the TLS session, and no error shows.
TEST(ConnectionPool, ServerClosingIdleConnectionsIsNoError) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer::Options serving = tlsServing(pki.server());
    serving.idleCloseMs = 1000;
    FakeServer server(serving);
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    HTTPTransportOptions options;
    options.transport.caFile = pki.caFile();
    options.connections = std::make_shared<ConnectionPool>();
    {
        HTTPTransport transport;
        EXPECT_EQ(post(transport, server.url("/soap"), options).body, "<r/>");
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    HTTPTransport transport;
    EXPECT_EQ(post(transport, server.url("/soap"), options).body, "<r/>");
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.fullHandshakeCount(), 1);
}

// What shaped a connection must still hold for it to serve again.
TEST(ConnectionPool, ChangedSettingsTakeANewConnection) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer server(tlsServing(pki.server()));
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    // The same authority in another file, as after an edit of the settings.
    const std::string otherCAFile = (std::filesystem::temp_directory_path() / "transport-test-ca-copy.pem").string();
    std::filesystem::copy_file(pki.caFile(), otherCAFile, std::filesystem::copy_options::overwrite_existing);

    HTTPTransportOptions options;
    options.transport.caFile = pki.caFile();
    options.connections = std::make_shared<ConnectionPool>();
    HTTPTransport first;
    EXPECT_EQ(post(first, server.url("/soap"), options).body, "<r/>");
    options.transport.caFile = otherCAFile;
    HTTPTransport second;
    EXPECT_EQ(post(second, server.url("/soap"), options).body, "<r/>");
    EXPECT_EQ(server.connectionCount(), 2);
    // No trust at all for the test CA: the kept connections do not vouch.
    options.transport.caFile.clear();
    HTTPTransport third;
    EXPECT_EQ(post(third, server.url("/soap"), options).kind, "ESOAPHTTPException");
    std::filesystem::remove(otherCAFile);

    // Another port is another server, whatever the host.
    FakeServer other(tlsServing(pki.server()));
    other.setFallback([](const FakeRequest&) { return FakeReply::xml("<other/>"); });
    options.transport.caFile = pki.caFile();
    HTTPTransport fourth;
    EXPECT_EQ(post(fourth, other.url("/soap"), options).body, "<other/>");
    EXPECT_EQ(other.connectionCount(), 1);
}

// The wait hook runs while a call waits, and what it throws abandons the
// call at once; the next call works on a new connection.
TEST(ConnectionPool, WaitHookAbandonsTheCall) {
    FakeServer server;
    FakeReply slow = FakeReply::xml("<slow/>");
    // Long enough that the test could not pass by simply waiting for the answer.
    slow.delayMs = 20000;
    server.enqueue(slow);
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<next/>"); });
    HTTPTransportOptions options;
    options.connections = std::make_shared<ConnectionPool>();
    // Valid for the whole test, since the options keep the pool alive.
    ConnectionPool& pool = *options.connections;
    int waits = 0;
    const auto started = std::chrono::steady_clock::now();
    pool.setWaitHook([&] {
        // Throws on the 20th turn only. The later check that the count is still 20 shows that the
        // hook was not called again once it had thrown.
        if (++waits == 20) throw EAbort();
    });
    HTTPTransport transport;
    const Outcome abandoned = post(transport, server.url("/soap"), options);
    // Taken out before the next call, which would otherwise go on counting; the hook also refers
    // to a local variable that goes away before the pool does.
    pool.setWaitHook({});
    EXPECT_EQ(abandoned.kind, "EAbort");
    EXPECT_EQ(waits, 20);
    // Far from the server's delay: the call did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    EXPECT_EQ(post(transport, server.url("/soap"), options).body, "<next/>");
    // The abandoned connection still has an answer pending, so reusing it could deliver "<slow/>"
    // to the wrong call; the second connection shows that it was dropped.
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(Transport, InteractiveHandlerOnAuthenticationChallenge) {
    const std::string expectedAuth = "Basic " + std::string("dXNlcjpzM2NyM3Q=");  // user:s3cr3t
    struct Row {
        const char* name;
        int challenge;
        InteractiveAnswer answer;
        // Tells the handler to fill in credentials, and later which requests to expect: a resend
        // with them, or the first request alone.
        bool setsCredentials;
        Outcome expected;
    };
    const Row rows[] = {
        {"retry with credentials resends", 401, InteractiveAnswer::Retry, true, ok("<ok/>")},
        {"cancel aborts", 401, InteractiveAnswer::Cancel, false, fails("EAbort", "Operation aborted", 0)},
        {"cancel on a proxy challenge", 407, InteractiveAnswer::Cancel, false, fails("EAbort", "Operation aborted", 0)},
        {"continue applies the status rule", 401, InteractiveAnswer::Continue, false,
         fails("ESOAPHTTPException", "Unauthorized (401) - '@'", 401)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server;
        const int challenge = row.challenge;
        // Decides by the header alone: the expected credentials get the answer, and anything else
        // gets the challenge again. Credentials sent wrongly would therefore lead to a second
        // question and fail the count of 1.
        server.setFallback([&](const FakeRequest& req) {
            if (req.header("Authorization") == expectedAuth) return FakeReply::xml("<ok/>");
            FakeReply r = reply(challenge, "text/html", "<html/>");
            // A 401 is explained by the server's header and a 407 by the proxy's.
            r.headers = {{challenge == 401 ? "WWW-Authenticate" : "Proxy-Authenticate", "Basic realm=\"soap\""}};
            return r;
        });
        const std::string url = server.url("/soap");
        int asked = 0;
        HTTPTransportOptions options;
        // The handler answers through two channels: its return value chooses what happens next,
        // and credentials written into the options it is given are used for the resend.
        options.interactiveHandler = [&](const HTTPChallenge& c, HTTPTransportOptions& o) {
            ++asked;
            EXPECT_EQ(c.statusCode, row.challenge);
            EXPECT_EQ(c.url, url);
            // The fake server answers for itself in both roles.
            EXPECT_EQ(c.host, "127.0.0.1:" + std::to_string(server.port()));
            EXPECT_EQ(c.realm, "soap");
            if (row.setsCredentials) {
                o.userName = "user";
                o.password = "s3cr3t";
            }
            return row.answer;
        };
        HTTPTransport transport;
        expectOutcome(post(transport, url, options), row.expected, url);
        EXPECT_EQ(asked, 1);

        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        // Nothing is volunteered before the server asks.
        EXPECT_EQ(requests.front().header("Authorization"), std::nullopt);
        if (row.setsCredentials) {
            EXPECT_EQ(requests.back().header("Authorization"), expectedAuth);
            // The resend has to carry the full body again, not just the new header.
            EXPECT_EQ(requests.back().body, kBody);
        } else {
            // Neither cancelling nor continuing sends anything more.
            EXPECT_EQ(requests.size(), 1u);
        }
    }
}

// The realm reaches the handler as the peer wrote it, but bounded and
// without control characters: it is shown to the user.
TEST(Transport, ChallengeRealmAsSent) {
    const std::string longRealm(500, 'r');
    std::string accented;
    // Two bytes per character, so an odd byte position always falls inside one.
    for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";  // 300 bytes of "e acute"
    struct Row {
        const char* name;
        int status;
        // A list and not a single value, because one row sends the same header twice and another
        // sends both the server's and the proxy's.
        FakeHeaders headers;
        std::string realm;
    };
    const Row rows[] = {
        {"quoted", 401, {{"WWW-Authenticate", "Basic realm=\"Zarn test\", charset=\"UTF-8\""}}, "Zarn test"},
        {"token", 401, {{"WWW-Authenticate", "Basic realm=soap"}}, "soap"},
        {"escapes in a quoted value", 401, {{"WWW-Authenticate", "Basic realm=\"a \\\"b\\\" c\""}}, "a \"b\" c"},
        {"second challenge of the line", 401, {{"WWW-Authenticate", "Negotiate, Basic realm=\"corp\""}}, "corp"},
        {"realm= inside another value",
         401,
         {{"WWW-Authenticate", "Digest nonce=\"realm=fake\", realm=\"real\", qop=\"auth\""}},
         "real"},
        {"first header that names one",
         401,
         {{"WWW-Authenticate", "Negotiate"}, {"www-authenticate", "Basic realm=\"later\""}},
         "later"},
        {"none", 401, {{"WWW-Authenticate", "Basic"}}, ""},
        {"no header at all", 401, {}, ""},
        {"the proxy's header for a 407",
         407,
         {{"WWW-Authenticate", "Basic realm=\"server\""}, {"Proxy-Authenticate", "Basic realm=\"proxy\""}},
         "proxy"},
        {"markup stays text", 401, {{"WWW-Authenticate", "Basic realm=\"<b>bold</b>\""}}, "<b>bold</b>"},
        {"control characters", 401, {{"WWW-Authenticate", "Basic realm=\"a\x01\tb\""}}, "a??b"},
        {"cut when long",
         401,
         {{"WWW-Authenticate", "Basic realm=\"" + longRealm + "\""}},
         std::string(HTTPChallenge::kMaxRealmBytes - 3, 'r') + "..."},
        // 197 bytes would split a character: the cut goes before it.
        {"cut on a character boundary",
         401,
         {{"WWW-Authenticate", "Basic realm=\"" + accented + "\""}},
         accented.substr(0, 196) + "..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer server;
        FakeReply r = reply(row.status, "text/html", "<html/>");
        r.headers = row.headers;
        server.enqueue(r);
        // Stays empty if the handler is never called, which the ASSERT below tells apart from a
        // challenge with an empty realm.
        std::optional<HTTPChallenge> seen;
        HTTPTransportOptions options;
        options.interactiveHandler = [&](const HTTPChallenge& c, HTTPTransportOptions&) {
            seen = c;
            // Ends the call after the single queued reply, so the test never needs a second one.
            return InteractiveAnswer::Cancel;
        };
        HTTPTransport transport;
        EXPECT_EQ(post(transport, server.url("/soap"), options).kind, "EAbort");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->statusCode, row.status);
        EXPECT_EQ(seen->realm, row.realm);
    }
}

// An https endpoint behind a proxy that wants credentials before it opens the
// tunnel: libcurl reports a failed connect, which still is the proxy's 407.
TEST(Transport, ProxyRefusingTheTunnelIsAChallenge) {
    const std::string expectedAuth = "Basic " + std::string("cHU6cHA=");  // pu:pp
    struct Row {
        const char* name;
        InteractiveAnswer answer;
        std::string kind;
    };
    // The retry row also ends in EAbort: the proxy refuses the credentials too, and the handler
    // cancels when asked the second time.
    const Row rows[] = {
        {"cancel aborts", InteractiveAnswer::Cancel, "EAbort"},
        {"continue fails as the library reports it", InteractiveAnswer::Continue, "ESOAPHTTPException"},
        {"retry sends the proxy credentials", InteractiveAnswer::Retry, "EAbort"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer proxy;
        // Refuses every request, with credentials or without, so the tunnel never opens.
        proxy.setFallback([](const FakeRequest&) {
            FakeReply r = reply(407, "text/html", "<html/>");
            r.headers = {{"Proxy-Authenticate", "Basic realm=\"gateway\""}};
            return r;
        });
        ScopedEnv env;
        const std::string proxyURL = proxy.url("");
        env.set("https_proxy", proxyURL.c_str());
        // libcurl also reads the upper-case variable, and a no_proxy list that covers the endpoint
        // would make it go round the fake proxy, so settings of the machine running the test must
        // not take part.
        env.set("HTTPS_PROXY", nullptr);
        env.set("NO_PROXY", nullptr);
        env.set("no_proxy", nullptr);

        int asked = 0;
        HTTPTransportOptions options;
        options.interactiveHandler = [&](const HTTPChallenge& c, HTTPTransportOptions& o) {
            ++asked;
            EXPECT_EQ(c.statusCode, 407);
            EXPECT_EQ(c.host, "127.0.0.1:" + std::to_string(proxy.port()));
            EXPECT_EQ(c.realm, "gateway");
            o.proxyUserName = "pu";
            o.proxyPassword = "pp";
            // Asked once more after the retry: then give up.
            return asked == 1 ? row.answer : InteractiveAnswer::Cancel;
        };
        HTTPTransport transport;
        // Nothing has to listen at this address: the client talks to the proxy only, and the proxy
        // never opens the way there.
        const Outcome o = post(transport, "https://127.0.0.2:9/soap", options);
        EXPECT_EQ(o.kind, row.kind);
        if (row.answer == InteractiveAnswer::Retry) {
            EXPECT_EQ(asked, 2);
        } else {
            EXPECT_EQ(asked, 1);
        }

        const auto requests = proxy.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().method, "CONNECT");
        // As with a server, the proxy credentials are held back until they have been asked for.
        EXPECT_EQ(requests.front().header("Proxy-Authorization"), std::nullopt);
        if (row.answer == InteractiveAnswer::Retry) {
            // Looks at the last request and not at a fixed index, since only the one sent after
            // the handler's answer has to carry the credentials.
            EXPECT_EQ(requests.back().header("Proxy-Authorization"), expectedAuth);
        }
    }
}

}  // namespace
