/*
 * Runs a PHP demo service as a child process and talks to it over loopback HTTP. Construction
 * fixes the file paths and credentials, then tries ports in turn: an attempt derives the URLs from
 * its port, spawns php and polls the description URL until it answers. The URLs have to be set
 * before the spawn, because the child learns its endpoint from the environment. Afterwards
 * requests go to that same port, and the log is read from the file the child writes.
 */
#include "PhpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

namespace vindral {

#ifndef VINDRAL_PHP_EXECUTABLE
#define VINDRAL_PHP_EXECUTABLE "php"
#endif

namespace {

// A port that was free a moment ago; php may still lose a race for it, so
// the caller retries with another one.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("PhpPeer: socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below then reads the chosen number
    // back into addr, in network byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("PhpPeer: no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

PhpPeer::PhpPeer(PhpService service, PhpPeerOptions options) : service_(service), options_(std::move(options)) {
    logPath_ = dir_.path() + "/server.log";
    wsdlPath_ = dir_.path() + (service_ == PhpService::Address ? "/address.wsdl" : "/verzaanvraag.wsdl");
    user_ = service_ == PhpService::Address ? "peer_" + peerRandomHex(8) : "ZarnDealer";
    password_ = peerRandomHex(32);
    start();
}

std::string PhpPeer::serviceNamespace() const {
    return service_ == PhpService::Address ? "http://" + options_.namespaceHost + "/soap/"
                                           : "urn:zarn:verzaanvraag:verzaanvraag";
}

void PhpPeer::start() {
    // One deadline covers the whole loop, so retries share startTimeout instead of each getting it
    // anew.
    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        if (service_ == PhpService::Address) {
            endpoint_ = base + "/address/soap.php";
            wsdlURL_ = base + "/address/soap?wsdl";
        } else {
            endpoint_ = base + "/wsa/wsa1";
            wsdlURL_ = base + "/wsa/wsa1?wsdl";
        }
        if (!spawn()) throw std::runtime_error("PhpPeer: cannot start " VINDRAL_PHP_EXECUTABLE);
        const auto waited =
            process_.waitUntilReady([this] { return answers(); }, deadline, std::chrono::milliseconds(50));
        // Ready ends the search, TimedOut leaves the loop, and Exited goes round again with a
        // fresh port. Five exits in a row end in the same exception as a timeout.
        if (waited == PeerProcess::Wait::Ready) return;
        // An exit most likely lost the port: another one; silence until the deadline is final.
        if (waited == PeerProcess::Wait::TimedOut) break;
    }
    throw std::runtime_error("PhpPeer: the PHP service did not answer; its log:\n" + log());
}

bool PhpPeer::spawn() {
    const std::string root =
        std::string(VINDRAL_SOURCE_DIR) + "/demo/" + (service_ == PhpService::Address ? "address" : "application");
    const std::string router = root + "/router.php";
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    // With the WSDL cache off, php reads the description anew instead of a copy kept from an
    // earlier run on another port. PHP warnings go to the log and stay out of the response body,
    // where they would break the XML.
    std::vector<std::string> args = {VINDRAL_PHP_EXECUTABLE,
                                     "-d",
                                     "soap.wsdl_cache_enabled=0",
                                     "-d",
                                     "display_errors=0",
                                     "-d",
                                     "log_errors=1",
                                     "-S",
                                     listen,
                                     "-t",
                                     root,
                                     router};

    // The child gets our environment plus the service's settings.
    std::vector<std::string> env = peerEnvironment("DEMO_");
    env.push_back("DEMO_STATE_DIR=" + dir_.path());
    // endpoint_ carries the port of the current attempt, which is why the environment is built
    // again for each spawn.
    env.push_back("DEMO_ENDPOINT=" + endpoint_);
    if (service_ == PhpService::Address) {
        env.push_back("DEMO_ADDRESS_USER=" + user_);
        env.push_back("DEMO_ADDRESS_PASSWORD=" + password_);
        env.push_back("DEMO_ADDRESS_SERVICE_HOST=" + options_.serviceHost);
        env.push_back("DEMO_ADDRESS_NAMESPACE_HOST=" + options_.namespaceHost);
    } else {
        env.push_back("DEMO_APPLICATION_SERVICE_ID=" + user_);
        env.push_back("DEMO_APPLICATION_PASSWORD=" + password_);
    }
    return process_.start(args, env, logPath_);
}

bool PhpPeer::answers() const {
    bool failed = false;
    // Connection errors are expected while php starts, so they land in failed and mean "not yet";
    // the one-second limit keeps a single stuck poll from using up the whole wait.
    const Response r = peerExchange("PhpPeer", {.url = wsdlURL_, .timeoutMs = 1000}, &failed);
    return !failed && r.status == 200;
}

PhpPeer::Response PhpPeer::post(const std::string& soapAction, const std::string& body) const {
    return peerExchange("PhpPeer", {.url = endpoint_, .soapAction = &soapAction, .body = &body});
}

PhpPeer::Response PhpPeer::get(const std::string& path) const {
    return peerExchange("PhpPeer", {.url = "http://127.0.0.1:" + std::to_string(port_) + path});
}

std::string PhpPeer::log() const { return peerFileText(logPath_); }

}  // namespace vindral
