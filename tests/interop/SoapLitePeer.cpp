#include "SoapLitePeer.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vindral {

namespace {

std::string randomHex(std::size_t digits) {
    static const char hex[] = "0123456789abcdef";
    std::random_device rd;
    std::string s;
    for (std::size_t i = 0; i < digits; ++i) s += hex[rd() & 15u];
    return s;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

SoapLitePeer::SoapLitePeer(SoapLiteService service, std::chrono::milliseconds startTimeout) : service_(service) {
    char tmpl[] = "/tmp/soaplitepeer.XXXXXX";
    if (const char* d = ::mkdtemp(tmpl))
        stateDir_ = d;
    else
        throw std::runtime_error("SoapLitePeer: mkdtemp failed");
    logPath_ = stateDir_ + "/server.log";
    portPath_ = stateDir_ + "/port";
    user_ = service_ == SoapLiteService::Address ? "peer_" + randomHex(8) : "ZarnDealer";
    password_ = randomHex(32);
    try {
        start(startTimeout);
    } catch (...) {
        stop();
        throw;
    }
}

SoapLitePeer::~SoapLitePeer() { stop(); }

std::string SoapLitePeer::serviceNamespace() const {
    return service_ == SoapLiteService::Address ? "http://" + host_ + "/soap/" : "urn:zarn:verzaanvraag:verzaanvraag";
}

void SoapLitePeer::start(std::chrono::milliseconds timeout) {
    std::vector<std::string> args = {VINDRAL_PERL_EXECUTABLE,
                                     std::string(VINDRAL_SOURCE_DIR) + "/tests/interop/soaplite-peer.pl",
                                     service_ == SoapLiteService::Address ? "address" : "application",
                                     std::string(VINDRAL_SOURCE_DIR) + "/demo",
                                     VINDRAL_PHP_EXECUTABLE,
                                     portPath_};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        // ASan's preload settings are for our processes, not for perl.
        if (v.starts_with("PEER_") || v.starts_with("LD_PRELOAD=")) continue;
        env.emplace_back(v);
    }
    env.push_back("PEER_USER=" + user_);
    env.push_back("PEER_PASSWORD=" + password_);
    env.push_back("PEER_SERVICE_HOST=" + host_);
    env.push_back("PEER_NAMESPACE=" + serviceNamespace());
    env.push_back("PEER_STATE_DIR=" + stateDir_);

    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A group of its own: stopping it stops the processes that serve connections too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("SoapLitePeer: cannot start " VINDRAL_PERL_EXECUTABLE);
    pid_ = pid;

    // The server writes its port once it listens.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (const std::string port = fileText(portPath_); !port.empty() && port.back() == '\n') {
            const std::string base = "http://" + host_ + ":" + port.substr(0, port.size() - 1);
            endpoint_ = base + (service_ == SoapLiteService::Address ? "/address/soap.php" : "/wsa/wsa1");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("SoapLitePeer: the SOAP::Lite service did not start; its log:\n" + log());
}

void SoapLitePeer::stop() noexcept {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        bool gone = false;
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
        // The per-connection processes are reaped by init; they are gone with the group.
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
    }
    if (!stateDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(stateDir_, ec);
    }
}

SoapLitePeer::Response SoapLitePeer::post(const std::string& soapAction, const std::string& body) const {
    struct CurlDeleter {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("SoapLitePeer: curl_easy_init failed");
    curl_slist* l = curl_slist_append(nullptr, "Content-Type: text/xml");
    l = curl_slist_append(l, ("SOAPAction: \"" + soapAction + "\"").c_str());
    l = curl_slist_append(l, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(l);
    Response r;
    curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    if (const CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK)
        throw std::runtime_error("SoapLitePeer: " + endpoint_ + ": " + curl_easy_strerror(rc));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

int SoapLitePeer::connections() const {
    std::istringstream lines(log());
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.starts_with("connection ") ? 1 : 0;
    return n;
}

std::string SoapLitePeer::log() const { return fileText(logPath_); }

}  // namespace vindral
