#pragma once
// Taking URLs apart and putting them together, in one place: the parts of a
// URL, a host as a URL must write it, a service's URL from its settings, and
// a user name or password written into a URL ("https://user:secret@host/"),
// found so that such a URL can be refused, and masked wherever a message
// shows the URL.

#include <string>
#include <string_view>

namespace vindral {

// The parts of a URL as views into it; nothing is checked or decoded.
struct URLSplit {
    // Before the ":" that slashes follow; empty without.
    std::string_view scheme;
    // The URL starts with scheme "://" and its authority right after them
    // (not "http:/host", "http:///host" or "//host").
    bool plainSlashes = false;
    // Before the last "@" of the authority: a password may hold one
    // unescaped, a host never does.
    bool hasUserInfo = false;
    std::string_view userInfo;
    // An IPv6 literal with its brackets ("[::1]"); one whose "]" is missing
    // is the whole authority.
    std::string_view host;
    // After the host's ":"; empty without one. Whatever follows a bracketed
    // host other than ":port" is in hostTail.
    std::string_view port;
    std::string_view hostTail;
    // Path and query; the fragment after "#" is not part of it.
    std::string_view path;
    // Where the authority starts: after "scheme:" and the slashes that follow
    // it, however many a careless URL has, after the "//" of a URL without a
    // scheme, else at the start. A "scheme:" that no slash follows may be a
    // user name ("user:secret@host"), so it counts only with its slashes.
    std::size_t authorityStart = 0;
};

URLSplit splitURL(std::string_view url);

// host as it stands in a URL: an IPv6 literal in brackets, anything else as
// it is.
std::string bracketedHost(std::string_view host);

// "<scheme>://<host>[:<port>]<path>", host bracketed as it needs; port 0
// writes none.
std::string serviceURL(std::string_view scheme, std::string_view host, int port, std::string_view path);

// True when url's authority holds user information before an "@".
bool hasCredentials(std::string_view url);

// url as a message may show it: the password of its user information
// replaced by "***" ("https://user:***@host/"), a password after an escaped
// ":" too ("u%3A***@"); the user name stays, as it tells the user which entry
// is wrong. Unchanged when url holds no password.
std::string maskedURL(std::string_view url);

}  // namespace vindral
