#include "KeptSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vindral {

namespace {

// The numeric address and port of one end of a socket.
bool sameEnd(const sockaddr_storage& end, const char* ip, int port) {
    char text[INET6_ADDRSTRLEN] = {};
    int endPort = 0;
    if (end.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(end);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        endPort = ntohs(a.sin_port);
    } else if (end.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(end);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        endPort = ntohs(a.sin6_port);
    } else {
        return false;
    }
    return endPort == port && ip && std::strcmp(text, ip) == 0;
}

}  // namespace

void KeptSockets::attach(CURL* handle) {
    const CurlLibrary& c = curl();
    c.easySetopt(handle, CURLOPT_OPENSOCKETFUNCTION, &KeptSockets::open);
    c.easySetopt(handle, CURLOPT_OPENSOCKETDATA, this);
    c.easySetopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &KeptSockets::close);
    c.easySetopt(handle, CURLOPT_CLOSESOCKETDATA, this);
}

curl_socket_t KeptSockets::open(void* self, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    try {
        static_cast<KeptSockets*>(self)->sockets_[fd] = false;
    } catch (...) {
        // No exception may cross libcurl; without a record the socket
        // cannot be checked, so it is not made.
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int KeptSockets::close(void* self, curl_socket_t fd) {
    static_cast<KeptSockets*>(self)->sockets_.erase(fd);
    return ::close(fd);
}

int KeptSockets::find(const char* localIP, int localPort, const char* remoteIP, int remotePort) const {
    // Both ends: connections to different servers may share a local port.
    for (const auto& [fd, carried] : sockets_) {
        sockaddr_storage local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
            continue;
        if (sameEnd(local, localIP, localPort) && sameEnd(remote, remoteIP, remotePort)) return fd;
    }
    return -1;
}

bool KeptSockets::carried(int fd) const {
    const auto it = sockets_.find(fd);
    return it != sockets_.end() && it->second;
}

void KeptSockets::markCarrying(int fd) {
    if (const auto it = sockets_.find(fd); it != sockets_.end()) it->second = true;
}

bool KeptSockets::waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // Data, an end of stream, an error or a hang-up all count; a socket that
    // cannot even be polled is no better.
    return ready != 0;
}

void KeptSockets::end(int fd) { ::shutdown(fd, SHUT_RDWR); }

}  // namespace vindral
