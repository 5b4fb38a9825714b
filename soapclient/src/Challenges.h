#pragma once
// Who asks for credentials, and in which realm: a 401 or 407 answer, or a
// proxy that refuses to open a tunnel without them, as the interactive
// handler is told of it.

#include "CurlLibrary.h"
#include "ResponseHeaders.h"

#include "soapclient/HTTPTransport.h"
#include "soapclient/ProxyResolver.h"

#include <string>

namespace vindral {

// The challenge of the last response on handle to url: for a 401 the
// endpoint's host[:port] with the server's realm, for a 407 the address that
// answered with the proxy's realm, or, where routes name the proxy as the
// desktop's settings do, that name rather than the address a name resolved to.
HTTPChallenge challengeOf(CURL* handle, int statusCode, const std::string& url, const ResponseHeaders& headers,
                          const ProxyRoutes& routes);

// The proxy's answer to a tunnel request on handle; 0 without one.
long connectStatus(CURL* handle);

}  // namespace vindral
