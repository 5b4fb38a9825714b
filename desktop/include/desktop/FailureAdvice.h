#pragma once
// What to check after a failed call, in plain sentences under the error
// box's message: the setting to look at and the settings file, and what the
// transport saw (the name, the port, the proxy and where it came from, the
// server's certificate, the answer). Never a secret; every outside text in
// it is bounded and shown as plain text.

#include <exception>
#include <string>

namespace vindral {

// The settings that name one service's endpoint in a program's settings
// file, as "AddressServiceHost" and "AddressServicePort".
struct EndpointSettingNames {
    std::string host;
    std::string port;
};

// The advice for e, a failure that ended a click of a program whose
// settings file is settingsPath; "" when there is nothing to add (settings
// errors, for one, already say what to fix).
std::string failureAdvice(const std::exception& e, const EndpointSettingNames& names, const std::string& settingsPath);

}  // namespace vindral
