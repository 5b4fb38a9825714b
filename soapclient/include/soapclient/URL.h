#pragma once
// A user name or password written into a URL ("https://user:secret@host/"),
// whatever its scheme: found so that such a URL can be refused, and masked
// wherever a message shows the URL.

#include <string>
#include <string_view>

namespace vindral {

// True when url's authority (the part after "scheme:" and its slashes, after
// a leading "//", or from the start otherwise) holds user information before
// an "@".
bool hasCredentials(std::string_view url);

// url as a message may show it: the password of its user information
// replaced by "***" ("https://user:***@host/"), a password after an escaped
// ":" too ("u%3A***@"); the user name stays, as it tells the user which entry
// is wrong. Unchanged when url holds no password.
std::string maskedURL(std::string_view url);

}  // namespace vindral
