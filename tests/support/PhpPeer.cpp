/*
 * Runs PHP's built-in web server as a child process for the lifetime of one object and talks HTTP
 * to it through libcurl. Construction makes a private temp directory and credentials, picks a
 * port, spawns php with its settings in DEMO_ environment variables, and polls the WSDL URL until
 * it gets status 200. Requests then go through exchange(), which uses a fresh handle per call, so
 * no connection or cookie carries over. The child's pid and the directory are what stop()
 * releases, both after a failed start and on destruction.
 */
#include "PhpPeer.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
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
#include <vector>

extern char** environ;

namespace vindral {

#ifndef VINDRAL_PHP_EXECUTABLE
// Must expand to a string literal, because start() joins it to an error text at compile time. A
// bare "php" is looked up in PATH by posix_spawnp.
#define VINDRAL_PHP_EXECUTABLE "php"
#endif

namespace {

std::string randomHex(std::size_t digits) {
    static const char hex[] = "0123456789abcdef";
    std::random_device rd;
    std::string s;
    // The mask keeps the low four bits, so the index stays within 0 to 15: 173 & 15 is 13, which
    // gives 'd'.
    for (std::size_t i = 0; i < digits; ++i) s += hex[rd() & 15u];
    return s;
}

// A port that was free a moment ago; php may still lose a race for it, so
// the caller retries with another one.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("PhpPeer: socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port during bind; getsockname then tells which one
    // it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("PhpPeer: no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Curl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request on a fresh handle; post when body is given.
PhpPeer::Response exchange(const std::string& url, const std::string* soapAction, const std::string* body,
                           long timeoutMs, bool* failed = nullptr) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("PhpPeer: curl_easy_init failed");
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    PhpPeer::Response r;
    // Starts empty so that the error path can fall back to curl's general text when no detail was
    // written here.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Matches every host, so proxy variables in the test's environment cannot divert these
    // loopback requests.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    // The body also decides the method: setting POSTFIELDS makes it a POST, otherwise curl sends a
    // GET. A body needs a soapAction too, since that pointer is dereferenced here.
    if (body) {
        curl_slist* l = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
        l = curl_slist_append(l, ("SOAPAction: \"" + *soapAction + "\"").c_str());
        // A name without a value removes the header, so curl does not wait for a "100 Continue"
        // before sending a larger body.
        l = curl_slist_append(l, "Expect:");
        headers.reset(l);
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        // Curl keeps this pointer without copying, so body has to live until the transfer is done.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        // Only transport errors get here. A status such as 500 still yields CURLE_OK, so SOAP
        // faults reach the caller as ordinary responses. The flag is written only on failure; the
        // caller must initialise it to false.
        if (failed) {
            *failed = true;
            return r;
        }
        throw std::runtime_error("PhpPeer: " + url + ": " + (error[0] ? error : curl_easy_strerror(rc)));
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    // The string belongs to the handle and is null without a Content-Type header, so it is copied
    // before the handle goes.
    if (type) r.contentType = type;
    return r;
}

}  // namespace

PhpPeer::PhpPeer(PhpService service, PhpPeerOptions options) : service_(service), options_(std::move(options)) {
    char tmpl[] = "/tmp/phppeer.XXXXXX";
    if (const char* d = ::mkdtemp(tmpl))
        stateDir_ = d;
    else
        throw std::runtime_error("PhpPeer: mkdtemp failed");
    logPath_ = stateDir_ + "/server.log";
    wsdlPath_ = stateDir_ + (service_ == PhpService::Address ? "/address.wsdl" : "/verzaanvraag.wsdl");
    if (service_ == PhpService::Address) {
        user_ = "peer_" + randomHex(8);
    } else {
        user_ = "ZarnDealer";
    }
    password_ = randomHex(32);
    try {
        start();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the child and the directory
        // are released here.
        stop();
        throw;
    }
}

PhpPeer::~PhpPeer() { stop(); }

std::string PhpPeer::serviceNamespace() const {
    return service_ == PhpService::Address ? "http://" + options_.namespaceHost + "/soap/"
                                           : "urn:zarn:verzaanvraag:verzaanvraag";
}

void PhpPeer::start() {
    // One deadline covers all five attempts; a retry does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        // The URLs contain the port, so each attempt rebuilds them before spawn() passes endpoint_
        // to the child.
        if (service_ == PhpService::Address) {
            endpoint_ = base + "/address/soap.php";
            wsdlURL_ = base + "/address/soap?wsdl";
        } else {
            endpoint_ = base + "/wsa/wsa1";
            wsdlURL_ = base + "/wsa/wsa1?wsdl";
        }
        if (!spawn()) throw std::runtime_error("PhpPeer: cannot start " VINDRAL_PHP_EXECUTABLE);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is already reaped. Clearing the pid keeps stop() from signalling a
                // number that may be reused, and lets the check below the loop go on to the next
                // attempt.
                pid_ = -1;  // exited: most likely lost the port; try another
                break;
            }
            if (answers()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) break;  // running but silent until the deadline
    }
    // The log is read while the message is built, before the constructor's handler deletes the
    // directory.
    throw std::runtime_error("PhpPeer: the PHP service did not answer; its log:\n" + log());
}

bool PhpPeer::spawn() {
    const std::string root =
        std::string(VINDRAL_SOURCE_DIR) + "/demo/" + (service_ == PhpService::Address ? "address" : "application");
    const std::string router = root + "/router.php";
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {VINDRAL_PHP_EXECUTABLE,
                                     "-d",
                                     "soap.wsdl_cache_enabled=0",
                                     "-d",
                                     "display_errors=0",
                                     "-d",
                                     "log_errors=1",
                                     "-S",
                                     listen,
                                     "-t",
                                     root,
                                     router};

    // The child gets our environment plus the service's settings.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // Inherited DEMO_ variables are dropped, so the child sees only the settings added below.
        if (v.starts_with("DEMO_")) continue;
        env.emplace_back(v);
    }
    env.push_back("DEMO_STATE_DIR=" + stateDir_);
    env.push_back("DEMO_ENDPOINT=" + endpoint_);
    if (service_ == PhpService::Address) {
        env.push_back("DEMO_ADDRESS_USER=" + user_);
        env.push_back("DEMO_ADDRESS_PASSWORD=" + password_);
        env.push_back("DEMO_ADDRESS_SERVICE_HOST=" + options_.serviceHost);
        env.push_back("DEMO_ADDRESS_NAMESPACE_HOST=" + options_.namespaceHost);
    } else {
        env.push_back("DEMO_APPLICATION_SERVICE_ID=" + user_);
        env.push_back("DEMO_APPLICATION_PASSWORD=" + password_);
    }
    // ASan's preload settings are for our processes, not for php.
    std::erase_if(env, [](const std::string& v) { return v.starts_with("LD_PRELOAD="); });

    // These arrays point into args and env, which must not change until the spawn returns. Both
    // need a closing null.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Has to follow the opening of descriptor 1, so that stderr lands in the log as well. O_APPEND
    // keeps the output of earlier attempts.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

bool PhpPeer::answers() const {
    bool failed = false;
    Response r = exchange(wsdlURL_, nullptr, nullptr, 1000, &failed);
    return !failed && r.status == 200;
}

void PhpPeer::stop() noexcept {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        // Allows about two seconds (100 waits of 20 ms) for SIGTERM to work before SIGKILL and a
        // blocking wait. The waitpid calls also reap the child, so no zombie stays.
        for (int i = 0; i < 100 && !gone; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!stateDir_.empty()) {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which fits a noexcept
        // function.
        std::filesystem::remove_all(stateDir_, ec);
    }
}

PhpPeer::Response PhpPeer::post(const std::string& soapAction, const std::string& body) const {
    return exchange(endpoint_, &soapAction, &body, 30000);
}

PhpPeer::Response PhpPeer::get(const std::string& path) const {
    // The path follows the port number directly, so it must begin with a slash.
    return exchange("http://127.0.0.1:" + std::to_string(port_) + path, nullptr, nullptr, 30000);
}

std::string PhpPeer::log() const {
    std::ifstream in(logPath_);
    std::stringstream s;
    // Without a log file nothing is inserted and the result is an empty string.
    s << in.rdbuf();
    return s.str();
}

}  // namespace vindral
