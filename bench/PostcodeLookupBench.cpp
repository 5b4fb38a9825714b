// A click of Vindral's postcode search as the program makes it: the window
// itself (not shown), its button, a context built as on the desktop and a
// settings file read afresh at each click, against a local TLS server. No
// proxy variable is set, as for a program started from a menu, so every
// request asks the desktop's resolver. A first click has nothing from an
// earlier one (a fresh context: no connection, nothing registered); a later
// one finds what the click before left.
//
// The baselines are libcurl alone posting the three requests the window
// sent, prepared once, on one new connection per click or on one kept open;
// libcurl is loaded as the transport loads it, with dlopen at first use. So
// each ratio says what the window, the settings, the contract and the SOAP
// layer add to the network exchange. Runs that alternate a click with its
// baseline in one loop keep a busy machine's noise out of those ratios.
//
// Then a process's very first click, each sample a process of its own,
// against libcurl's first click in one: what a program loads at first use
// (libcurl, the desktop's resolver) is in those.
//
// Last, the same clicks through a relay that delays each direction, as a
// slow link does, counted in round trips per click: how many until the
// answer is known and how many until the click ends.
//
//   cmake --preset bench -G Ninja && cmake --build --preset bench --target bench_postcode_lookup
//   build-bench/bench/bench_postcode_lookup

#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "postcode/MainUnit.h"
#include "soapclient/DynamicLibrary.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace vindral;

namespace {

namespace fs = std::filesystem;

std::string envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"http://127.0.0.1/soap/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// What a service answers to the three calls of a lookup.
const std::map<std::string, std::string>& answers() {
    static const std::map<std::string, std::string> a = {
        {"login", envelope("<ns1:loginResponse><return xsi:type=\"xsd:string\">0f3c9a7e5b1d4c2a8e6f0b9d7c5a3e1f"
                           "</return></ns1:loginResponse>")},
        {"addressReeksPostcodeSearch",
         envelope(
             "<ns1:addressReeksPostcodeSearchResponse><out xsi:type=\"ns1:PCReeks\">"
             "<reeksid xsi:type=\"xsd:int\">20018</reeksid><huisnr_van xsi:type=\"xsd:int\">2</huisnr_van>"
             "<huisnr_tm xsi:type=\"xsd:int\">40</huisnr_tm><wijkcode xsi:type=\"xsd:string\">1234</wijkcode>"
             "<lettercombinatie xsi:type=\"xsd:string\">AB</lettercombinatie>"
             "<reeksindicatie xsi:type=\"xsd:string\">0</reeksindicatie><straatid xsi:type=\"xsd:int\">5004</straatid>"
             "<straatnaam xsi:type=\"xsd:string\">Dorpsstraat</straatnaam>"
             "<straatnaam_nen xsi:type=\"xsd:string\">Dorpsstraat</straatnaam_nen>"
             "<straatnaam_ptt xsi:type=\"xsd:string\">DORPSSTR</straatnaam_ptt>"
             "<straatnaam_extract xsi:type=\"xsd:string\">DORPSSTRAAT</straatnaam_extract>"
             "<plaatsid xsi:type=\"xsd:int\">1003</plaatsid><plaatsnaam xsi:type=\"xsd:string\">Wilgendam</plaatsnaam>"
             "<plaatsnaam_ptt xsi:type=\"xsd:string\">WILGENDAM</plaatsnaam_ptt>"
             "<plaatsnaam_extract xsi:type=\"xsd:string\">WILGENDAM</plaatsnaam_extract>"
             "<gemeenteid xsi:type=\"xsd:int\">102</gemeenteid>"
             "<gemeentenaam xsi:type=\"xsd:string\">Wilgendam</gemeentenaam>"
             "<gemeentecode xsi:type=\"xsd:int\">1702</gemeentecode><cebucocode xsi:type=\"xsd:int\">123</cebucocode>"
             "<provinciecode xsi:type=\"xsd:string\">VL</provinciecode>"
             "<provincienaam xsi:type=\"xsd:string\">Veldland</provincienaam>"
             "</out></ns1:addressReeksPostcodeSearchResponse>")},
        {"logout", envelope("<ns1:logoutResponse/>")},
    };
    return a;
}

// A throwaway self-signed certificate for 127.0.0.1 in a private directory,
// removed at exit.
class Certificate {
public:
    Certificate() {
        char pattern[] = "/tmp/lookupbench.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
        dir_ = pattern;
        cert_ = dir_ + "/cert.pem";
        key_ = dir_ + "/key.pem";
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key_ + "' -out '" + cert_ + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    }
    ~Certificate() { fs::remove_all(dir_); }
    const std::string& dir() const { return dir_; }
    const std::string& cert() const { return cert_; }
    const std::string& key() const { return key_; }

private:
    std::string dir_, cert_, key_;
};

// The service: answers by SOAP action, and keeps the request bodies it was
// sent so the baseline can post exactly the same bytes, and when it last
// answered each operation.
class Service {
public:
    explicit Service(const Certificate& certificate) : server_(certificate.cert().c_str(), certificate.key().c_str()) {
        server_.Post("/address/soap.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::string action = req.get_header_value("SOAPAction");
            if (action.size() >= 2) action = action.substr(1, action.size() - 2);
            const std::string op = action.substr(action.rfind('/') + 1);
            {
                std::lock_guard lock(mutex_);
                requests_[op] = req.body;
                answered_[op] = std::chrono::steady_clock::now();
            }
            const auto answer = answers().find(op);
            if (answer == answers().end()) {
                res.status = 500;
                return;
            }
            res.set_content(answer->second, "text/xml; charset=utf-8");
        });
        // Without TCP_NODELAY (inherited by the accepted sockets) the server's
        // separate writes of head and body meet the client's delayed ACK, and
        // every exchange would measure that 40 ms wait instead of the client.
        server_.set_socket_options([](socket_t sock) {
            int on = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
        // httplib closes a connection after five requests by default, which
        // would make every other later click connect anew.
        server_.set_keep_alive_max_count(100000);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        // Bound means listening: connections queue until the loop accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Service() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::string request(const std::string& op) const {
        std::lock_guard lock(mutex_);
        return requests_.at(op);
    }
    std::chrono::steady_clock::time_point answered(const std::string& op) const {
        std::lock_guard lock(mutex_);
        return answered_.at(op);
    }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> requests_;
    std::map<std::string, std::chrono::steady_clock::time_point> answered_;
};

// Vindral's window over a context built as on the desktop and a settings
// file. The window is not shown: painting costs what the display makes it
// cost, and the offscreen one would outweigh the rest; a hidden window's
// click does everything else a shown one does.
class Vindral {
public:
    explicit Vindral(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {
        forgetClicks();
        window_.ePostcd->setText("1234AB");
        window_.eHuisnr->setText("12");
    }

    // One press of the button; false unless the street came back and no
    // error box appeared.
    bool click() {
        boxes_.clear();
        window_.Button1->click();
        if (boxes_.empty() && window_.rStraat->text() == "Dorpsstraat") return true;
        error_ = boxes_.empty() ? std::string("wrong answer") : boxes_.back();
        return false;
    }

    // The program as it starts: nothing kept from an earlier click.
    void forgetClicks() {
        ProgramContext fresh = desktopContext("Vindral", "VINDRAL_BENCH_CONFIG");
        fresh.settingsPath = settingsPath_;
        // The password is in the file; a keyring would be asked over D-Bus.
        fresh.keyring = nullptr;
        fresh.errorBox = [this](const ErrorBox& box) { boxes_.push_back(box.text.toStdString()); };
        context_ = std::move(fresh);
    }

    // Why the last click that failed did.
    const char* lastError() const { return error_.c_str(); }
    TForm1& window() { return window_; }
    ProgramContext& context() { return context_; }

private:
    std::string settingsPath_;
    std::vector<std::string> boxes_;
    std::string error_;
    ProgramContext context_;
    TForm1 window_{context_};
};

const char* const kOps[] = {"login", "addressReeksPostcodeSearch", "logout"};

// The service, its settings file and Vindral's window over them.
class Program {
public:
    Program() {
        writeSettings(service_.port());
        // Also records the requests the baseline sends.
        if (!vindral_.click()) throw std::runtime_error(std::string("the first click failed: ") + lastError());
    }

    bool click() { return vindral_.click(); }
    void forgetClicks() { vindral_.forgetClicks(); }
    const char* lastError() const { return vindral_.lastError(); }

    // Points the settings at port (the service's or a relay's).
    void writeSettings(int port) const {
        std::ofstream(settingsPath(), std::ios::trunc)
            << "AddressServiceHost=127.0.0.1\nAddressNamespaceHost=127.0.0.1\nAddressServicePort=" << port
            << "\nAddressServiceUser=bench_0a1b2c3d\nAddressServicePassword=0123456789abcdef0123456789abcdef"
               "\nCACertificates="
            << certificate_.cert() << "\n";
        ::chmod(settingsPath().c_str(), 0600);
    }

    std::string settingsPath() const { return certificate_.dir() + "/Vindral.conf"; }
    // The bodies of the three requests a click sent, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> bodies;
        for (const char* op : kOps) bodies.push_back(service_.request(op));
        return bodies;
    }
    const Certificate& certificate() const { return certificate_; }
    const Service& service() const { return service_; }

private:
    Certificate certificate_;
    Service service_{certificate_};
    Vindral vindral_{settingsPath()};
};

// Made at the first benchmark that needs it; main ends it before Qt ends.
std::unique_ptr<Program>& programSlot() {
    static std::unique_ptr<Program> p;
    return p;
}

Program& program() {
    if (!programSlot()) programSlot() = std::make_unique<Program>();
    return *programSlot();
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl's functions that the baseline calls, opened with dlopen through
// the loader the transport's own table uses, from the same library.
struct CurlAlone {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

const CurlAlone& curlAlone() {
    static const CurlAlone c = [] {
        CurlAlone t;
        LibraryLoader library("libcurl.so.4");
        library.bind(t.globalInit, "curl_global_init");
        library.bind(t.easyInit, "curl_easy_init");
        library.bind(t.easySetopt, "curl_easy_setopt");
        library.bind(t.easyPerform, "curl_easy_perform");
        library.bind(t.easyCleanup, "curl_easy_cleanup");
        library.bind(t.slistAppend, "curl_slist_append");
        library.bind(t.slistFreeAll, "curl_slist_free_all");
        if (t.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot be initialised");
        return t;
    }();
    return c;
}

// The baseline: the three requests the window sent, prepared once, posted by
// libcurl alone on one new connection per click, as a first click makes, or
// (kept) on one handle whose connection stays open from click to click.
class CurlBaseline {
public:
    CurlBaseline(int port, std::string caFile, const std::vector<std::string>& bodies, bool kept)
        : curl_(curlAlone()),
          kept_(kept ? curl_.easyInit() : nullptr),
          url_("https://127.0.0.1:" + std::to_string(port) + "/address/soap.php"),
          caFile_(std::move(caFile)) {
        for (std::size_t i = 0; i < 3; ++i) {
            calls_[i].body = bodies.at(i);
            const std::string action = std::string("SOAPAction: \"http://127.0.0.1/address/soap.php/") + kOps[i] + "\"";
            for (const char* h : {action.c_str(), "Content-Type: text/xml", "Expect:", "Accept:"})
                calls_[i].headers = curl_.slistAppend(calls_[i].headers, h);
        }
    }
    explicit CurlBaseline(const Program& p, bool kept = false)
        : CurlBaseline(p.service().port(), p.certificate().cert(), p.requests(), kept) {}
    ~CurlBaseline() {
        for (Call& c : calls_) curl_.slistFreeAll(c.headers);
        if (kept_) curl_.easyCleanup(kept_);
    }
    CurlBaseline(const CurlBaseline&) = delete;
    CurlBaseline& operator=(const CurlBaseline&) = delete;

    // False when an exchange failed.
    bool click() const {
        CURL* handle = kept_ ? kept_ : curl_.easyInit();
        curl_.easySetopt(handle, CURLOPT_URL, url_.c_str());
        curl_.easySetopt(handle, CURLOPT_CAINFO, caFile_.c_str());
        curl_.easySetopt(handle, CURLOPT_WRITEFUNCTION, collect);
        curl_.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
        bool ok = true;
        for (const Call& c : calls_) {
            std::string response;
            curl_.easySetopt(handle, CURLOPT_WRITEDATA, &response);
            curl_.easySetopt(handle, CURLOPT_HTTPHEADER, c.headers);
            curl_.easySetopt(handle, CURLOPT_POSTFIELDS, c.body.data());
            curl_.easySetopt(handle, CURLOPT_POSTFIELDSIZE, long(c.body.size()));
            ok = curl_.easyPerform(handle) == CURLE_OK && ok;
            benchmark::DoNotOptimize(response);
        }
        if (!kept_) curl_.easyCleanup(handle);
        return ok;
    }

private:
    struct Call {
        std::string body;
        curl_slist* headers = nullptr;
    };
    const CurlAlone& curl_;
    CURL* kept_;
    std::string url_, caFile_;
    Call calls_[3];
};

void BM_CurlFirstClick(benchmark::State& state) {
    const CurlBaseline baseline(program());
    for (auto _ : state)
        if (!baseline.click()) state.SkipWithError("curl failed");
}
BENCHMARK(BM_CurlFirstClick)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

void BM_FirstClick(benchmark::State& state) {
    Program& p = program();
    for (auto _ : state) {
        state.PauseTiming();
        p.forgetClicks();
        state.ResumeTiming();
        if (!p.click()) state.SkipWithError(p.lastError());
    }
}
BENCHMARK(BM_FirstClick)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

void BM_CurlLaterClick(benchmark::State& state) {
    const CurlBaseline baseline(program(), true);
    if (!baseline.click()) state.SkipWithError("curl failed");
    for (auto _ : state)
        if (!baseline.click()) state.SkipWithError("curl failed");
}
BENCHMARK(BM_CurlLaterClick)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

void BM_LaterClick(benchmark::State& state) {
    Program& p = program();
    if (!p.click()) state.SkipWithError(p.lastError());
    for (auto _ : state)
        if (!p.click()) state.SkipWithError(p.lastError());
}
BENCHMARK(BM_LaterClick)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

// A click and its baseline, alternately, in one loop: whatever else the
// machine does falls on both alike. Reports the ratio of the summed
// wall-clock times as "ratio". first: each click on a fresh context, each
// baseline on a new connection; else both on kept connections.
void alternating(benchmark::State& state, bool first) {
    Program& p = program();
    const CurlBaseline baseline(p, !first);
    if (!first && !(baseline.click() && p.click())) state.SkipWithError("the warm-up failed");
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        if (first) p.forgetClicks();
        const auto t0 = Clock::now();
        if (!baseline.click()) state.SkipWithError("curl failed");
        const auto t1 = Clock::now();
        if (!p.click()) state.SkipWithError(p.lastError());
        const auto t2 = Clock::now();
        theirs += t1 - t0;
        ours += t2 - t1;
    }
    if (theirs.count() > 0) state.counters["ratio"] = double(ours.count()) / double(theirs.count());
}
void BM_FirstClickAlternating(benchmark::State& state) { alternating(state, true); }
void BM_LaterClickAlternating(benchmark::State& state) { alternating(state, false); }
BENCHMARK(BM_FirstClickAlternating)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_LaterClickAlternating)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

// A TCP relay on loopback that holds every chunk for a fixed time in each
// direction, as a link with that one-way delay would; a new connection's
// first bytes wait one round trip more, as its TCP handshake would have.
class DelayRelay {
public:
    DelayRelay(int upstreamPort, std::chrono::milliseconds oneWay) : upstream_(upstreamPort), delay_(oneWay) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("relay cannot listen");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~DelayRelay() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (std::thread& t : pipes_) t.join();
    }
    int port() const { return port_; }
    std::chrono::milliseconds roundTrip() const { return 2 * delay_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    void acceptLoop() {
        while (!stopping_) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            pipes_.emplace_back([this, client] { relay(client, Clock::now()); });
        }
    }

    // Both directions of one connection, each chunk sent when it is due.
    void relay(int client, Clock::time_point accepted) {
        const int server = connectTo(upstream_);
        int fds[2] = {client, server};
        std::deque<Chunk> pending[2];  // toward fds[i]
        bool open[2] = {server >= 0, server >= 0};
        char buf[16384];
        while (!stopping_ && (open[0] || open[1] || !pending[0].empty() || !pending[1].empty())) {
            for (int to = 0; to < 2; ++to)
                while (!pending[to].empty() && pending[to].front().due <= Clock::now()) {
                    const std::string& b = pending[to].front().bytes;
                    if (::send(fds[to], b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size()))
                        open[0] = open[1] = false;
                    pending[to].pop_front();
                }
            if (!open[0] && !open[1] && pending[0].empty() && pending[1].empty()) break;
            int wait = 50;
            for (auto& p : pending)
                if (!p.empty())
                    wait = std::min<int>(
                        wait, int(std::chrono::duration_cast<std::chrono::milliseconds>(p.front().due - Clock::now())
                                      .count()) +
                                  1);
            pollfd pfds[2] = {{client, short(open[0] ? POLLIN : 0), 0}, {server, short(open[1] ? POLLIN : 0), 0}};
            ::poll(pfds, 2, std::max(wait, 0));
            for (int from = 0; from < 2; ++from) {
                if (!(pfds[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = ::recv(fds[from], buf, sizeof buf, 0);
                if (got <= 0) {
                    open[from] = false;
                    continue;
                }
                Clock::time_point due = Clock::now() + delay_;
                // The client's first bytes wait for the handshake's round trip.
                if (from == 0) due = std::max(due, accepted + 2 * delay_ + delay_);
                pending[1 - from].push_back({due, std::string(buf, std::size_t(got))});
            }
            // One side gone and nothing left for the other: the link closes.
            if ((!open[0] && pending[1].empty()) || (!open[1] && pending[0].empty())) {
                if (pending[0].empty() && pending[1].empty()) break;
            }
        }
        ::close(client);
        if (server >= 0) ::close(server);
    }

    int upstream_;
    std::chrono::milliseconds delay_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
};

// Round trips per click over the relay: a first click, then later ones. The
// answer is known one way after the service sent it.
void printRoundTrips() {
    Program& p = program();
    const DelayRelay relay(p.service().port(), std::chrono::milliseconds(25));
    const double rtt = std::chrono::duration<double>(relay.roundTrip()).count();
    p.writeSettings(relay.port());
    auto click = [&](double& answer, double& done) {
        const auto start = std::chrono::steady_clock::now();
        if (!p.click()) throw std::runtime_error(p.lastError());
        const auto end = std::chrono::steady_clock::now();
        const auto answered = p.service().answered("addressReeksPostcodeSearch") + relay.roundTrip() / 2;
        answer = std::chrono::duration<double>(answered - start).count() / rtt;
        done = std::chrono::duration<double>(end - start).count() / rtt;
    };
    p.forgetClicks();
    double firstAnswer = 0, firstDone = 0;
    click(firstAnswer, firstDone);
    double laterAnswer = 0, laterDone = 0;
    constexpr int kLater = 4;
    for (int i = 0; i < kLater; ++i) {
        double a = 0, d = 0;
        click(a, d);
        laterAnswer += a / kLater;
        laterDone += d / kLater;
    }
    std::printf(
        "round trips per click over a %.0f ms round-trip link: first click %.1f (answer after %.1f), "
        "later clicks %.1f (answer after %.1f); goal for later clicks: 3 (answer after 2)\n",
        rtt * 1000, firstDone, firstAnswer, laterDone, laterAnswer);
    p.forgetClicks();
    p.writeSettings(p.service().port());
}

// ---- a program's very first click ----------------------------------------------
// The first clicks above follow others in the same process, so what a
// process loads at its first use (libcurl, the desktop's resolver and its
// modules) is there already. Here each sample is a process of its own, this
// program again, that makes one click and prints its time: Vindral's window
// or libcurl alone, which loads libcurl within its time as the transport
// would at its first call. The program loads libcurl once its window is
// painted, before a person can click; so libcurl alone also clicks once on
// a library loaded before its time starts, the same work less the loading.
// They take turns, so the machine's load falls on all alike.

constexpr std::string_view kOneFirstClick = "--one-first-click=";

// A child's one click ("vindral", "curl", or "curl-loaded" on a library
// loaded before) against the service at port, with the files the parent
// left in dir; prints its time in microseconds.
int oneFirstClick(const std::string& side, const std::string& dir, int port) {
    using Clock = std::chrono::steady_clock;
    Clock::duration took{};
    if (side.starts_with("curl")) {
        if (side == "curl-loaded") curlAlone();
        std::vector<std::string> bodies;
        for (const char* op : kOps) {
            std::stringstream body;
            body << std::ifstream(dir + "/" + op + ".xml").rdbuf();
            bodies.push_back(body.str());
        }
        const auto start = Clock::now();
        const CurlBaseline baseline(port, dir + "/cert.pem", bodies, false);
        if (!baseline.click()) return 1;
        took = Clock::now() - start;
    } else {
        int argc = 1;
        char name[] = "bench_postcode_lookup";
        char* argv[] = {name, nullptr};
        const QApplication app(argc, argv);
        Vindral vindral(dir + "/Vindral.conf");
        // The earliest a person clicks: the window has been painted and on
        // screen for a moment, in which what the program prepares after its
        // first paint can get ready. Then hidden again, as above.
        vindral.window().show();
        // What the program's main asks for once its window is shown.
        prepareOnceShown(vindral.window(), vindral.context());
        QEventLoop shown;
        QTimer::singleShot(300, &shown, &QEventLoop::quit);
        shown.exec();
        vindral.window().hide();
        const auto start = Clock::now();
        if (!vindral.click()) {
            std::fprintf(stderr, "%s\n", vindral.lastError());
            return 1;
        }
        took = Clock::now() - start;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(took).count());
    return 0;
}

// Runs this program once as a child for side's one click; its time in
// microseconds.
double firstClickInAProcess(const char* side, const Program& p) {
    const std::string flag = std::string(kOneFirstClick) + side;
    const std::string port = std::to_string(p.service().port());
    const std::string& dir = p.certificate().dir();
    char* args[] = {const_cast<char*>("bench_postcode_lookup"), const_cast<char*>(flag.c_str()),
                    const_cast<char*>(dir.c_str()), const_cast<char*>(port.c_str()), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buf[256];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buf, sizeof buf)) > 0;)
        printed.append(buf, std::size_t(got));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        printed.empty())
        throw std::runtime_error(std::string("the ") + side + " child's first click failed");
    return std::stod(printed);
}

void printFirstClicksInProcesses() {
    Program& p = program();
    const std::vector<std::string> bodies = p.requests();
    for (std::size_t i = 0; i < bodies.size(); ++i)
        std::ofstream(p.certificate().dir() + "/" + kOps[i] + ".xml") << bodies[i];
    constexpr int kSamples = 11;
    std::vector<double> ours, theirs, loaded, ratios, loadedRatios;
    for (int i = 0; i < kSamples; ++i) {
        theirs.push_back(firstClickInAProcess("curl", p));
        ours.push_back(firstClickInAProcess("vindral", p));
        loaded.push_back(firstClickInAProcess("curl-loaded", p));
        ratios.push_back(ours.back() / theirs.back());
        loadedRatios.push_back(ours.back() / loaded.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "a process's first click / libcurl's first in a process, %d alternating rounds: medians %.0f us / %.0f us, "
        "median ratio %.3f (target <= 1.10); / libcurl's first on a loaded library (%.0f us): %.3f\n",
        kSamples, median(ours), median(theirs), median(ratios), median(loaded), median(loadedRatios));
}

// For a profiler: n later clicks of the window ("window:n") or of libcurl
// alone ("curl:n"), in a function of its own (callgrind's --toggle-collect
// takes its name), after one warm-up click of each.
[[gnu::noinline]] void windowLaterClicks(Program& p, int n) {
    for (int i = 0; i < n; ++i)
        if (!p.click()) throw std::runtime_error(p.lastError());
}
[[gnu::noinline]] void curlLaterClicks(const CurlBaseline& baseline, int n) {
    for (int i = 0; i < n; ++i)
        if (!baseline.click()) throw std::runtime_error("curl failed");
}
constexpr std::string_view kProfileLaterClicks = "--profile-later-clicks=";
int profileLaterClicks(std::string_view side, int n) {
    Program& p = program();
    // A settings file changed in the last two seconds is read at every
    // click; a program's settings are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const CurlBaseline baseline(p, true);
    if (!p.click() || !baseline.click()) throw std::runtime_error("the warm-up failed");
    if (side == "window")
        windowLaterClicks(p, n);
    else
        curlLaterClicks(baseline, n);
    programSlot().reset();
    return 0;
}

// Prints each click's time over its baseline's after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of the repetitions: other work on the machine shows as
        // outliers, which the median leaves out.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
            times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end())
                pairRatio_[run.run_name.function_name] = ratio->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        compare("first click", "BM_FirstClick", "BM_CurlFirstClick", "BM_FirstClickAlternating", 1.10);
        compare("later click", "BM_LaterClick", "BM_CurlLaterClick", "BM_LaterClickAlternating", 1.20);
    }

    void compare(const char* what, const char* oursName, const char* baseName, const char* pairName,
                 double target) const {
        const auto base = times_.find(baseName);
        const auto ours = times_.find(oursName);
        if (base != times_.end() && ours != times_.end() && base->second.real > 0 && base->second.cpu > 0) {
            // Real time includes the in-process server's share of the cores;
            // the clicking thread's CPU time is the steadier figure on a busy
            // machine.
            std::printf("%s / libcurl alone, real time (medians): %.0f us / %.0f us = %.3f (target <= %.2f)\n", what,
                        ours->second.real, base->second.real, ours->second.real / base->second.real, target);
            std::printf("%s / libcurl alone, clicking thread's CPU (medians): %.0f us / %.0f us = %.3f\n", what,
                        ours->second.cpu, base->second.cpu, ours->second.cpu / base->second.cpu);
        }
        if (const auto pair = pairRatio_.find(pairName); pair != pairRatio_.end())
            std::printf("%s / libcurl alone, alternating (median): %.3f\n", what, pair->second);
    }

private:
    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> times_;
    std::map<std::string, double> pairRatio_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]).starts_with(kOneFirstClick))
        return oneFirstClick(argv[1] + kOneFirstClick.size(), argv[2], std::atoi(argv[3]));

    // As a program started from a menu: no proxy variable, so the desktop's
    // resolver is asked. The window draws offscreen unless told otherwise.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        ::unsetenv(name);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 2 && std::string_view(argv[1]).starts_with(kProfileLaterClicks)) {
        const QApplication app(argc, argv);
        const std::string_view choice = std::string_view(argv[1]).substr(kProfileLaterClicks.size());
        const std::size_t colon = choice.find(':');
        if (colon == std::string_view::npos) {
            std::fprintf(stderr, "%s: say window:N or curl:N\n", argv[1]);
            return 2;
        }
        return profileLaterClicks(choice.substr(0, colon), std::atoi(argv[1] + kProfileLaterClicks.size() + colon + 1));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const QApplication app(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printFirstClicksInProcesses();
    printRoundTrips();
    programSlot().reset();
    benchmark::Shutdown();
    return 0;
}
