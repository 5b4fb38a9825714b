#pragma once
// The sockets under a pool's connections, made and closed here for libcurl,
// so that a kept connection carries a request only while it is clean: a byte
// waiting on an idle connection is an answer nobody asked for (or a TLS
// record, a close, a reset), and the next request sent there would read it
// as its own answer. libcurl itself takes such a connection for alive.

#include "CurlLibrary.h"

#include <map>

namespace vindral {

class KeptSockets {
public:
    KeptSockets() = default;
    KeptSockets(const KeptSockets&) = delete;
    KeptSockets& operator=(const KeptSockets&) = delete;

    // Has handle's new connections open and close their sockets here. A
    // connection keeps these for its life, so this object must outlive every
    // connection made through handle (the pool's share and multi handle).
    void attach(CURL* handle);

    // The socket between the two addresses as libcurl reports a connection's
    // (numeric address and port of each end); -1 when none is known.
    int find(const char* localIP, int localPort, const char* remoteIP, int remotePort) const;

    // Whether fd has already carried a request: a kept connection. Set once
    // a request is about to go out on it.
    bool carried(int fd) const;
    void markCarrying(int fd);
    bool known(int fd) const { return sockets_.count(fd) != 0; }

    // Anything waiting to be read on fd, or its peer gone: not clean.
    static bool waiting(int fd);

    // Ends fd's connection while libcurl still holds the descriptor: the peer
    // sees it closed, and libcurl finds it unusable when it next looks.
    static void end(int fd);

private:
    static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int close(void* self, curl_socket_t fd);

    std::map<int, bool> sockets_;  // open sockets; whether each has carried a request
};

}  // namespace vindral
