#pragma once
// What the transport reads from a response's header lines as libcurl hands
// them over: the reason phrase, the realms of its challenges, and whether
// the header block ended. Every status line (an interim 100, an
// authentication round) starts a new response; the last one counts.

#include <optional>
#include <string>
#include <string_view>

namespace vindral {

struct ResponseHeaders {
    std::string reason;  // reason phrase of the last status line
    // Whether the last response's header block ended with its blank line:
    // libcurl takes a connection closed within the headers for a complete
    // response.
    bool complete = false;
    // Realms of the last response's WWW-Authenticate / Proxy-Authenticate,
    // bounded as HTTPChallenge::realm says.
    std::optional<std::string> serverRealm;
    std::optional<std::string> proxyRealm;

    void reset() { *this = ResponseHeaders(); }
    // One header line, its line break included. May throw (std::bad_alloc).
    void read(std::string_view line);
};

}  // namespace vindral
