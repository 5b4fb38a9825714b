// Which proxies a call takes when the environment names none: the resolver's
// answers as libcurl proxies, the proxy variables winning over them, a
// failing resolver leaving the call direct, and the transport trying the
// routes in order and naming the proxy in what it reports.
#include "soapclient/DynamicLibrary.h"
#include "soapclient/Exceptions.h"
#include "soapclient/HTTPTransport.h"
#include "soapclient/ProxyResolver.h"
#include "support/ClosedPort.h"
#include "support/FakeServer.h"
#include "support/ScopedEnv.h"
#include "support/StalledLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vindral;

namespace {

TEST(ProxyRoute, ResolverAnswersBecomeLibcurlProxies) {
    const struct {
        const char* answer;
        std::optional<ProxyRoute> route;
    } rows[] = {
        {"direct://", ProxyRoute{}},
        {"http://proxy.corp.example:3128", ProxyRoute{"http://proxy.corp.example:3128", "proxy.corp.example:3128"}},
        {"HTTP://Proxy.Example:8080/", ProxyRoute{"http://Proxy.Example:8080", "Proxy.Example:8080"}},
        {"http://proxy.example:8080/pac?x#y", ProxyRoute{"http://proxy.example:8080", "proxy.example:8080"}},
        {"https://secure.example:443", ProxyRoute{"https://secure.example:443", "secure.example:443"}},
        {"http://10.1.2.3", ProxyRoute{"http://10.1.2.3:80", "10.1.2.3:80"}},
        {"http://[fd00::1]:3128", ProxyRoute{"http://[fd00::1]:3128", "[fd00::1]:3128"}},
        // The proxy resolves names: the service's host may be unknown here.
        {"socks://10.0.0.1:1080", ProxyRoute{"socks5h://10.0.0.1:1080", "10.0.0.1:1080"}},
        {"socks5://s.example:1081", ProxyRoute{"socks5h://s.example:1081", "s.example:1081"}},
        {"socks5://s.example", ProxyRoute{"socks5h://s.example:1080", "s.example:1080"}},
        {"socks4a://s.example:1080", ProxyRoute{"socks4a://s.example:1080", "s.example:1080"}},
        {"socks4://10.0.0.1:1080", ProxyRoute{"socks4://10.0.0.1:1080", "10.0.0.1:1080"}},
        // GNOME's settings may carry the proxy's credentials: they go to the
        // proxy and are never shown.
        {"http://me:s%40cret@proxy.example:3128",
         ProxyRoute{"http://me:s%40cret@proxy.example:3128", "proxy.example:3128"}},
        {"http://me:se cret@proxy.example:3128", ProxyRoute{"http://proxy.example:3128", "proxy.example:3128"}},
        // What libcurl cannot use, or what could smuggle other URL parts in.
        {"use-proxy:", std::nullopt},
        {"", std::nullopt},
        {"ftp://proxy.example:21", std::nullopt},
        {"http://", std::nullopt},
        {"http://:3128", std::nullopt},
        {"http://proxy.example:0", std::nullopt},
        {"http://proxy.example:65536", std::nullopt},
        {"http://proxy.example:123456", std::nullopt},
        {"http://proxy.example:80x", std::nullopt},
        {"http://proxy example:80", std::nullopt},
        {"http://proxy.example\r\nX-Injected: 1:80", std::nullopt},
        {"http://-proxy.example:80", std::nullopt},
        {"http://[fd00::zz]:3128", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(proxyRoute(row.answer), row.route);
    }
}

std::vector<std::string> urlsOf(const ProxyRoutes& routes) {
    std::vector<std::string> urls;
    for (const ProxyRoute& r : routes.routes()) urls.push_back(r.url);
    return urls;
}

TEST(ProxyRoutes, VariablesWinAndAFailingResolverGoesDirect) {
    using Urls = std::vector<std::string>;
    const struct {
        const char* name;
        const char* variable;  // set to "http://127.0.0.1:9" (or value) when not null
        const char* value;
        std::vector<std::string> answers;
        bool throws;
        bool asked;
        Urls routes;  // empty: libcurl reads the environment itself
    } rows[] = {
        {"no variable: the resolver's order",
         nullptr,
         nullptr,
         {"http://a.example:1", "direct://"},
         false,
         true,
         Urls{"http://a.example:1", ""}},
        {"http_proxy", "http_proxy", "http://127.0.0.1:9", {"http://a.example:1"}, false, false, Urls{}},
        {"https_proxy", "https_proxy", "http://127.0.0.1:9", {"http://a.example:1"}, false, false, Urls{}},
        {"HTTPS_PROXY", "HTTPS_PROXY", "http://127.0.0.1:9", {"http://a.example:1"}, false, false, Urls{}},
        {"all_proxy", "all_proxy", "socks5://127.0.0.1:9", {"http://a.example:1"}, false, false, Urls{}},
        {"ALL_PROXY", "ALL_PROXY", "socks5://127.0.0.1:9", {"http://a.example:1"}, false, false, Urls{}},
        {"no_proxy", "no_proxy", "*", {"http://a.example:1"}, false, false, Urls{}},
        {"NO_PROXY", "NO_PROXY", "example.com", {"http://a.example:1"}, false, false, Urls{}},
        // libcurl ignores HTTP_PROXY (a request header can set it in CGI)
        // and takes an empty variable for none.
        {"HTTP_PROXY only",
         "HTTP_PROXY",
         "http://127.0.0.1:9",
         {"http://a.example:1"},
         false,
         true,
         Urls{"http://a.example:1"}},
        {"empty https_proxy", "https_proxy", "", {"http://a.example:1"}, false, true, Urls{"http://a.example:1"}},
        {"resolver fails", nullptr, nullptr, {}, true, true, Urls{""}},
        {"resolver answers nothing", nullptr, nullptr, {}, false, true, Urls{""}},
        {"nothing usable", nullptr, nullptr, {"use-proxy:", "gopher://g:70"}, false, true, Urls{""}},
        {"repeats once",
         nullptr,
         nullptr,
         {"socks://s:1080", "socks5://s:1080", "direct://", "direct://"},
         false,
         true,
         Urls{"socks5h://s:1080", "socks4a://s:1080", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv env;
        env.clearProxyVariables();
        if (row.variable) env.set(row.variable, row.value);
        bool asked = false;
        const ProxyLookup lookup = immediateLookup([&](const std::string& url) {
            asked = true;
            EXPECT_EQ(url, "https://svc.example/soap");
            if (row.throws) throw std::runtime_error("resolver down");
            return row.answers;
        });
        ConnectionPool pool;
        const ProxyRoutes routes = lookUpRoutes("https://svc.example/soap", lookup, pool, std::chrono::seconds(1));
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(urlsOf(routes), row.routes);
        EXPECT_EQ(routes.curlProxy() == nullptr, row.routes.empty());
    }
}

TEST(ProxyRoutes, WithoutAResolverTheCallGoesDirect) {
    ScopedEnv env;
    env.clearProxyVariables();
    ConnectionPool pool;
    EXPECT_EQ(urlsOf(lookUpRoutes("http://svc.example/", ProxyLookup(), pool, std::chrono::seconds(1))),
              std::vector<std::string>{""});
}

TEST(ProxyRoutes, StepsThroughTheRoutesNamingEachProxy) {
    ScopedEnv env;
    env.clearProxyVariables();
    ProxyRoutes routes(std::vector<std::string>{"http://u:p@a.example:3128", "direct://"});
    EXPECT_STREQ(routes.curlProxy(), "http://u:p@a.example:3128");
    EXPECT_EQ(routes.shownProxy(), "a.example:3128");
    EXPECT_EQ(routes.proxySuffix(), " (proxy a.example:3128)");
    ASSERT_TRUE(routes.next());
    EXPECT_STREQ(routes.curlProxy(), "");
    EXPECT_EQ(routes.proxySuffix(), "");
    EXPECT_FALSE(routes.next());
    EXPECT_STREQ(routes.curlProxy(), "");
}

TEST(LibraryLoader, NamesWhatIsMissing) {
    try {
        LibraryLoader missing("libvindral-nothing.so.0");
        FAIL() << "loaded a library that does not exist";
    } catch (const MissingLibrary& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot load libvindral-nothing.so.0: ", 0), 0u) << e.what();
    }
    LibraryLoader libc("libc.so.6");
    int (*function)() = nullptr;
    try {
        libc.bind(function, "vindral_no_such_function");
        FAIL() << "bound a symbol that does not exist";
    } catch (const MissingLibrary& e) {
        EXPECT_STREQ(e.what(), "libc.so.6 has no function vindral_no_such_function");
    }
    EXPECT_EQ(function, nullptr);
}

// ---- the transport through the resolver's routes ---------------------------------------

const std::string kBody = "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope/>";

// "{P}" in an answer stands for the proxy's port, "{C}" and "{D}" for two
// ports on which nothing listens.
struct Ports {
    int proxy, closed, closed2;
    std::vector<std::string> answers(std::vector<std::string> in) const {
        for (std::string& a : in) {
            for (const auto& [token, port] : {std::pair{"{P}", proxy}, {"{C}", closed}, {"{D}", closed2}})
                if (const auto at = a.find(token); at != std::string::npos) a.replace(at, 3, std::to_string(port));
        }
        return in;
    }
};

TEST(DesktopProxies, TransportTriesTheRoutesInOrder) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        const char* servedBy;      // "proxy", "server", or null: the call fails
        const char* namedInError;  // the proxy the error names ("{C}" or "{D}")
    } rows[] = {
        {"one proxy", {"http://127.0.0.1:{P}"}, "proxy", nullptr},
        {"direct", {"direct://"}, "server", nullptr},
        {"refused proxy, then the next", {"http://127.0.0.1:{C}", "http://127.0.0.1:{P}"}, "proxy", nullptr},
        {"refused proxy, then direct", {"http://127.0.0.1:{C}", "direct://"}, "server", nullptr},
        {"unusable answer skipped", {"use-proxy:", "http://127.0.0.1:{P}"}, "proxy", nullptr},
        {"the only proxy refuses", {"http://127.0.0.1:{C}"}, nullptr, "{C}"},
        {"every proxy refuses", {"http://127.0.0.1:{C}", "http://127.0.0.1:{D}"}, nullptr, "{D}"},
        {"a SOCKS proxy refuses", {"socks5://127.0.0.1:{C}"}, nullptr, "{C}"},
        {"a SOCKS proxy of no version refuses both", {"socks://127.0.0.1:{C}"}, nullptr, "{C}"},
        {"a SOCKS proxy refuses, then direct", {"socks://127.0.0.1:{C}", "direct://"}, "server", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv env;
        env.clearProxyVariables();
        FakeServer server;
        FakeServer proxy;
        server.enqueue(FakeReply::xml("<server/>"));
        proxy.enqueue(FakeReply::xml("<proxy/>"));
        const Ports ports{proxy.port(), closedLoopbackPort(), closedLoopbackPort()};
        std::vector<std::string> asked;
        HTTPTransportOptions options;
        options.proxyLookup = immediateLookup([&](const std::string& url) {
            asked.push_back(url);
            return ports.answers(row.answers);
        });
        const std::string url = server.url("/soap");
        HTTPTransport transport;
        try {
            const std::string body = transport.post(url, "urn:test#op", kBody, options);
            ASSERT_TRUE(row.servedBy) << "served: " << body;
            EXPECT_EQ(body, "<" + std::string(row.servedBy) + "/>");
            if (std::string(row.servedBy) == "proxy") {
                ASSERT_EQ(proxy.requestCount(), 1u);
                EXPECT_EQ(proxy.requests()[0].target, url);
            }
        } catch (const ESOAPHTTPException& e) {
            ASSERT_FALSE(row.servedBy) << e.what();
            const std::string named = ports.answers({row.namedInError})[0];
            const std::string message = e.what();
            const std::string tail = " (proxy 127.0.0.1:" + named + ") - URL:" + url + " - SOAPAction:\"urn:test#op\"";
            EXPECT_TRUE(message.size() > tail.size() && message.ends_with(tail)) << message;
            EXPECT_EQ(message.find("127.0.0.1 port " + named), message.find("127.0.0.1 port ")) << message;
        }
        EXPECT_EQ(asked, std::vector<std::string>{url});
    }
}

// A lookup is part of the call's wait: the pool's hook runs while it waits
// (a window paints there), an exception of the hook abandons it at once
// (Escape), and the connect time-out bounds it with an error that names the
// proxy configuration. The service sees a request only once it answered.
TEST(DesktopProxies, TheLookupWaitsInTheCallsWait) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        int waitsBeforeAnswer;
        int abortAtHook;  // 0: the hook never throws
        long connectSeconds;
        const char* error;  // null: served; "" EAbort
    } rows[] = {
        {"answers after a few waits", 5, 0, 30, nullptr},
        {"never answers, abandoned by the hook", StalledLookup::kNever, 3, 30, ""},
        {"never answers, the connect time-out", StalledLookup::kNever, 0, 1,
         "The desktop's proxy configuration gave no answer within 1 second"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv env;
        env.clearProxyVariables();
        FakeServer server;
        server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
        const StalledLookup stalled(row.waitsBeforeAnswer);
        auto pool = std::make_shared<ConnectionPool>();
        int hooks = 0;
        int waitsAtAbort = 0;
        pool->setWaitHook([&] {
            ++hooks;
            if (hooks == row.abortAtHook) {
                waitsAtAbort = stalled.waits();
                throw EAbort();
            }
        });
        HTTPTransportOptions options;
        options.connections = pool;
        options.transport.connectTimeout = std::chrono::seconds(row.connectSeconds);
        options.proxyLookup = stalled.lookup();
        const std::string url = server.url("/soap");
        HTTPTransport transport;
        const auto started = Clock::now();
        try {
            EXPECT_EQ(transport.post(url, "urn:test#op", kBody, options), "<r/>");
            EXPECT_FALSE(row.error) << "served";
            EXPECT_EQ(server.requestCount(), 1u);
            EXPECT_GE(hooks, row.waitsBeforeAnswer);
            EXPECT_EQ(stalled.abandoned(), 0);
        } catch (const EAbort&) {
            ASSERT_TRUE(row.error && !*row.error) << "abandoned";
            EXPECT_EQ(hooks, row.abortAtHook);
            EXPECT_EQ(stalled.waits(), waitsAtAbort) << "waited on after the hook threw";
            EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
        } catch (const ESOAPHTTPException& e) {
            ASSERT_TRUE(row.error && *row.error) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      std::string(row.error) + " - URL:" + url + " - SOAPAction:\"urn:test#op\"");
            EXPECT_GE(Clock::now() - started, std::chrono::seconds(row.connectSeconds));
            EXPECT_GT(hooks, 0);
        }
        EXPECT_EQ(stalled.started(), 1);
        if (row.error) {
            EXPECT_EQ(stalled.abandoned(), 1);
            EXPECT_EQ(server.requestCount(), 0u);
        }
    }
}

// A resolver that gives up waiting itself (its script runner did not reply)
// fails the call as the connect time-out does, with the resolver's reason; a
// resolver that fails otherwise leaves the call direct.
TEST(DesktopProxies, AResolverThatTimesOutFailsTheCall) {
    ScopedEnv env;
    env.clearProxyVariables();
    FakeServer server;
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    HTTPTransportOptions options;
    options.proxyLookup = immediateLookup([](const std::string&) -> std::vector<std::string> {
        throw ProxyLookupTimeout("The desktop's proxy configuration gave no answer: Timeout was reached");
    });
    const std::string url = server.url("/soap");
    HTTPTransport transport;
    try {
        transport.get(url, options);
        ADD_FAILURE() << "went direct";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The desktop's proxy configuration gave no answer: Timeout was reached - URL:" + url);
    }
    EXPECT_EQ(server.requestCount(), 0u);
    options.proxyLookup = immediateLookup([](const std::string&) -> std::vector<std::string> {
        throw std::runtime_error("The desktop's proxy resolver failed: no script runner");
    });
    EXPECT_EQ(transport.get(url, options), "<r/>");
}

// A proxy that the resolver names and that asks for credentials: the
// challenge names it as the settings do, its credentials go to it alone, and
// without a handler the error names it.
// The desktop is asked once per click for a service, not for each of the
// click's calls (a PAC answer can take milliseconds); the next click, on a
// transport of its own, asks again and so follows a changed setting.
TEST(DesktopProxies, AskedOncePerClick) {
    ScopedEnv env;
    env.clearProxyVariables();
    FakeServer server;
    server.setFallback([](const FakeRequest&) { return FakeReply::xml("<r/>"); });
    int asked = 0;
    HTTPTransportOptions options;
    options.proxyLookup = immediateLookup([&](const std::string&) {
        ++asked;
        return std::vector<std::string>{"direct://"};
    });
    {
        HTTPTransport click;
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(click.post(server.url("/soap"), "urn:test#op", kBody, options), "<r/>");
    }
    EXPECT_EQ(asked, 1);
    HTTPTransport next;
    EXPECT_EQ(next.post(server.url("/soap"), "urn:test#op", kBody, options), "<r/>");
    EXPECT_EQ(asked, 2);
}

// What a proxy that wants credentials answers: a 407 with its challenge.
FakeReply proxyChallenge() {
    FakeReply r = FakeReply::xml("<html/>", 407);
    r.contentType = "text/html";
    r.headers = {{"Proxy-Authenticate", "Basic realm=\"gateway\""}};
    return r;
}

// A proxy that a variable names is named in its 407 too, as one from the
// desktop is.
TEST(DesktopProxies, AVariablesProxyIsNamedInItsChallenge) {
    ScopedEnv env;
    env.clearProxyVariables();
    FakeServer proxy;
    proxy.setFallback([](const FakeRequest&) { return proxyChallenge(); });
    const std::string shown = "127.0.0.1:" + std::to_string(proxy.port());
    env.set("http_proxy", ("http://" + shown).c_str());
    const std::string url = "http://svc.example.test/soap";
    HTTPTransportOptions options;
    HTTPTransport transport;
    try {
        transport.post(url, "urn:test#op", kBody, options);
        ADD_FAILURE() << "a 407 went through";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(std::string(e.what()), "Proxy Authentication Required (407) (proxy " + shown + ") - '" + url + "'");
        EXPECT_EQ(e.statusCode(), 407);
    }
}

TEST(DesktopProxies, ProxyChallengeNamesTheProxy) {
    ScopedEnv env;
    env.clearProxyVariables();
    FakeServer proxy;
    const std::string proxyAuth = "Basic cHU6cHA=";  // pu:pp
    proxy.setFallback([&](const FakeRequest& request) {
        if (request.header("Proxy-Authorization") == proxyAuth) return FakeReply::xml("<through/>");
        return proxyChallenge();
    });
    const std::string shown = "localhost:" + std::to_string(proxy.port());
    const std::string url = "http://svc.example.test/soap";
    HTTPTransportOptions options;
    options.proxyLookup =
        immediateLookup([&](const std::string&) { return std::vector<std::string>{"http://" + shown}; });

    HTTPTransport transport;
    try {
        transport.post(url, "urn:test#op", kBody, options);
        ADD_FAILURE() << "a 407 went through";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(std::string(e.what()), "Proxy Authentication Required (407) (proxy " + shown + ") - '" + url + "'");
        EXPECT_EQ(e.statusCode(), 407);
    }

    std::vector<HTTPChallenge> challenges;
    options.interactiveHandler = [&](const HTTPChallenge& c, HTTPTransportOptions& o) {
        challenges.push_back(c);
        o.proxyUserName = "pu";
        o.proxyPassword = "pp";
        o.userName = "server-user";
        o.password = "server-password";
        return InteractiveAnswer::Retry;
    };
    EXPECT_EQ(transport.post(url, "urn:test#op", kBody, options), "<through/>");
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(challenges[0].statusCode, 407);
    EXPECT_EQ(challenges[0].host, shown);
    EXPECT_EQ(challenges[0].realm, "gateway");
    const auto requests = proxy.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("Proxy-Authorization"), proxyAuth);
    for (const FakeRequest& r : requests) EXPECT_EQ(r.header("Authorization"), std::nullopt);
}

}  // namespace
