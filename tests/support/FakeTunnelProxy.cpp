/*
 * Plays an HTTP proxy on loopback that opens CONNECT tunnels and passes plain requests on, to
 * 127.x.y.z addresses only. The constructor listens and starts run, which gives each client a
 * thread in serve; serve checks the credentials, then either splices a tunnel or calls forward.
 * The request heads are kept under the mutex for the test to read. Stopping takes one byte in
 * stopPipe: nothing reads it, so it stays visible to every thread that polls, and the destructor
 * can join run, which joins the connections.
 */
#include "support/FakeTunnelProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vindral {

// The threads reach this by reference or bare pointer, so they have to be joined before it goes.
struct FakeTunnelProxy::State {
    // The complete expected header value, scheme included, compared exactly. When empty, a request
    // without the header passes.
    std::string requiredAuthorization;
    std::string realm;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex mutex;
    std::vector<std::string> requests;

    // Waits until fd is readable; false when the proxy stops first.
    bool readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // A stop wins even when fd is readable too. True may also mean a hang-up, which the
        // caller's recv then reports.
        return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }

    // send may take part of the data, so the loop goes on from sent; on an error the rest is
    // dropped without telling the caller.
    static void sendAll(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
    }

    // The value of header name in head ("" when absent); names compared as sent.
    static std::string header(const std::string& head, const std::string& name) {
        // The leading break ties the match to the start of a line, so "Content-Length" is not
        // found inside "X-Content-Length".
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        // 4 counts the break before the name and the colon and space after it.
        const std::size_t start = at + 4 + name.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }

    // A loopback address "127.x.y.z:port" (or "localhost:port") to connect
    // to; -1 for anything else.
    static int connectLoopback(const std::string& target) {
        const std::size_t colon = target.rfind(':');
        if (colon == std::string::npos) return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        std::string host = target.substr(0, colon);
        // inet_pton takes numeric addresses only, so this one name is mapped by hand; other names
        // give -1.
        if (host == "localhost") host = "127.0.0.1";
        if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
        if ((ntohl(addr.sin_addr.s_addr) >> 24) != 127) return -1;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Copies bytes both ways until either side closes or the proxy stops.
    void splice(int a, int b) const {
        char buffer[16384];
        for (;;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN)) return;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or error must reach recv too, which then ends the copy; skipped, it
                // would make poll return at once again and again.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                // 1 - i picks the other side, so bytes from a go to b and the reverse.
                sendAll(fds[1 - i].fd, std::string(buffer, std::size_t(n)));
            }
        }
    }

    static std::size_t contentLength(const std::string& head) {
        const std::string value = header(head, "Content-Length");
        return value.empty() ? 0 : std::size_t(std::stoul(value));
    }

    // A plain request ("POST http://127.0.0.1:port/path HTTP/1.1") passed on
    // to its loopback server in origin form, without the proxy's own
    // headers, on a connection that ends with the response.
    void forward(int client, const std::string& head, const std::string& body) const {
        const std::string line = head.substr(0, head.find("\r\n"));
        const std::size_t targetStart = line.find(' ') + 1;
        const std::string target = line.substr(targetStart, line.find(' ', targetStart) - targetStart);
        const std::string scheme = "http://";
        // rfind from position 0 is a prefix test.
        if (target.rfind(scheme, 0) != 0) {
            sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::size_t pathStart = target.find('/', scheme.size());
        const std::string authority = target.substr(scheme.size(), pathStart - scheme.size());
        // An authority without a port ends in the 502 as well, since connectLoopback finds no
        // colon.
        const int upstream = connectLoopback(authority);
        if (upstream < 0) {
            sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string out = line.substr(0, targetStart) +
                          (pathStart == std::string::npos ? "/" : target.substr(pathStart)) +
                          line.substr(line.find(' ', targetStart)) + "\r\n";
        std::size_t at = head.find("\r\n") + 2;
        while (at < head.size()) {
            const std::size_t end = head.find("\r\n", at);
            const std::string field = head.substr(at, end - at);
            at = end + 2;
            if (field.rfind("Proxy-", 0) == 0 || field.rfind("Connection:", 0) == 0) continue;
            out += field + "\r\n";
        }
        // Makes the server close after its response, which is what ends the splice.
        out += "Connection: close\r\n\r\n" + body;
        sendAll(upstream, out);
        splice(client, upstream);
        ::close(upstream);
    }

    // Answers the requests of one client connection.
    void serve(int client) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                if (!readable(client)) return;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.append(buffer, std::size_t(n));
            }
            // end + 2 keeps the break of the last header line, which header and forward search
            // for; the erase also removes the blank line.
            const std::string head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            {
                std::lock_guard lock(mutex);
                requests.push_back(head);
            }
            const std::string line = head.substr(0, head.find("\r\n"));
            const bool tunnel = line.rfind("CONNECT ", 0) == 0;
            // A refused plain request still carries its body: read past it.
            const std::size_t length = tunnel ? 0 : contentLength(head);
            while (pending.size() < length) {
                if (!readable(client)) return;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.append(buffer, std::size_t(n));
            }
            if (header(head, "Proxy-Authorization") != requiredAuthorization) {
                // Removes the refused body so that the next head starts at the front; the
                // connection stays open for a retry with credentials.
                pending.erase(0, length);
                sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"" +
                                    realm + "\"\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            if (!tunnel) {
                forward(client, head, pending.substr(0, length));
                return;
            }
            const std::string target = line.substr(8, line.find(' ', 8) - 8);
            const int upstream = connectLoopback(target);
            if (upstream < 0) {
                sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            // The client may have sent the start of its TLS handshake along with the head; the
            // splice reads from the socket and would miss it.
            if (!pending.empty()) sendAll(upstream, pending);
            splice(client, upstream);
            ::close(upstream);
            return;
        }
    }

    // Each connection on a thread of its own: a client may open a new one
    // while an idle one stays open (new credentials, for instance).
    void run() {
        std::vector<std::thread> connections;
        while (readable(listener)) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            connections.emplace_back([this, client] {
                serve(client);
                ::close(client);
            });
        }
        // The byte that ended the loop above also ends these threads' waits in readable and
        // splice.
        for (std::thread& t : connections) t.join();
    }
};

FakeTunnelProxy::FakeTunnelProxy(std::string requiredAuthorization, std::string realm)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.requiredAuthorization = std::move(requiredAuthorization);
    s.realm = std::move(realm);
    if (::pipe2(s.stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("FakeTunnelProxy: pipe failed");
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0 for the kernel to choose, and getsockname writes the chosen one into
    // addr.
    socklen_t len = sizeof addr;
    if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listener, 8) != 0 || ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(s.listener);
        ::close(s.stopPipe[0]);
        ::close(s.stopPipe[1]);
        throw std::runtime_error(std::string("FakeTunnelProxy: cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    s.thread = std::thread([&s] { s.run(); });
}

FakeTunnelProxy::~FakeTunnelProxy() {
    State& s = *state_;
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(s.stopPipe[1], &stop, 1);
    // The descriptors are closed after the join, when no thread can still be polling them.
    s.thread.join();
    ::close(s.listener);
    ::close(s.stopPipe[0]);
    ::close(s.stopPipe[1]);
}

std::string FakeTunnelProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Returns a copy of the heads, refused requests included, without their bodies.
std::vector<std::string> FakeTunnelProxy::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace vindral
