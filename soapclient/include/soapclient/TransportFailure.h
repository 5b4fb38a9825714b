#pragma once
// What the transport saw when a call failed, in parts a window can explain:
// which kind of failure, where the call went (host, port, proxy and where
// that proxy came from), the server's certificate, the status or the answer.
// The transport fills it where it throws; it never holds a secret (proxy and
// URL credentials are masked) and every text from outside is bounded.

#include <cstddef>
#include <string>
#include <vector>

namespace vindral {

enum class FailureKind {
    Other,                   // any other failure of the HTTP library
    NameNotResolved,         // the endpoint's host name did not resolve
    Refused,                 // nothing accepted the connection at host and port
    ConnectTimeout,          // no connection within the connect time-out
    UntrustedCertificate,    // no trusted authority vouches for the certificate
    NameMismatch,            // the certificate names another host
    CertificateExpired,      // its validity ended before this machine's clock
    CertificateNotYetValid,  // its validity starts after this machine's clock
    OldTLS,                  // the server offers no TLS version this client accepts
    TLSOther,                // any other failure of the TLS handshake
    Stalled,                 // nothing arrived for the stall time-out
    CallTimeout,             // the exchange took longer than the call time-out
    TooLarge,                // the answer passed maxResponseBytes
    ConnectionBroken,        // the connection ended in the middle of the exchange
    HTTPStatus,              // an HTTP error status
    NotXML,                  // an answer whose Content-Type is not XML
};

// Where the proxy of a call came from.
enum class ProxySource {
    None,      // direct
    Variable,  // an environment variable (ProxyInUse::variable)
    Desktop,   // the desktop's proxy settings
};

struct ProxyInUse {
    ProxySource source = ProxySource::None;
    std::string variable;  // with Variable: its name, "https_proxy"
    std::string shown;     // "host:port", never credentials
    std::string url;       // the proxy's URL with its password masked

    bool used() const { return source != ProxySource::None; }
};

// The server's certificate as the handshake presented it.
struct CertificateFacts {
    std::string subject;             // "CN=host,O=..."
    std::string issuer;              // likewise
    std::string sha256;              // fingerprint, "AB:CD:..."
    std::string notBefore;           // "2027-01-01 10:00:00 UTC"
    std::string notAfter;            // likewise
    std::vector<std::string> names;  // DNS names and addresses it holds
    std::string verifyError;         // OpenSSL's reason, "" when it verified

    bool known() const { return !sha256.empty(); }
};

struct TransportFailure {
    FailureKind kind = FailureKind::Other;
    std::string url;   // the endpoint, credentials masked
    std::string host;  // the endpoint's host as the URL names it
    int port = 0;      // the endpoint's port, the scheme's default included
    ProxyInUse proxy;  // the proxy the call went through, if any
    // The proxy itself failed (its name, its port, its answer to the tunnel
    // request), not the service behind it.
    bool atProxy = false;
    CertificateFacts certificate;
    // The time-out that ran out, in seconds (ConnectTimeout, Stalled,
    // CallTimeout); the limit, in bytes (TooLarge).
    long limit = 0;
    int status = 0;           // HTTPStatus
    std::string contentType;  // NotXML, as the server sent it (bounded)
    std::string bodyStart;    // NotXML: its first characters, control characters as blanks
    std::string libraryText;  // the HTTP library's own words

    static constexpr std::size_t kBodyStartChars = 160;
};

// The kind as a short English phrase, for traces.
const char* failureKindName(FailureKind kind);

}  // namespace vindral
