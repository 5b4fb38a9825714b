#pragma once
// A demo service (address or application) served by Perl's SOAP::Lite from
// the demo's data (tests/interop/soaplite-peer.pl) on 127.0.0.1 and a port the
// system picks: a second independent SOAP stack beside PHP's for the interop
// tests. It writes shared records once with two references, arrays with nil
// rows as sparse arrays, and closes a connection after answering with a fault.
//
// The constructor starts the server in a process group of its own and
// returns once it listens; the destructor stops the group (the server and
// its per-connection processes) and removes the private temp dir.
// Credentials are made up per instance.

#include "PeerProcess.h"

#include <chrono>
#include <string>

namespace vindral {

enum class SoapLiteService {
    Address,      // login session in HeaderAuthenticate, an action per operation
    Application,  // service id and password in every call, the empty action
};

class SoapLitePeer {
public:
    // Throws std::runtime_error (with the server's log) when Perl cannot be
    // started or does not listen within startTimeout.
    explicit SoapLitePeer(SoapLiteService service,
                          std::chrono::milliseconds startTimeout = std::chrono::milliseconds{20000});
    SoapLitePeer(const SoapLitePeer&) = delete;
    SoapLitePeer& operator=(const SoapLitePeer&) = delete;

    // "http://127.0.0.1:<port>/address/soap.php" or "http://127.0.0.1:<port>/wsa/wsa1".
    const std::string& endpoint() const { return endpoint_; }
    // The host of the address service's actions and namespace: "127.0.0.1".
    const std::string& host() const { return host_; }
    // "http://127.0.0.1/soap/", or the application service's namespace.
    std::string serviceNamespace() const;
    // Address: a login user name and password. Application: the service id and password.
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    using Response = PeerResponse;
    // Posts body to endpoint() with the given action (sent quoted), on a
    // connection of its own. Throws std::runtime_error when no answer comes.
    Response post(const std::string& soapAction, const std::string& body) const;

    // The connections the server has accepted so far.
    int connections() const;
    // What the server wrote to its log so far.
    std::string log() const;

private:
    void start(std::chrono::milliseconds timeout);

    SoapLiteService service_;
    std::string host_ = "127.0.0.1";
    PeerDir dir_{"soaplitepeer"};
    std::string logPath_, portPath_;
    std::string user_, password_, endpoint_;
    // Declared after dir_: the server stops before its files go.
    PeerProcess process_;
};

}  // namespace vindral
