#include "soapclient/ProxyResolver.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/HostName.h"
#include "soapclient/URL.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <utility>

namespace vindral {

namespace {

// An answer there from the start, or the failure that produced it.
class AnsweredQuery final : public ProxyQuery {
public:
    explicit AnsweredQuery(std::vector<std::string> proxies) : proxies_(std::move(proxies)) {}
    explicit AnsweredQuery(std::exception_ptr failure) : failure_(std::move(failure)) {}
    bool wait(int) override { return true; }
    std::vector<std::string> answer() override {
        if (failure_) std::rethrow_exception(failure_);
        return proxies_;
    }

private:
    std::vector<std::string> proxies_;
    std::exception_ptr failure_;
};

bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A host name or IPv4 address, or an IPv6 address in brackets: nothing that
// could carry another URL part into libcurl's proxy string. The settings'
// own host check judges the characters; a proxy URL adds that an IPv6
// address is bracketed and that a name starts with a letter or digit.
bool validHost(std::string_view host) {
    if (host.empty() || host.size() > 255 || !hostNameProblem(host).empty()) return false;
    if (host.find(':') != std::string_view::npos) return host.front() == '[' && host.back() == ']';
    return host.front() != '-' && host.front() != '.';
}

// User name and password as a URL carries them, escapes included.
bool validUserInfo(std::string_view info) {
    for (std::size_t i = 0; i < info.size(); ++i) {
        const char c = info[i];
        if (c == '%') {
            if (i + 2 >= info.size() || !isHex(info[i + 1]) || !isHex(info[i + 2])) return false;
            i += 2;
        } else if (!isAlnum(c) && std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

struct SchemeRule {
    std::string_view resolver;
    std::string_view curl;
    int defaultPort;
};

// clang-format off
constexpr SchemeRule kSchemes[] = {
    {"http",    "http",    80},
    {"https",   "https",   443},
    {"socks",   "socks5h", 1080},
    {"socks5",  "socks5h", 1080},
    {"socks4a", "socks4a", 1080},
    {"socks4",  "socks4",  1080},
};
// clang-format on

}  // namespace

bool proxyVariablesSet() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        if (variableSet(name)) return true;
    return false;
}

ProxyLookup immediateLookup(std::function<std::vector<std::string>(const std::string& url)> resolve) {
    return [resolve = std::move(resolve)](const std::string& url) -> std::unique_ptr<ProxyQuery> {
        try {
            return std::make_unique<AnsweredQuery>(resolve(url));
        } catch (const std::runtime_error&) {
            return std::make_unique<AnsweredQuery>(std::current_exception());
        }
    };
}

std::optional<ProxyRoute> proxyRoute(std::string_view uri) {
    const URLSplit split = splitURL(uri);
    if (!split.plainSlashes) return std::nullopt;
    const std::string_view scheme = split.scheme;
    if (iequals(scheme, "direct")) return ProxyRoute{};
    const SchemeRule* rule = nullptr;
    for (const SchemeRule& r : kSchemes)
        if (iequals(scheme, r.resolver)) rule = &r;
    if (!rule) return std::nullopt;

    const std::string_view userInfo = split.userInfo;
    const std::string_view host = split.host;
    const std::string_view port = split.port;
    if (!split.hostTail.empty()) return std::nullopt;
    if (!validHost(host)) return std::nullopt;
    int portNumber = rule->defaultPort;
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        portNumber = std::stoi(std::string(port));
        if (portNumber < 1 || portNumber > 65535) return std::nullopt;
    }

    ProxyRoute route;
    route.shown = std::string(host) + ":" + std::to_string(portNumber);
    route.url = std::string(rule->curl) + "://";
    // Credentials in the desktop's settings belong to this proxy alone;
    // malformed ones are left out, and the proxy may then ask for them.
    if (!userInfo.empty() && validUserInfo(userInfo)) route.url += std::string(userInfo) + "@";
    route.url += route.shown;
    return route;
}

ProxyRoutes::ProxyRoutes(const std::vector<std::string>& answers) {
    auto add = [this](ProxyRoute route) {
        if (std::find(routes_.begin(), routes_.end(), route) == routes_.end()) routes_.push_back(std::move(route));
    };
    for (const std::string& answer : answers) {
        std::optional<ProxyRoute> route = proxyRoute(answer);
        if (!route) continue;
        // libproxy's "socks" (KDE's settings, PAC's SOCKS) names no version: 4a
        // after 5, as GLib's own clients try it, for a server of the older kind.
        std::optional<ProxyRoute> older;
        if (istartsWith(answer, "socks://"))
            older = ProxyRoute{"socks4a" + route->url.substr(route->url.find(':')), route->shown};
        add(std::move(*route));
        if (older) add(std::move(*older));
    }
    if (routes_.empty()) routes_.push_back(ProxyRoute{});
}

const char* ProxyRoutes::curlProxy() const { return routes_.empty() ? nullptr : routes_[current_].url.c_str(); }

bool ProxyRoutes::next() {
    if (current_ + 1 >= routes_.size()) return false;
    ++current_;
    return true;
}

const std::string& ProxyRoutes::shownProxy() const {
    static const std::string none;
    return routes_.empty() ? none : routes_[current_].shown;
}

std::string ProxyRoutes::proxySuffix() const {
    const std::string& shown = shownProxy();
    return shown.empty() ? std::string() : " (proxy " + shown + ")";
}

ProxyRoutes lookUpRoutes(const std::string& url, const ProxyLookup& lookup, ConnectionPool& pool,
                         std::chrono::milliseconds limit) {
    if (proxyVariablesSet()) return ProxyRoutes();
    const ProxyRoutes direct{std::vector<std::string>{}};
    if (!lookup) return direct;
    std::unique_ptr<ProxyQuery> query;
    try {
        query = lookup(url);
    } catch (const std::runtime_error&) {
        // As without a resolver.
        return direct;
    }
    if (!query) return direct;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool late = false;
    // An exception of the hook destroys the query on its way out, which
    // abandons the lookup.
    pool.wait([&](int waitMs) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            return true;
        }
        return query->wait(static_cast<int>(std::min<long long>(waitMs, left.count())));
    });
    if (late) {
        const long long seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
        throw ProxyLookupTimeout("The desktop's proxy configuration gave no answer within " + std::to_string(seconds) +
                                 (seconds == 1 ? " second" : " seconds"));
    }
    try {
        return ProxyRoutes(query->answer());
    } catch (const ProxyLookupTimeout&) {
        throw;
    } catch (const std::runtime_error&) {
        return direct;
    }
}

}  // namespace vindral
