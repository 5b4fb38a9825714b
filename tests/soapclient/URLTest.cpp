// Taking URLs apart as the transport, the proxy routes and the refusals of
// credentials see them, and writing them again.

#include "soapclient/URL.h"
#include "soapclient/UTF8Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace vindral;

namespace {

TEST(URLCredentials, FoundAndMaskedWhateverTheScheme) {
    const struct {
        const char* url;
        const char* shown;  // nullptr: no credentials, shown as given
    } rows[] = {
        {"https://h.example/soap", nullptr},
        {"https://user:secret@h.example/soap", "https://user:***@h.example/soap"},
        {"ftp://user:secret@h.example/x", "ftp://user:***@h.example/x"},
        {"file://user:secret@localhost/x.wsdl", "file://user:***@localhost/x.wsdl"},
        {"HTTP://USER:SECRET@H.EXAMPLE", "HTTP://USER:***@H.EXAMPLE"},
        {"user:secret@h.example/soap", "user:***@h.example/soap"},
        {"http://:secret@h.example/", "http://:***@h.example/"},
        {"http://user:@h.example/", "http://user:***@h.example/"},
        // A user name alone is no secret, and tells the user which entry
        // is wrong.
        {"http://user@h.example:8080/", "http://user@h.example:8080/"},
        // The last "@" of the authority ends it: a password may hold one.
        {"http://u:se@cret@h.example/", "http://u:***@h.example/"},
        {"http://u:se:cret@h.example/", "http://u:***@h.example/"},
        {"http://user:secret@[::1]:8080/p", "http://user:***@[::1]:8080/p"},
        // A ":" written escaped still ends the user name once decoded.
        {"http://u%3Asecret@h.example/", "http://u%3A***@h.example/"},
        {"http://u%3asecret@h.example/", "http://u%3a***@h.example/"},
        {"http://u%3Ase:cret@h.example/", "http://u%3A***@h.example/"},
        {"http://u%40mail:secret@h.example/", "http://u%40mail:***@h.example/"},
        // However many slashes follow the scheme, or none but the "//" of a
        // URL without one: a lenient parser still finds the authority.
        {"//u:secret@h.example/x", "//u:***@h.example/x"},
        {"http:/u:secret@h.example/x", "http:/u:***@h.example/x"},
        {"http:///u:secret@h.example/x", "http:///u:***@h.example/x"},
        {"http:u:secret@h.example/x", "http:***@h.example/x"},
        // An "@" after the authority is in the path, query or fragment.
        {"http://h.example/a@b", nullptr},
        {"http://h.example/a:b@c", nullptr},
        {"http://h.example?to=a:b@c", nullptr},
        {"http://h.example#a:b@c", nullptr},
        {"/etc/x@y.wsdl", nullptr},
        {"/etc/u:secret@y/x.wsdl", nullptr},
        {"file:/etc/x@y.wsdl", nullptr},
        {"//", nullptr},
        {"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(hasCredentials(row.url), row.shown != nullptr);
        EXPECT_EQ(maskedURL(row.url), row.shown ? row.shown : row.url);
    }
}

}  // namespace

namespace {

TEST(URLSplit, PartsAsEveryCallerSeesThem) {
    const struct {
        const char* url;
        const char* scheme;
        bool plainSlashes;
        const char* userInfo;  // nullptr: none
        const char* host;
        const char* port;
        const char* hostTail;
        const char* path;
    } rows[] = {
        {"https://h.example:8443/a?q=1#f", "https", true, nullptr, "h.example", "8443", "", "/a?q=1"},
        {"http://[::1]:81/p", "http", true, nullptr, "[::1]", "81", "", "/p"},
        {"http://[::1]/p", "http", true, nullptr, "[::1]", "", "", "/p"},
        {"http://[::1]junk/p", "http", true, nullptr, "[::1]", "", "junk", "/p"},
        {"http://[::1/p", "http", true, nullptr, "[::1", "", "", "/p"},
        {"socks://u:p@w@proxy:1080", "socks", true, "u:p@w", "proxy", "1080", "", ""},
        {"http:///h.example/x", "http", false, nullptr, "h.example", "", "", "/x"},
        {"//u@h.example", "", false, "u", "h.example", "", "", ""},
        // A scheme that no slash follows is a user name.
        {"user:secret@h.example/x", "", false, "user:secret", "h.example", "", "", "/x"},
        {"http://h.example?x=@y", "http", true, nullptr, "h.example", "", "", "?x=@y"},
        {"", "", false, nullptr, "", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const URLSplit s = splitURL(row.url);
        EXPECT_EQ(s.scheme, row.scheme);
        EXPECT_EQ(s.plainSlashes, row.plainSlashes);
        EXPECT_EQ(s.hasUserInfo, row.userInfo != nullptr);
        EXPECT_EQ(s.userInfo, row.userInfo ? row.userInfo : "");
        EXPECT_EQ(s.host, row.host);
        EXPECT_EQ(s.port, row.port);
        EXPECT_EQ(s.hostTail, row.hostTail);
        EXPECT_EQ(s.path, row.path);
    }
}

TEST(URLSplit, ServiceURLsBracketALiteralIPv6HostOnce) {
    EXPECT_EQ(bracketedHost("::1"), "[::1]");
    EXPECT_EQ(bracketedHost("[::1]"), "[::1]");
    EXPECT_EQ(bracketedHost("h.example"), "h.example");
    EXPECT_EQ(serviceURL("https", "fe80::2", 443, "/address/soap.php"), "https://[fe80::2]:443/address/soap.php");
    EXPECT_EQ(serviceURL("http", "h.example", 0, "/x"), "http://h.example/x");
}

TEST(UTF8Cut, NeverSplitsACharacter) {
    const struct {
        std::string text;
        std::size_t max;
        std::size_t cut;
    } rows[] = {
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"a\xC3\xA9", 2, 1},                 // inside a two-byte é
        {"a\xC3\xA9", 3, 3},                 // right after it
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},  // inside the second €
        {"\xF0\x9F\x98\x80x", 4, 4},
        {"ab\xE2\x82", 10, 2},  // the text itself ends inside a sequence
        {"\xE2\x82", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(utf8Cut(row.text, row.max), row.cut);
    }
}

}  // namespace
