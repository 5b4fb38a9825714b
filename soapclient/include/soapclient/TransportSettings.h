#pragma once
// What a program's settings set on a transport. A service's settings hold it
// as their base and the transport's options hold it as a member, so a
// setting reaches a transport by one copy; desktop/TransportSettingsReader.h
// reads it from a settings file. Keys in comments.

#include <chrono>
#include <cstddef>
#include <string>

namespace vindral {

struct TransportSettings {
    // CACertificates: extra trust anchors (a PEM file) trusted together with
    // the system's store; empty: the system's store alone.
    std::string caFile;
    // ConnectTimeoutSeconds: a server that accepts no connection in this
    // time fails the call.
    std::chrono::seconds connectTimeout{30};
    // StallTimeoutSeconds: a response that delivers no byte for this long
    // fails the call.
    std::chrono::seconds stallTimeout{60};
    // CallTimeoutSeconds: one exchange, connecting included, that takes
    // longer fails the call, however steadily the server trickles.
    std::chrono::seconds callTimeout{300};
    // MaxResponseMegabytes: a response body larger than this fails the call
    // as soon as the limit is passed (or at once, when the server announces
    // its length). Zero here, or a time-out of zero: no limit.
    std::size_t maxResponseBytes = std::size_t(100) << 20;

    bool operator==(const TransportSettings&) const = default;
};

}  // namespace vindral
