#include "soapclient/URL.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vindral {

namespace {

struct UserInfo {
    std::size_t start;  // first character of the user name
    std::size_t at;     // the "@" that ends it
};

// Where the authority starts: after "scheme:" and the slashes that follow
// it, however many a careless URL has ("http:/host", "http:///host"), or
// after the "//" of a URL without a scheme. A "scheme:" that no slash
// follows may be a user name ("user:secret@host"), so it counts only with
// its slashes; a single leading slash starts a path.
std::size_t authorityStart(std::string_view url) {
    std::size_t i = 0;
    if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
        while (i < url.size() &&
               (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
            ++i;
        if (i < url.size() && url[i] == ':' && i + 1 < url.size() && url[i + 1] == '/') {
            ++i;
            while (i < url.size() && url[i] == '/') ++i;
            return i;
        }
    }
    if (url.starts_with("//")) return url.find_first_not_of('/');
    return 0;
}

std::optional<UserInfo> userInfo(std::string_view url) {
    const std::size_t start = std::min(authorityStart(url), url.size());
    const std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
    // The last "@": a password may hold one unescaped, a host never does.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return UserInfo{start, start + at};
}

// Where the password starts within the user information: after its first
// ":", or after a ":" written as "%3A", which a URL parser decodes into one.
std::optional<std::size_t> passwordStart(std::string_view url, const UserInfo& info) {
    const std::string_view user = url.substr(info.start, info.at - info.start);
    std::size_t best = std::string_view::npos;
    if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) best = colon + 1;
    for (std::size_t i = 0; i + 2 < user.size() && i < best; ++i)
        if (user[i] == '%' && user[i + 1] == '3' && (user[i + 2] == 'A' || user[i + 2] == 'a')) {
            best = i + 3;
            break;
        }
    if (best == std::string_view::npos) return std::nullopt;
    return info.start + best;
}

}  // namespace

bool hasCredentials(std::string_view url) { return userInfo(url).has_value(); }

std::string maskedURL(std::string_view url) {
    std::string shown(url);
    const std::optional<UserInfo> info = userInfo(url);
    if (!info) return shown;
    if (const std::optional<std::size_t> password = passwordStart(url, *info))
        shown.replace(*password, info->at - *password, "***");
    return shown;
}

}  // namespace vindral
