#pragma once
// Which proxies a transfer takes. The proxy variables that libcurl reads win
// when any is set; otherwise a lookup that the caller provides answers (a
// desktop program gives its desktop's resolver), waited for like a transfer.
// A resolver that fails or has no usable answer leaves the transfer direct;
// one that does not answer in time fails the call.

#include "soapclient/ConnectionPool.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vindral {

// One way to reach a service: through a proxy, or direct.
struct ProxyRoute {
    // For CURLOPT_PROXY: "scheme://[userinfo@]host:port"; "" for direct.
    std::string url;
    // "host:port" of the proxy, for messages and prompts (never its
    // credentials); "" for direct.
    std::string shown;

    bool direct() const { return url.empty(); }
    bool operator==(const ProxyRoute&) const = default;
};

// One lookup under way. Destroying it before it has answered abandons it.
class ProxyQuery {
public:
    virtual ~ProxyQuery() = default;
    // Waits at most waitMs for the answer; true once it is there (or the
    // resolver failed). Never blocks longer, so a window can paint between
    // two waits.
    virtual bool wait(int waitMs) = 0;
    // Once wait has said so: the proxies for the URL as a resolver writes
    // them ("http://host:port", "socks5://host:port", "direct://"), best
    // first. Throws std::runtime_error when the resolver failed, or
    // ProxyLookupTimeout when it gave up waiting itself.
    virtual std::vector<std::string> answer() = 0;
};

// A resolver that ran out of time on its own (a script runner that did not
// reply): the call fails, as when the lookup outlasts the connect time-out.
struct ProxyLookupTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Starts the lookup for a URL. May throw std::runtime_error.
using ProxyLookup = std::function<std::unique_ptr<ProxyQuery>(const std::string& url)>;

// A lookup answered at once by resolve (or failed by its std::runtime_error).
ProxyLookup immediateLookup(std::function<std::vector<std::string>(const std::string& url)> resolve);

// True when a proxy variable is set (and not empty) as libcurl reads them:
// http_proxy, https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or
// NO_PROXY. libcurl ignores an upper-case HTTP_PROXY, and so does this.
bool proxyVariablesSet();

// One resolver answer as a route; nullopt for what libcurl cannot use (an
// unknown scheme, a malformed host or port). SOCKS 5 and plain "socks" leave
// name resolution to the proxy, as the desktop's own programs do.
std::optional<ProxyRoute> proxyRoute(std::string_view resolverURI);

// The routes of one transfer and the one being tried.
class ProxyRoutes {
public:
    // None: libcurl reads the proxy variables itself, as it always did.
    ProxyRoutes() = default;
    // A resolver's usable answers without repeats (a "socks" proxy twice:
    // SOCKS 5, then 4a), or direct alone when none is usable.
    explicit ProxyRoutes(const std::vector<std::string>& answers);

    // For CURLOPT_PROXY: null to let libcurl read the environment, "" for
    // direct, else the proxy's URL.
    const char* curlProxy() const;
    // Moves on to the next route after a failure to reach the current one;
    // false when none is left.
    bool next();
    // The current route's proxy as "host:port"; "" when direct or when the
    // environment decides.
    const std::string& shownProxy() const;
    // " (proxy host:port)" for a message about a failure through the current
    // route; "" when it is not a proxy of ours.
    std::string proxySuffix() const;

    const std::vector<ProxyRoute>& routes() const { return routes_; }

private:
    std::vector<ProxyRoute> routes_;
    std::size_t current_ = 0;
};

// The routes for url: none when proxy variables are set; else direct without
// a lookup, or lookup's answer, waited for on pool (its wait hook runs
// meanwhile and may abandon the lookup by throwing) for at most limit. A
// lookup that fails leaves direct; one that does not answer within limit,
// or whose resolver gives up waiting, throws ProxyLookupTimeout saying so.
ProxyRoutes lookUpRoutes(const std::string& url, const ProxyLookup& lookup, ConnectionPool& pool,
                         std::chrono::milliseconds limit);

}  // namespace vindral
