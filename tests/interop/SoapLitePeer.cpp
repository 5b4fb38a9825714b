/*
 * Runs a Perl server as a child process and gives tests its address, credentials, raw HTTP
 * exchanges and log. Construction fixes the file paths and credentials first, because start()
 * passes them on through arguments and environment variables. It then waits for the port file and
 * builds the endpoint from it. After that, state is read back from the log file: the connection
 * count is worked out from its text at each call.
 */
#include "SoapLitePeer.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace vindral {

SoapLitePeer::SoapLitePeer(SoapLiteService service, std::chrono::milliseconds startTimeout) : service_(service) {
    logPath_ = dir_.path() + "/server.log";
    portPath_ = dir_.path() + "/port";
    // Only the address service gets a random user name; the application service id is fixed, so
    // just its password differs between instances.
    user_ = service_ == SoapLiteService::Address ? "peer_" + peerRandomHex(8) : "ZarnDealer";
    password_ = peerRandomHex(32);
    start(startTimeout);
}

std::string SoapLitePeer::serviceNamespace() const {
    return service_ == SoapLiteService::Address ? "http://" + host_ + "/soap/" : "urn:zarn:verzaanvraag:verzaanvraag";
}

void SoapLitePeer::start(std::chrono::milliseconds timeout) {
    std::vector<std::string> args = {VINDRAL_PERL_EXECUTABLE,
                                     std::string(VINDRAL_SOURCE_DIR) + "/tests/interop/soaplite-peer.pl",
                                     service_ == SoapLiteService::Address ? "address" : "application",
                                     std::string(VINDRAL_SOURCE_DIR) + "/demo",
                                     VINDRAL_PHP_EXECUTABLE,
                                     portPath_};
    std::vector<std::string> env = peerEnvironment("PEER_");
    env.push_back("PEER_USER=" + user_);
    env.push_back("PEER_PASSWORD=" + password_);
    env.push_back("PEER_SERVICE_HOST=" + host_);
    env.push_back("PEER_NAMESPACE=" + serviceNamespace());
    env.push_back("PEER_STATE_DIR=" + dir_.path());
    if (!process_.start(args, env, logPath_))
        throw std::runtime_error("SoapLitePeer: cannot start " VINDRAL_PERL_EXECUTABLE);

    // The server writes its port once it listens.
    std::string port;
    // The trailing newline marks a finished write: "43127" without it still counts as not ready,
    // so a half-written port is never used.
    const auto listens = [&] {
        port = peerFileText(portPath_);
        return !port.empty() && port.back() == '\n';
    };
    if (process_.waitUntilReady(listens, std::chrono::steady_clock::now() + timeout, std::chrono::milliseconds(20)) !=
        PeerProcess::Wait::Ready)
        throw std::runtime_error("SoapLitePeer: the SOAP::Lite service did not start; its log:\n" + log());
    const std::string base = "http://" + host_ + ":" + port.substr(0, port.size() - 1);
    endpoint_ = base + (service_ == SoapLiteService::Address ? "/address/soap.php" : "/wsa/wsa1");
}

SoapLitePeer::Response SoapLitePeer::post(const std::string& soapAction, const std::string& body) const {
    return peerExchange("SoapLitePeer", {.url = endpoint_, .soapAction = &soapAction, .body = &body});
}

int SoapLitePeer::connections() const {
    std::istringstream lines(log());
    int n = 0;
    // Counts by line prefix, so a line with "connection " further in adds nothing.
    for (std::string line; std::getline(lines, line);) n += line.starts_with("connection ") ? 1 : 0;
    return n;
}

std::string SoapLitePeer::log() const { return peerFileText(logPath_); }

}  // namespace vindral
