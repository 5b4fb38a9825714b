#pragma once
// Which proxies a transfer takes. The proxy variables that libcurl reads win
// when any is set; otherwise the desktop's own resolver answers (GIO's, which
// reads GNOME's settings itself and KDE's and automatic configuration through
// glib-networking), loaded at its first lookup. A resolver that cannot be
// loaded or fails leaves the transfer direct.

#include <cstddef>
#include <functional>
#include <optional>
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

// The proxies for a URL as a resolver writes them ("http://host:port",
// "socks5://host:port", "direct://"), best first. May throw
// std::runtime_error.
using ProxyLookup = std::function<std::vector<std::string>(const std::string& url)>;

// True when a proxy variable is set (and not empty) as libcurl reads them:
// http_proxy, https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or
// NO_PROXY. libcurl ignores an upper-case HTTP_PROXY, and so does this.
bool proxyVariablesSet();

// GIO's default proxy resolver's answer for url. Throws MissingLibrary when GIO
// cannot be loaded and std::runtime_error when the resolver fails.
std::vector<std::string> desktopProxyLookup(const std::string& url);

// One resolver answer as a route; nullopt for what libcurl cannot use (an
// unknown scheme, a malformed host or port). SOCKS 5 and plain "socks" leave
// name resolution to the proxy, as the desktop's own programs do.
std::optional<ProxyRoute> proxyRoute(std::string_view resolverURI);

// The routes of one transfer and the one being tried.
class ProxyRoutes {
public:
    // None when proxy variables are set: libcurl then reads them itself, as
    // it always did. Otherwise lookup's usable answers without repeats (a
    // "socks" proxy twice: SOCKS 5, then 4a), or direct alone when it has
    // none, throws, or is empty.
    ProxyRoutes(const std::string& url, const ProxyLookup& lookup);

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
    std::string inMessage() const;

    const std::vector<ProxyRoute>& routes() const { return routes_; }

private:
    std::vector<ProxyRoute> routes_;
    std::size_t current_ = 0;
};

}  // namespace vindral
