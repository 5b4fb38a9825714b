#include "soapclient/URLCredentials.h"

#include <optional>

namespace vindral {

namespace {

struct UserInfo {
    std::size_t start;  // first character of the user name
    std::size_t at;     // the "@" that ends it
};

std::optional<UserInfo> userInfo(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
    // The last "@": a password may hold one unescaped, a host never does.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return UserInfo{start, start + at};
}

}  // namespace

bool hasCredentials(std::string_view url) { return userInfo(url).has_value(); }

std::string maskedURL(std::string_view url) {
    std::string shown(url);
    const std::optional<UserInfo> info = userInfo(url);
    if (!info) return shown;
    const std::size_t colon = url.find(':', info->start);
    if (colon < info->at) shown.replace(colon + 1, info->at - colon - 1, "***");
    return shown;
}

}  // namespace vindral
