// Calls through a port stub and THTTPRIO against the fake server: what one
// call puts on the wire, how header records travel with exactly one request,
// and how the proxy's connection is kept and dropped.
#include "soapclient/Exceptions.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/WireContract.h"
#include "support/FakeServer.h"
#include "support/XMLCompare.h"

#include <gtest/gtest.h>

#include <string>

using namespace vindral;

namespace {

std::string response(const std::string& content) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>)" +
           content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

const std::string kPingResponse = response(R"(<ns:pingResponse xmlns:ns="urn:wt:port"/>)");

// A proxy over the wire contract (fresh registries) aimed at the server.
struct Client {
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    std::shared_ptr<WirePort> port;
    std::shared_ptr<SOAPHeaders> headers;

    // connections: what a program keeps open between its proxies' calls;
    // none: the proxy's own.
    Client(const FakeServer& server, std::optional<std::string> action = "urn:wt:port/%operationName%",
           std::shared_ptr<ConnectionPool> connections = nullptr) {
        registerWireContract(inv, types, std::move(action));
        auto rio = THTTPRIO::create(inv, types);
        rio->transportOptions().connections = std::move(connections);
        port = rio->as<WirePort>();
        rio->setURL(server.url("/soap"));
        headers = std::dynamic_pointer_cast<SOAPHeaders>(port);
    }
    THTTPRIO& rio() const { return dynamic_cast<InvokableStub&>(*port).rio(); }
};

TEST(Proxy, OneCallOnTheWireAndBack) {
    FakeServer server;
    server.enqueue(FakeReply::xml(response(
        R"(<ns:echoResponse xmlns:ns="urn:wt:port"><return>h&#xE9;!</return><code>5</code></ns:echoResponse>)")));
    Client client(server);
    int32_t code = 0;
    auto amount = std::make_unique<TXSDecimal>("0.10");
    EXPECT_EQ(client.port->echo("\xE2\x82\xAC 5", 7, true, amount, code), "h\xC3\xA9!");
    EXPECT_EQ(code, 5);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("SOAPAction"), "\"urn:wt:port/echo\"");
    const std::string expected = kEnvelope + kBody + R"(><NS1:echo xmlns:NS1="urn:wt:port">)" +
                                 "<tekst xsi:type=\"xsd:string\">&#8364; 5</tekst>"
                                 R"(<number xsi:type="xsd:int">7</number><flag xsi:type="xsd:boolean">true</flag>)"
                                 R"(<amount xsi:type="xsd:decimal">0.10</amount></NS1:echo>)" +
                                 kEnd;
    EXPECT_XML_EQ(expected, requests[0].body);
    EXPECT_EQ(expected, requests[0].body);
}

// A request that XML cannot carry is never sent, and the proxy stays usable.
TEST(Proxy, RequestWithTextXMLCannotCarryIsNotSent) {
    FakeServer server;
    server.enqueue(FakeReply::xml(kPingResponse));
    Client client(server);
    int32_t code = 0;
    std::unique_ptr<TXSDecimal> none;
    try {
        client.port->echo("bell\x07", 1, false, none, code);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot send parameter 'tekst': its text holds the control character U+0007 at byte 5, "
                     "which XML cannot carry");
    }
    EXPECT_EQ(server.connectionCount(), 0);
    client.port->ping();
    EXPECT_EQ(server.requestCount(), 1u);
}

// Credentials in an endpoint URL are refused where the URL is set, and
// masked in the message whatever else is wrong with the URL.
TEST(Proxy, URLWithCredentialsIsRefusedWhenSet) {
    const struct {
        const char* url;
        const char* message;
    } rows[] = {
        {"https://user:secret@h.example.test/soap",
         "Invalid url 'https://user:***@h.example.test/soap' - a user name or password in the URL is not accepted"},
        {"http://user@h.example.test:8080/",
         "Invalid url 'http://user@h.example.test:8080/' - a user name or password in the URL is not accepted"},
        {"HTTPS://user:secret@h.example.test/",
         "Invalid url 'HTTPS://user:***@h.example.test/' - a user name or password in the URL is not accepted"},
        {"ftp://user:secret@h.example.test/",
         "Invalid url 'ftp://user:***@h.example.test/' - only supports 'http' and 'https' schemes"},
        {"user:secret@h.example.test/soap",
         "Invalid url 'user:***@h.example.test/soap' - only supports 'http' and 'https' schemes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        THTTPRIO rio;
        try {
            rio.setURL(row.url);
            ADD_FAILURE() << "no exception";
        } catch (const ESOAPHTTPException& e) {
            EXPECT_STREQ(e.what(), row.message);
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
        EXPECT_EQ(rio.url(), "");
    }
}

TEST(Proxy, EmptyActionTravelsAsTwoQuotes) {
    FakeServer server;
    server.enqueue(FakeReply::xml(kPingResponse));
    Client client(server, "");
    client.port->ping();
    EXPECT_EQ(server.requests().at(0).header("SOAPAction"), "\"\"");
}

TEST(Proxy, HeaderTravelsWithExactlyOneRequest) {
    FakeServer server;
    server.enqueue(FakeReply::xml(kPingResponse));
    server.enqueue(FakeReply::xml(kPingResponse));
    server.enqueue(FakeReply::xml("", 404));
    server.enqueue(FakeReply::xml(kPingResponse));
    Client client(server);
    Auth auth;
    auth.token = "abc";

    // Handed over twice before one call: written once.
    client.headers->send(&auth);
    client.headers->send(&auth);
    client.port->ping();
    client.port->ping();
    // Handed over for a call that fails: gone all the same.
    client.headers->send(&auth);
    EXPECT_THROW(client.port->ping(), ESOAPHTTPException);
    EXPECT_TRUE(client.rio().outboundHeaders().empty());
    client.port->ping();

    const std::string withHeader =
        kEnvelope +
        R"(<SOAP-ENV:Header SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" xmlns:NS1="urn:wt:port">)"
        R"(<NS1:Auth xsi:type="NS1:Auth"><token xsi:type="xsd:string">abc</token></NS1:Auth></SOAP-ENV:Header>)" +
        kBody + R"(><NS2:ping xmlns:NS2="urn:wt:port"/>)" + kEnd;
    const std::string without = kEnvelope + kBody + R"(><NS1:ping xmlns:NS1="urn:wt:port"/>)" + kEnd;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body, withHeader);
    EXPECT_EQ(requests[1].body, without);
    EXPECT_EQ(requests[2].body, withHeader);
    EXPECT_EQ(requests[3].body, without);
}

// Every answer, a fault or a refused status included, leaves the connection
// open for the next call, by this proxy or another of the same pool; only a
// connection that breaks is replaced.
TEST(Proxy, ConnectionOutlivesAnswersURLsAndTheProxy) {
    FakeServer server;
    server.setFallback([](const FakeRequest&) { return FakeReply::xml(kPingResponse); });
    const auto connections = std::make_shared<ConnectionPool>();
    {
        Client client(server, "urn:wt:port/%operationName%", connections);
        for (int i = 0; i < 3; ++i) client.port->ping();
        EXPECT_EQ(server.connectionCount(), 1);

        server.enqueue(FakeReply::xml(
            response("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>No such street</faultstring>"
                     "</SOAP-ENV:Fault>"),
            500));
        try {
            client.port->ping();
            ADD_FAILURE() << "no fault raised";
        } catch (const ERemotableException& e) {
            EXPECT_STREQ(e.what(), "No such street");
        }
        server.enqueue(FakeReply::xml("", 503));
        EXPECT_THROW(client.port->ping(), ESOAPHTTPException);
        client.rio().setURL(server.url("/soap"));
        client.port->ping();
        EXPECT_EQ(server.connectionCount(), 1);

        FakeReply broken = FakeReply::xml(kPingResponse);
        broken.closeAfterBytes = 30;
        server.enqueue(broken);
        EXPECT_THROW(client.port->ping(), ESOAPHTTPException);
        client.port->ping();
        EXPECT_EQ(server.connectionCount(), 2);
    }
    Client next(server, "urn:wt:port/%operationName%", connections);
    next.port->ping();
    EXPECT_EQ(server.connectionCount(), 2);
    // A proxy given no pool keeps its own connection.
    Client alone(server);
    alone.port->ping();
    alone.port->ping();
    EXPECT_EQ(server.connectionCount(), 3);
}

// How an endpoint URL is taken apart: the path keeps its query, loses its
// fragment, and starts at the root whatever follows the authority.
TEST(ParseURL, TakesTheEndpointApart) {
    struct Row {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    const Row rows[] = {
        {"http://zarn.example.test/wsa/wsa1", "http", "zarn.example.test", 80, "/wsa/wsa1"},
        {"HTTPS://h.test:8443/address/soap.php?x=1", "https", "h.test", 8443, "/address/soap.php?x=1"},
        {"https://h.test", "https", "h.test", 443, "/"},
        {"http://h.test?q=1", "http", "h.test", 80, "/?q=1"},
        {"http://h.test#top", "http", "h.test", 80, "/"},
        {"http://h.test/a/b#top?not-a-query", "http", "h.test", 80, "/a/b"},
        {"http://[::1]:81/p", "http", "[::1]", 81, "/p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const URLParts parts = parseURL(row.url);
        EXPECT_EQ(parts.scheme, row.scheme);
        EXPECT_EQ(parts.host, row.host);
        EXPECT_EQ(parts.port, row.port);
        EXPECT_EQ(parts.path, row.path);
    }
    // Credentials in a URL are refused, never taken apart and sent.
    for (const char* bad : {"ftp://h.test/", "h.test/soap", "http://:80/", "http://h.test:0/", "http://h.test:80x/",
                            "http://user:pw@[::1]:81/p"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseURL(bad), ESOAPHTTPException);
    }
}

}  // namespace
