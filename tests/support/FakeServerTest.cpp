// The fake server's own promises, checked with a raw socket so that nothing
// of the client under test is involved.
#include "support/FakeServer.h"
#include "support/XMLCompare.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace vindral;

namespace {

// Sends raw bytes on one new connection and returns all that comes back
// until the server closes it.
std::string rawExchange(const FakeServer& server, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::string out;
    char buf[4096];
    // recv returns 0 once the server closes, so the last request sent must lead to a close; on a
    // kept connection this would wait forever.
    for (ssize_t got; (got = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    return out;
}

// Builds a request whose Content-Length matches body. Leaving out the action provokes the 400;
// close makes the server end the connection, which rawExchange waits for.
std::string post(const std::string& body, bool withAction, bool close) {
    std::string r = "POST /soap HTTP/1.1\r\nHost: x\r\n";
    if (withAction) r += "SOAPAction: \"urn:a\"\r\n";
    if (close) r += "Connection: close\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

TEST(FakeServer, RefusesPostWithoutSOAPActionAndKeepsItsReply) {
    FakeServer server;
    server.enqueue(FakeReply::xml("<ok/>"));
    // 25 characters reach just past the phrase, to the carriage return.
    EXPECT_EQ(rawExchange(server, post("<a/>", false, true)).substr(0, 25), "HTTP/1.1 400 Bad Request\r");
    const std::string answer = rawExchange(server, post("<b/>", true, true));
    EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    // The primed reply is still there for the second request, so the 400 did not use it up.
    EXPECT_EQ(answer.substr(answer.size() - 5), "<ok/>");
    const auto requests = server.requests();
    // The refused request is recorded as well, which puts the accepted one at index 1.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "<b/>");
    // The lower-case name shows that lookup ignores letter case; the quotes are part of the value.
    EXPECT_EQ(requests[1].header("soapaction"), "\"urn:a\"");
}

TEST(FakeServer, KeepsConnectionAndCountsIt) {
    FakeServer server;
    server.enqueue(FakeReply::xml("1"));
    server.enqueue(FakeReply::xml("2"));
    // Both requests go out in one piece, so the server has to keep what it read beyond the first
    // body.
    const std::string answer = rawExchange(server, post("a", true, false) + post("b", true, true));
    // The one-byte body "1" is followed directly by the next status line, as on a kept connection.
    EXPECT_NE(answer.find("\r\n\r\n1HTTP/1.1 200 OK"), std::string::npos) << answer;
    EXPECT_EQ(server.connectionCount(), 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, 1);
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[1].body, "b");
}

TEST(FakeServer, StatusLineAndTruncation) {
    struct Row {
        const char* name;
        FakeReply reply;
        std::string expected;
    };
    FakeReply noPhrase;
    noPhrase.status = 404;
    noPhrase.reason = "";
    // Drops the Content-Type line, which leaves the computed length as the only header.
    noPhrase.contentType.clear();
    FakeReply custom = FakeReply::xml("xy", 500);
    custom.reason = "Kaput";
    FakeReply cut = FakeReply::xml("0123456789");
    // Ends right after the status code: "HTTP/1.1 " takes nine bytes and "200" three.
    cut.closeAfterBytes = 12;
    const Row rows[] = {
        {"empty reason phrase", noPhrase, "HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n"},
        {"own reason phrase", custom,
         "HTTP/1.1 500 Kaput\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 2\r\n\r\nxy"},
        {"closed after 12 bytes", cut, "HTTP/1.1 200"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so that no reply is left over from the one before.
        FakeServer server;
        server.enqueue(row.reply);
        // Compares the response byte for byte. The replies carry no Connection line, since it is
        // the client that asks for the close.
        EXPECT_EQ(rawExchange(server, post("", true, true)), row.expected);
    }
}

TEST(XMLCompare, IgnoresFormattingAndNamesFirstDifference) {
    EXPECT_EQ(firstXMLDifference("<?xml version=\"1.0\"?>\n<a><b x=\"1\">t</b></a>", "<a>\n  <b x=\"1\">t</b>\n</a>"),
              "");
    const std::string diff = firstXMLDifference("<a><b>t</b><c/></a>", "<a><b>t</b><d/></a>");
    // With each element on its own line, <a> and <b> take the first two and the difference falls
    // on the third.
    EXPECT_NE(diff.find("line 3"), std::string::npos) << diff;
    EXPECT_NE(diff.find("expected:   <c />"), std::string::npos) << diff;
    EXPECT_NE(diff.find("actual:     <d />"), std::string::npos) << diff;
    // Text that is not well-formed must count as different, not as equal.
    EXPECT_NE(firstXMLDifference("<a>", "<a/>"), "");
}

}  // namespace
