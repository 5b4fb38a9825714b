// What choosing a click's proxy with the desktop's resolver costs, beside
// one plain call over a new loopback connection, which every click pays
// anyway. GNOME's settings come from GLib's keyfile back-end in a throwaway
// folder, read once per process, so each mode is a run of its own:
//
//   build-bench/bench/bench_proxy_lookup manual    GNOME's manual proxies
//   dbus-run-session -- build-bench/bench/bench_proxy_lookup auto
//                                                  a PAC script, run by GLib's
//                                                  helper on the session bus
//   build-bench/bench/bench_proxy_lookup libproxy  a desktop without GNOME's
//                                                  settings: GIO asks libproxy
//
// The first lookup, which loads the resolver, is timed once and printed.
#include "RatioReporter.h"
#include "desktop/DesktopProxies.h"
#include "soapclient/ConnectionPool.h"
#include "soapclient/HTTPTransport.h"
#include "soapclient/ProxyResolver.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vindral;

namespace {

namespace fs = std::filesystem;

const char* const kURL = "https://service.example/address/soap.php";

// The desktop's proxy settings for mode, in a folder that lives as long as
// the run; "libproxy": none of GNOME's, nor any other desktop's.
class DesktopSettings {
public:
    explicit DesktopSettings(const std::string& mode) {
        std::string pattern = (fs::temp_directory_path() / "bench-proxy-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder");
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY", "GIO_USE_PROXY_RESOLVER", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
            ::unsetenv(name);
        if (mode == "libproxy") {
            ::unsetenv("XDG_CURRENT_DESKTOP");
            ::unsetenv("GSETTINGS_BACKEND");
            return;
        }
        fs::create_directories(dir_ / "glib-2.0/settings");
        std::ofstream(dir_ / "proxy.pac")
            << "function FindProxyForURL(url, host) {\n"
               "  if (dnsDomainIs(host, \".example\")) return \"PROXY 10.0.0.1:3128; DIRECT\";\n"
               "  return \"DIRECT\";\n}\n";
        std::ofstream keyfile(dir_ / "glib-2.0/settings/keyfile");
        if (mode == "auto")
            keyfile << "[system/proxy]\nmode='auto'\nautoconfig-url='file://" << (dir_ / "proxy.pac").string() << "'\n";
        else
            keyfile << "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '127.0.0.0/8']\n\n"
                       "[system/proxy/https]\nhost='10.0.0.1'\nport=3128\n";
        keyfile.close();
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    ~DesktopSettings() { fs::remove_all(dir_); }

private:
    fs::path dir_;
};

std::shared_ptr<DesktopProxies>& proxies() {
    static std::shared_ptr<DesktopProxies> desktop = gioProxies();
    return desktop;
}

// One click's lookup, as the transport waits for it (no window: no hook).
ProxyRoutes clickRoutes() {
    static ConnectionPool pool;
    return lookUpRoutes(kURL, proxyLookupOf(proxies()), pool, std::chrono::seconds(30));
}

void BM_DesktopProxyChoice(benchmark::State& state) {
    for (auto _ : state) {
        const ProxyRoutes routes = clickRoutes();
        benchmark::DoNotOptimize(routes.curlProxy());
    }
}

// One plain call to a loopback server over a connection of its own, direct.
void BM_PlainCallNewConnection(benchmark::State& state) {
    httplib::Server server;
    server.Post("/soap", [](const httplib::Request&, httplib::Response& res) { res.set_content("<r/>", "text/xml"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/soap";
    HTTPTransportOptions options;
    options.proxyLookup = immediateLookup([](const std::string&) { return std::vector<std::string>{"direct://"}; });
    for (auto _ : state) {
        HTTPTransport transport;
        benchmark::DoNotOptimize(transport.post(url, "urn:bench#op", "<x/>", options));
    }
    server.stop();
    thread.join();
}

BENCHMARK(BM_DesktopProxyChoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCallNewConnection)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 && argv[1][0] != '-' ? argv[1] : "manual";
    if (mode != "manual" && mode != "auto" && mode != "libproxy") {
        std::fprintf(stderr, "usage: %s [manual|auto|libproxy] [benchmark options]\n", argv[0]);
        return 2;
    }
    DesktopSettings settings(mode);
    // What the settings give, once, so a run that measured "direct" shows
    // it; this first lookup loads the resolver.
    const auto started = std::chrono::steady_clock::now();
    const ProxyRoutes routes = clickRoutes();
    const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - started;
    std::printf("%s settings: %s -> %s; first lookup (loading the resolver) %.2f ms\n", mode.c_str(), kURL,
                routes.shownProxy().empty() ? "direct" : routes.shownProxy().c_str(), first.count());
    if (argc > 1 && argv[1][0] != '-') {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("desktop proxy choice (" + mode + ") / one plain call on a new connection",
                           "BM_DesktopProxyChoice", "BM_PlainCallNewConnection");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
