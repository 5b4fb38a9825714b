/*
 * Runs a server program as a child process and exchanges single HTTP requests with it through
 * libcurl. A caller builds an environment, starts the process with its output going to a log,
 * polls until it is ready, and finally stops it. The process id ties these steps together: it is
 * positive only while a child is started and not yet reaped, and it also names the child's process
 * group. The HTTP exchange shares no state with the process, so it needs only a URL.
 */
#include "PeerProcess.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vindral {

std::string peerRandomHex(std::size_t digits) {
    static const char hex[] = "0123456789abcdef";
    std::random_device rd;
    // Each digit takes the low four bits of one draw, so a draw ending in 0xb gives "b".
    std::string s;
    for (std::size_t i = 0; i < digits; ++i) s += hex[rd() & 15u];
    return s;
}

std::string peerFileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PeerDir::PeerDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
    // mkdtemp replaces the XXXXXX inside tmpl itself, so path_ can be taken from it only after
    // this succeeds.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error(prefix + ": mkdtemp failed");
    path_ = tmpl;
}

PeerDir::~PeerDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> peerEnvironment(std::string_view settingsPrefix) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        // An empty settingsPrefix matches every variable and so yields an empty environment.
        if (v.starts_with(settingsPrefix) || v.starts_with("LD_PRELOAD=")) continue;
        env.emplace_back(v);
    }
    return env;
}

bool PeerProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& logPath) {
    stop();
    // posix_spawnp wants writable char pointers. These copies supply them and must not change once
    // the pointers are taken.
    std::vector<std::string> argStore = args, envStore = env;
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open of descriptor 1, so that stderr joins stdout in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets stop() signal
    // -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

// A deadline already past gives TimedOut without asking ready(). After TimedOut the process is
// still running and pid_ still set.
PeerProcess::Wait PeerProcess::waitUntilReady(const std::function<bool()>& ready,
                                              std::chrono::steady_clock::time_point deadline,
                                              std::chrono::milliseconds interval) {
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The pid is reaped and may be reused, so forgetting it keeps stop() from signalling a
            // stranger.
            pid_ = -1;
            return Wait::Exited;
        }
        if (ready()) return Wait::Ready;
        std::this_thread::sleep_for(interval);
    }
    return Wait::TimedOut;
}

void PeerProcess::stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    bool gone = false;
    // 100 polls 20 ms apart make the two seconds of grace; a child that ends sooner is reaped at
    // the next poll.
    for (int i = 0; i < 100 && !gone; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            gone = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // What the group still holds (processes serving connections) is reaped by init.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl may call this several times per response, hence the append. Returning any other count would
// abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

PeerResponse peerExchange(const char* who, const PeerRequest& request, bool* failed) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error(std::string(who) + ": curl_easy_init failed");
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    PeerResponse r;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
    // "*" matches every host, so proxy variables in the environment have no effect.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    if (request.body) {
        const std::string action = request.soapAction ? *request.soapAction : std::string();
        curl_slist* l = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
        l = curl_slist_append(l, ("SOAPAction: \"" + action + "\"").c_str());
        // A header name with no value removes curl's own Expect header, so a large body is not
        // held back for a "100 Continue".
        l = curl_slist_append(l, "Expect:");
        headers.reset(l);
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        // curl keeps only the pointer, so *request.body must outlive the transfer. The explicit
        // size lets a body contain zero bytes.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    // Only transport failures land here. An HTTP 500 is still CURLE_OK and is returned with its
    // status and body.
    if (const CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
        if (failed) {
            *failed = true;
            // The status is still 0 here, though body may hold what arrived before the failure.
            return r;
        }
        throw std::runtime_error(std::string(who) + ": " + request.url + ": " +
                                 (error[0] ? error : curl_easy_strerror(rc)));
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    // The string belongs to the curl handle, so it is copied before the handle goes; it is null
    // when the reply had no Content-Type.
    if (type) r.contentType = type;
    return r;
}

}  // namespace vindral
