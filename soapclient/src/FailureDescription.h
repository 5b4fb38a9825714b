#pragma once
// Turns what a failed exchange left behind (libcurl's result and what it
// reports of the transfer, the certificate seen, the proxy taken) into a
// TransportFailure. The one place where failures are sorted into kinds.

#include "CurlLibrary.h"
#include "PeerCertificate.h"
#include "soapclient/ProxyResolver.h"
#include "soapclient/TransportFailure.h"

#include <memory>
#include <string>

namespace vindral {

// The proxy a transfer to url takes: the current desktop route, or, when
// proxy variables decide, the variable libcurl reads for url's scheme,
// unless no_proxy exempts url's host.
ProxyInUse proxyInUse(const ProxyRoutes& routes, const std::string& url);

// " (proxy host:port)" for a message about a failure through proxy; "" when
// direct.
std::string proxyInMessage(const ProxyInUse& proxy);

// What the transport knew of a transfer when it failed.
struct FailedTransfer {
    CURL* handle = nullptr;
    CURLcode rc = CURLE_OK;
    std::string url;
    ProxyInUse proxy;
    const PeerCertificate* peer = nullptr;  // may be null
    bool stalled = false;
    bool overdue = false;
    bool tooLarge = false;
    long connectSeconds = 0;
    long stallSeconds = 0;
    long callSeconds = 0;
    std::size_t maxBytes = 0;
    std::string libraryText;  // the message's first part
};

std::shared_ptr<const TransportFailure> describeLibraryFailure(const FailedTransfer& transfer);

// An HTTP error status, or an answer whose Content-Type is not XML.
std::shared_ptr<const TransportFailure> describeStatus(const std::string& url, const ProxyInUse& proxy, int status);
std::shared_ptr<const TransportFailure> describeNotXML(const std::string& url, const ProxyInUse& proxy,
                                                       const std::string& contentType, const std::string& body);

}  // namespace vindral
