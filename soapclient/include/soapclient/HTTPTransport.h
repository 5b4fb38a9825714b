#pragma once
// HTTP(S) exchange of one SOAP call over libcurl: one easy handle per proxy,
// its connections kept open in a ConnectionPool for any later call to the
// same server.

#include "soapclient/ConnectionPool.h"
#include "soapclient/ExchangeTrace.h"
#include "soapclient/ProxyResolver.h"
#include "soapclient/TransportSettings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vindral {

// What the interactive handler is told when a server asks for credentials.
struct HTTPChallenge {
    int statusCode;   // 401 or 407
    std::string url;  // the endpoint
    // Who asks: for a 401 the endpoint's host (and port, when the URL names
    // one), for a 407 the proxy as the desktop's settings name it ("host:port"),
    // or for a proxy from the environment the address that answered.
    std::string host;
    // The realm of the first challenge that names one, as the peer sent it:
    // outside text, at most kMaxRealmBytes of UTF-8 with control characters
    // replaced; empty when there is none.
    std::string realm;

    static constexpr std::size_t kMaxRealmBytes = 200;
};

enum class InteractiveAnswer {
    Continue,  // go on as without a handler (the status then fails the call)
    Retry,     // send the request again (the handler may have set credentials)
    Cancel,    // end the call with EAbort
};

struct HTTPTransportOptions {
    // The CA file, time-outs and response limit, as the settings set them.
    TransportSettings transport;
    // Credentials that an interactive handler may fill in before a Retry;
    // empty by default, so the client sends none of its own. userName and
    // password answer a server's 401, the proxy pair a proxy's 407; each goes
    // only to the party that asked.
    std::string userName;
    std::string password;
    std::string proxyUserName;
    std::string proxyPassword;
    // Offered a 401 or 407 answer; none: the status fails the call.
    std::function<InteractiveAnswer(const HTTPChallenge&, HTTPTransportOptions&)> interactiveHandler;
    // Asked for the proxies of a URL when no proxy variable is set, once per
    // URL for this transport's calls; waited for on the pool as a transfer
    // is, within the connect time-out. Empty: direct.
    ProxyLookup proxyLookup;
    // Where the connections of this transport's calls are kept, shared with
    // every transport given the same pool; none: a pool of the transport's
    // own, so its calls still share their connection.
    std::shared_ptr<ConnectionPool> connections;
    // Where every exchange is recorded; none: nothing is gathered at all.
    std::shared_ptr<ExchangeTrace> trace;
};

// Throws ESOAPHTTPException when url holds a user name or password
// ("https://user:secret@host/..."): libcurl would send them as credentials and
// every message would show them. The message shows the URL with the password
// masked.
void refuseCredentialsInURL(const std::string& url);

class HTTPTransport {
public:
    HTTPTransport();
    ~HTTPTransport();
    HTTPTransport(const HTTPTransport&) = delete;
    HTTPTransport& operator=(const HTTPTransport&) = delete;

    // Posts body to url with the given SOAP action (unquoted; the header line
    // quotes it) and returns the response body. Throws ESOAPHTTPException or
    // EAbort (a credentials prompt cancelled, or the pool's wait hook
    // abandoning the call); a connection that failed is not used again.
    std::string post(const std::string& url, const std::string& soapAction, const std::string& body,
                     HTTPTransportOptions& options);

    // Fetches a document by GET (service descriptions) over the same
    // connection. Same failure rules, except that the Content-Type is not
    // checked and a library failure reads "%s - URL:%s".
    std::string get(const std::string& url, HTTPTransportOptions& options);

    // Lets go of the handle; the next call starts from a new one. Connections
    // stay in the pool.
    void close();

private:
    // soapAction null: GET.
    std::string exchange(const std::string& url, const std::string* soapAction, const std::string& body,
                         HTTPTransportOptions& options);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vindral
