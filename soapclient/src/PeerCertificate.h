#pragma once
// The certificate a server presented, caught during the TLS handshake so
// that a failed verification can say which certificate failed and why. The
// handshake's own verdict is never changed: the watch only looks.

#include "soapclient/TransportFailure.h"

#include <curl/curl.h>

#include <memory>

namespace vindral {

// What the last handshake of one transfer presented; reset before each
// transfer. Empty when the connection was reused or TLS was not involved.
struct PeerCertificate {
    CertificateFacts facts;
    long verifyError = 0;  // OpenSSL's X509_V_ERR_* code of the first failure; 0: none
};

// Lets every new TLS connection of handle record its server's certificate
// into *peer, which must live as long as handle. A connection kept in a pool
// holds only a weak reference: its later handshakes, if any, record nothing
// once the transport has gone. Does nothing when libcurl is not built on OpenSSL or OpenSSL
// cannot be loaded: failures are then described without the certificate.
void watchPeerCertificate(CURL* handle, const std::weak_ptr<PeerCertificate>* peer);

// OpenSSL's X509_V_ERR_* codes that the descriptions tell apart.
inline constexpr long kCertificateNotYetValid = 9;  // X509_V_ERR_CERT_NOT_YET_VALID
inline constexpr long kCertificateHasExpired = 10;  // X509_V_ERR_CERT_HAS_EXPIRED
inline constexpr long kHostnameMismatch = 62;       // X509_V_ERR_HOSTNAME_MISMATCH

}  // namespace vindral
