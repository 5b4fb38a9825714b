#pragma once
// A keyring whose entries a test sets, keyed "<program>/<key>"; it remembers
// what it was asked, so a test can tell that the keyring was consulted.

#include "desktop/Keyring.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vindral {

class FakeKeyring : public Keyring {
public:
    std::optional<std::string> lookup(const std::string& program, const std::string& key) override {
        asked.emplace_back(program, key);
        const auto it = entries.find(program + "/" + key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> entries;
    std::vector<std::pair<std::string, std::string>> asked;
};

}  // namespace vindral
