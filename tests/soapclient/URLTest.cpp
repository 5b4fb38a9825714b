// Where a URL's user information is, as a refusal must find it and a message
// must mask it, whatever the scheme.

#include "soapclient/URL.h"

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
