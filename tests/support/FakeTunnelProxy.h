#pragma once
// An HTTP proxy for tests that opens CONNECT tunnels and passes plain
// requests on, and only for the right Proxy-Authorization (empty: none
// wanted): anything else is answered "407" with a Basic challenge in the
// given realm. Listens on loopback (ephemeral port) on its own thread and
// reaches only loopback addresses. A plain request's connection ends with
// its response.
//
//   FakeTunnelProxy proxy("Basic dTpw", "gateway");
//   setenv("https_proxy", proxy.url().c_str(), 1);

#include <memory>
#include <string>
#include <vector>

namespace vindral {

class FakeTunnelProxy {
public:
    // Throws std::runtime_error when it cannot listen.
    FakeTunnelProxy(std::string requiredAuthorization, std::string realm);
    ~FakeTunnelProxy();
    FakeTunnelProxy(const FakeTunnelProxy&) = delete;
    FakeTunnelProxy& operator=(const FakeTunnelProxy&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;
    // The request heads received, in order (request line and header lines).
    std::vector<std::string> requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace vindral
