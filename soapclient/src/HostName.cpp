/*
 * Checks host settings and words the errors for bad or missing ones. hostNameProblem returns the
 * reason a host is unusable, or an empty string when it finds none; checkHostSetting turns a
 * reason into a SettingsError naming the setting and, if given, its source. It checks form only
 * and looks up no name.
 */
#include "soapclient/HostName.h"

#include "soapclient/Exceptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace vindral {

namespace {

// Accepts the address with or without square brackets, so both ::1 and [::1] pass.
bool isIPv6(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

// Likely mistakes are tested first, so the user reads advice that fits; the character loop at the
// end would refuse them too, but only by naming the character. An empty host gives no problem
// here.
std::string hostNameProblem(std::string_view host) {
    if (host.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
    if (host.find_first_of(" \t\f\v") != std::string_view::npos) return "it holds white space";
    if (host.find('@') != std::string_view::npos)
        return "it holds a user name (user@host): the login belongs in its own settings, not in the host";
    if (host.find('/') != std::string_view::npos || host.find('\\') != std::string_view::npos)
        return "it holds a slash: give the host alone, without a scheme or a path";
    if (host.find_first_of("?#") != std::string_view::npos) return "it holds a query: give the host alone";
    if (host.find(',') != std::string_view::npos) return "it holds a comma: give one host only";
    if (host.find(':') != std::string_view::npos) {
        if (isIPv6(host)) return {};
        const auto colon = host.rfind(':');
        // One colon followed by digits reads as a port: "server:8080" gets that advice, while
        // "a:b:80" has an earlier colon and gets the general message.
        if (allDigits(host.substr(colon + 1)) && host.substr(0, colon).find(':') == std::string_view::npos)
            return "it holds a port: give the port in its own setting";
        return "it holds a colon but is no IPv6 address";
    }
    for (char c : host) {
        if (!hostCharacter(c)) {
            // The cast matters where char is signed: a byte of 0x80 or above would be negative and
            // miss the comparison.
            if (static_cast<unsigned char>(c) >= 0x80)
                return "it holds a character outside ASCII: give the host's ASCII (xn--) form";
            return std::string("it holds the character '") + c + "', which no host name has";
        }
    }
    return {};
}

void checkHostSetting(std::string_view key, std::string_view host, std::string_view source) {
    const std::string why = hostNameProblem(host);
    if (why.empty()) return;
    std::string message = "Setting " + std::string(key);
    if (!source.empty()) message += " in " + std::string(source);
    throw SettingsError(message + " is not a host name or address: " + why);
}

// Does not test anything itself and always throws, so call it only once the setting is known to be
// missing.
void refuseMissingSetting(std::string_view key, std::string_view source, std::string_view what) {
    std::string message = what.empty() ? std::string("The setting ") : std::string(what) + ": the setting ";
    message += key;
    message += " is missing in ";
    message += source.empty() ? std::string_view("the settings file") : source;
    throw SettingsError(message);
}

}  // namespace vindral
