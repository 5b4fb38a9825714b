#pragma once
// The desktop's proxy resolver as a test wants it: the same answer for every
// URL, at once.

#include "desktop/DesktopProxies.h"

#include <string>
#include <utility>
#include <vector>

namespace vindral {

class FixedProxies final : public DesktopProxies {
public:
    explicit FixedProxies(std::vector<std::string> answer) : answer_(std::move(answer)) {}
    void prepare() override {}
    std::unique_ptr<ProxyQuery> lookup(const std::string& url) override {
        return immediateLookup([this](const std::string&) { return answer_; })(url);
    }

private:
    std::vector<std::string> answer_;
};

}  // namespace vindral
