#pragma once
// A demo SOAP service (demo/address or demo/application) run by PHP's built-in
// web server on 127.0.0.1 and a free port, for interop tests: our client
// against an independent SOAP implementation speaking our WSDL.
//
// The constructor starts `php -S` and returns once the service answers; the
// destructor stops its process group (and waits for it) and removes its
// private temp dir. Credentials are made up per instance; nothing is built in.

#include "PeerProcess.h"

#include <chrono>
#include <string>

namespace vindral {

enum class PhpService {
    Address,      // /address/soap.php, login session in HeaderAuthenticate
    Application,  // /wsa/wsa1, service id and password in every call
};

struct PhpPeerOptions {
    // Host in the SOAP actions the address service expects
    // ("http://<serviceHost>/address/soap.php/<operation>"); a request with
    // another action is refused with a fault.
    std::string serviceHost = "127.0.0.1";
    // Host of the address namespace "http://<namespaceHost>/soap/".
    std::string namespaceHost = "127.0.0.1";
    // How long the service may take to answer its first request.
    std::chrono::milliseconds startTimeout{20000};
};

class PhpPeer {
public:
    // Throws std::runtime_error (with the server's log) when PHP cannot be
    // started or does not answer within options.startTimeout.
    explicit PhpPeer(PhpService service, PhpPeerOptions options = {});
    PhpPeer(const PhpPeer&) = delete;
    PhpPeer& operator=(const PhpPeer&) = delete;

    PhpService service() const { return service_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/address/soap.php" or "http://127.0.0.1:<port>/wsa/wsa1".
    const std::string& endpoint() const { return endpoint_; }
    // URL of the service description as the service hands it out by GET.
    const std::string& wsdlURL() const { return wsdlURL_; }
    // The generated service description on disk (its endpoint is endpoint());
    // lives as long as this object.
    const std::string& wsdlPath() const { return wsdlPath_; }
    const std::string& serviceHost() const { return options_.serviceHost; }
    const std::string& namespaceHost() const { return options_.namespaceHost; }
    // "http://<namespaceHost>/soap/" for the address service, the
    // application service's namespace otherwise.
    std::string serviceNamespace() const;

    // Address: the login user name ("peer_" and 8 hex digits) and password
    // (32 hex digits). Application: pcServiceId ("ZarnDealer") and pcWachtwoord.
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    using Response = PeerResponse;
    // Posts body to endpoint() as a SOAP 1.1 request with the given action
    // (sent quoted). Throws std::runtime_error when no answer comes.
    Response post(const std::string& soapAction, const std::string& body) const;
    // GET of a path on the server, e.g. "/address/soap?wsdl".
    Response get(const std::string& path) const;

    // What the server wrote to its log so far (requests, PHP warnings).
    std::string log() const;

private:
    void start();
    bool spawn();
    bool answers() const;

    PhpService service_;
    PhpPeerOptions options_;
    PeerDir dir_{"phppeer"};
    std::string logPath_, wsdlPath_;
    std::string user_, password_;
    int port_ = 0;
    std::string endpoint_, wsdlURL_;
    // Declared after dir_: the server stops before its files go.
    PeerProcess process_;
};

}  // namespace vindral
