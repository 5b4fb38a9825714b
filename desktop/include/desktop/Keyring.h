#pragma once
// Where passwords are looked up before the settings file: the desktop
// keyring. An interface so tests can put a keyring of their own in its place.

#include "soapclient/ConnectionPool.h"

#include <memory>
#include <optional>
#include <string>

namespace vindral {

class Keyring {
public:
    virtual ~Keyring() = default;
    // The password stored for (program, key), or nullopt when there is none
    // or no keyring can be reached. Never waits indefinitely.
    virtual std::optional<std::string> lookup(const std::string& program, const std::string& key) = 0;
};

// The desktop keyring over the Secret Service (libsecret): items with the
// attributes program and key, as `secret-tool store ... program P key K`
// makes them. Without a D-Bus session bus it reports no entry at once,
// without trying to start one. libsecret is loaded at the first lookup that
// has a bus to ask; should it be missing, there is no entry either. A lookup
// waits in waitOn's wait when given, so that a click's wait hook runs
// meanwhile and may abandon it (its exception then leaves lookup).
std::shared_ptr<Keyring> secretServiceKeyring(std::shared_ptr<ConnectionPool> waitOn = nullptr);

// The schema name the entries are looked up under.
inline constexpr const char* kKeyringSchema = "org.vindral.Password";

}  // namespace vindral
