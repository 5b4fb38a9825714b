#pragma once
// Checks a host setting before it becomes part of a URL or a namespace, so
// that a path, a port or a user name typed into it cannot change where a
// request goes or what it carries.

#include <string>
#include <string_view>

namespace vindral {

// Why host is no host name, IPv4 address or IPv6 address (bracketed or not),
// as a short clause ("it holds a slash: give the host alone, without a
// path"); empty when it is one. An empty host is not judged here.
std::string hostNameProblem(std::string_view host);

// Throws SettingsError "Setting <key> in <source> is not a host name or
// address: <why>" when hostNameProblem(host) finds a fault.
void checkHostSetting(std::string_view key, std::string_view host, std::string_view source);

// Throws SettingsError "<what>: the setting <key> is missing in <source>"
// ("The setting <key> is missing in ..." without what; "the settings file"
// when source is empty).
[[noreturn]] void refuseMissingSetting(std::string_view key, std::string_view source, std::string_view what = {});

}  // namespace vindral
