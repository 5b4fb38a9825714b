#pragma once
// What the test peers (PHP's server, Perl's SOAP::Lite) have in common: a
// private temp dir, a server process on loopback in a process group of its
// own with its output in a log, waiting until it is ready, stopping the
// whole group, and plain HTTP requests to it that bypass our client.

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vindral {

std::string peerRandomHex(std::size_t digits);
// The file's content, empty when it cannot be read (not written yet).
std::string peerFileText(const std::string& path);

// A directory of its own, "/tmp/<prefix>.XXXXXX", removed with what it holds.
class PeerDir {
public:
    // Throws std::runtime_error when it cannot be made.
    explicit PeerDir(const std::string& prefix);
    ~PeerDir();
    PeerDir(const PeerDir&) = delete;
    PeerDir& operator=(const PeerDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Our environment for a peer that takes its settings from variables named
// settingsPrefix...: ours of that name are left out, and so is LD_PRELOAD
// (ASan's preload settings are for our processes, not for the peer's).
std::vector<std::string> peerEnvironment(std::string_view settingsPrefix);

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts args[0] (looked up on PATH) with env, stdin from /dev/null and
    // stdout and stderr appended to logPath, in a process group of its own:
    // stopping it stops the processes it starts for connections too. A
    // process started before is stopped first. False when it cannot start.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logPath);

    enum class Wait { Ready, Exited, TimedOut };
    // Asks ready() every interval until it holds, the process ends (it is
    // then reaped) or the deadline passes.
    Wait waitUntilReady(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds interval);

    // SIGTERM to the group, SIGKILL when it has not ended in two seconds;
    // safe to call twice.
    void stop() noexcept;

private:
    pid_t pid_ = -1;
};

struct PeerResponse {
    long status = 0;
    std::string contentType;
    std::string body;
};

struct PeerRequest {
    std::string url;
    // A SOAP 1.1 POST of *body with this action (sent quoted) when body is
    // set, a GET otherwise.
    const std::string* soapAction = nullptr;
    const std::string* body = nullptr;
    long timeoutMs = 30000;
};

// One request on a connection of its own, past any proxy. Throws
// std::runtime_error ("<who>: <url>: <why>") when no answer comes, or sets
// *failed instead when failed is given.
PeerResponse peerExchange(const char* who, const PeerRequest& request, bool* failed = nullptr);

}  // namespace vindral
