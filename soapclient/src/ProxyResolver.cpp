#include "soapclient/ProxyResolver.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/DynamicLibrary.h"
#include "soapclient/HostName.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vindral {

namespace {

// GLib's ABI has been 2.0 since 2002; GIO pulls in GLib and GObject.
constexpr const char* kGIO = "libgio-2.0.so.0";

struct GIOAPI {
    decltype(&g_proxy_resolver_get_default) resolverGetDefault = nullptr;
    decltype(&g_proxy_resolver_lookup) resolverLookup = nullptr;
    decltype(&g_strfreev) strfreev = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    GProxyResolver* resolver = nullptr;  // GIO's own, for the whole run
};

// Loaded once, at the first lookup; a failure is remembered, so a missing
// library costs one attempt per run.
const GIOAPI& gio() {
    struct Loaded {
        GIOAPI api;
        std::string error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        try {
            LibraryLoader library(kGIO);
            library.bind(l.api.resolverGetDefault, "g_proxy_resolver_get_default");
            library.bind(l.api.resolverLookup, "g_proxy_resolver_lookup");
            library.bind(l.api.strfreev, "g_strfreev");
            library.bind(l.api.errorFree, "g_error_free");
            // The default resolver reads the desktop's settings once and
            // keeps an automatic configuration's script for later lookups.
            l.api.resolver = l.api.resolverGetDefault();
            if (!l.api.resolver) l.error = "GIO has no proxy resolver";
        } catch (const MissingLibrary& e) {
            l.error = e.what();
        }
        return l;
    }();
    if (!loaded.error.empty()) throw MissingLibrary(loaded.error);
    return loaded.api;
}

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
    if (host.find(':') != std::string_view::npos) return host.front() == '[';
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

std::vector<std::string> desktopProxyLookup(const std::string& url) {
    const GIOAPI& api = gio();
    GError* error = nullptr;
    gchar** answer = api.resolverLookup(api.resolver, url.c_str(), nullptr, &error);
    if (!answer) {
        const std::string reason = error && error->message ? error->message : "no answer";
        if (error) api.errorFree(error);
        throw std::runtime_error("The desktop's proxy resolver failed: " + reason);
    }
    std::unique_ptr<gchar*, decltype(api.strfreev)> owned(answer, api.strfreev);
    std::vector<std::string> proxies;
    for (gchar** p = answer; *p; ++p) proxies.emplace_back(*p);
    return proxies;
}

std::optional<ProxyRoute> proxyRoute(std::string_view uri) {
    const std::size_t schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = uri.substr(0, schemeEnd);
    if (iequals(scheme, "direct")) return ProxyRoute{};
    const SchemeRule* rule = nullptr;
    for (const SchemeRule& r : kSchemes)
        if (iequals(scheme, r.resolver)) rule = &r;
    if (!rule) return std::nullopt;

    std::string_view authority = uri.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    std::string_view userInfo;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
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

ProxyRoutes::ProxyRoutes(const std::string& url, const ProxyLookup& lookup) {
    if (proxyVariablesSet()) return;
    std::vector<std::string> answers;
    if (lookup) {
        try {
            answers = lookup(url);
        } catch (const std::runtime_error&) {
            // As without a resolver: direct.
            answers.clear();
        }
    }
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

std::string ProxyRoutes::inMessage() const {
    const std::string& shown = shownProxy();
    return shown.empty() ? std::string() : " (proxy " + shown + ")";
}

}  // namespace vindral
