/*
 * Splits URLs into their parts without copying, and builds and masks URLs on top of that.
 * splitURL() accepts loosely written input, such as a missing scheme or extra slashes, and reports
 * no errors. hasCredentials() and maskedURL() both rely on it, so they agree on where the user
 * information lies.
 */
#include "soapclient/URL.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vindral {

namespace {

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Where the password starts within the user information: after its first
// ":", or after a ":" written as "%3A", which a URL parser decodes into one.
std::optional<std::size_t> passwordStart(std::string_view user) {
    std::size_t best = std::string_view::npos;
    if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) best = colon + 1;
    // An encoded colon counts when it comes before the plain one. In "a%3Ab:c" the plain colon
    // gives 6, but the escape at 1 moves the start to 4, so "b:c" is masked.
    for (std::size_t i = 0; i + 2 < user.size() && i < best; ++i)
        if (user[i] == '%' && user[i + 1] == '3' && (user[i + 2] == 'A' || user[i + 2] == 'a')) {
            best = i + 3;
            break;
        }
    if (best == std::string_view::npos) return std::nullopt;
    return best;
}

}  // namespace

// The parts are views into url, which must outlive them.
URLSplit splitURL(std::string_view url) {
    URLSplit s;
    std::size_t i = 0;
    if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
        while (i < url.size() && isSchemeChar(url[i])) ++i;
        // The slash is required, so that "host:8080" is read as host and port and not as a scheme.
        if (i < url.size() && url[i] == ':' && i + 1 < url.size() && url[i + 1] == '/') {
            s.scheme = url.substr(0, i);
            ++i;
            while (i < url.size() && url[i] == '/') ++i;
            s.authorityStart = i;
            s.plainSlashes = i == s.scheme.size() + 3;
        }
    }
    if (s.scheme.empty()) s.authorityStart = url.starts_with("//") ? url.find_first_not_of('/') : 0;
    // A URL of slashes alone gives npos above; the clamp keeps the substr calls below from
    // throwing.
    s.authorityStart = std::min(s.authorityStart, url.size());

    const std::size_t end = std::min(url.find_first_of("/?#", s.authorityStart), url.size());
    std::string_view authority = url.substr(s.authorityStart, end - s.authorityStart);
    // The last "@" separates, so a password may hold one: "u:p@q@h" has the host "h".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        s.hasUserInfo = true;
        s.userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        // The brackets stay part of the host, which keeps the address's own colons from being
        // taken for a port. Without a closing bracket the whole rest is the host.
        s.host = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
        std::string_view after = authority.substr(s.host.size());
        if (after.starts_with(':'))
            s.port = after.substr(1);
        else
            s.hostTail = after;
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        s.host = authority.substr(0, colon);
        s.port = authority.substr(colon + 1);
    } else {
        s.host = authority;
    }
    const std::string_view rest = url.substr(end);
    // The query stays with the path and the fragment goes: "/a?b#c" gives "/a?b".
    s.path = rest.substr(0, rest.find('#'));
    return s;
}

std::string bracketedHost(std::string_view host) {
    // Appended piece by piece: GCC's -Wrestrict misreads an insert at the
    // front of a new string in optimised builds.
    std::string out;
    const bool v6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    if (v6) out += '[';
    out += host;
    if (v6) out += ']';
    return out;
}

// A port of 0 or less is left out. The path is appended as given, so it has to bring its own
// leading slash.
std::string serviceURL(std::string_view scheme, std::string_view host, int port, std::string_view path) {
    std::string url(scheme);
    url += "://";
    url += bracketedHost(host);
    if (port > 0) {
        url += ':';
        url += std::to_string(port);
    }
    url += path;
    return url;
}

bool hasCredentials(std::string_view url) { return splitURL(url).hasUserInfo; }

std::string maskedURL(std::string_view url) {
    std::string shown(url);
    const URLSplit s = splitURL(url);
    if (!s.hasUserInfo) return shown;
    if (const std::optional<std::size_t> password = passwordStart(s.userInfo)) {
        const std::size_t at = s.authorityStart + *password;
        shown.replace(at, s.userInfo.size() - *password, "***");
    }
    return shown;
}

}  // namespace vindral
