// Both programs under a GNOME desktop whose proxy settings live in GLib's
// keyfile back-end, with no proxy variable in their environment: one click
// each, through a recording proxy on loopback or past it. Vindral's calls are
// HTTPS (a CONNECT tunnel), Quillet's plain HTTP (a proxy request).
//
// The desktop's settings are read once per process, so every case runs in a
// process of its own that this program starts (with a private session bus
// when the case needs the desktop's script runner), in a throwaway home.

#include "desktop/CredentialsDialog.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "servicetest/TestZarn.h"
#include "soap/soap.h"
#include "support/ClosedPort.h"
#include "support/FakeServer.h"
#include "support/FakeTunnelProxy.h"
#include "support/SOAPEnvelope.h"
#include "support/TestPKI.h"
#include "verzaanvraag/CannedResponses.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

using namespace vindral;

namespace {

constexpr const char* kChildMarker = "VINDRAL_DESKTOP_PROXY_CASE";

// ---- one process per case ---------------------------------------------------------

bool inCaseProcess() { return std::getenv(kChildMarker) != nullptr; }

// Runs the current test again in a fresh process under a GNOME desktop with
// an empty keyfile back-end in a throwaway home, none of the test
// environment's proxy variables, and a private session bus when asked.
void runInOwnProcess(bool sessionBus) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string pattern = (std::filesystem::temp_directory_path() / "desktop-proxy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string home = pattern;
    for (const char* sub : {"/config", "/cache", "/run"}) std::filesystem::create_directory(home + sub);
    ::chmod((home + "/run").c_str(), 0700);

    const std::vector<std::string> dropped = {"http_proxy",
                                              "HTTP_PROXY",
                                              "https_proxy",
                                              "HTTPS_PROXY",
                                              "all_proxy",
                                              "ALL_PROXY",
                                              "no_proxy",
                                              "NO_PROXY",
                                              "DBUS_SESSION_BUS_ADDRESS",
                                              "DISPLAY",
                                              "WAYLAND_DISPLAY",
                                              "HOME",
                                              "XDG_CONFIG_HOME",
                                              "XDG_CACHE_HOME",
                                              "XDG_RUNTIME_DIR",
                                              "XDG_CURRENT_DESKTOP",
                                              "GSETTINGS_BACKEND",
                                              "GIO_MODULE_DIR",
                                              "DESKTOP_SESSION",
                                              "KDE_FULL_SESSION",
                                              "GNOME_DESKTOP_SESSION_ID",
                                              "GIO_USE_PROXY_RESOLVER",
                                              kChildMarker};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) env.push_back(entry);
    }
    for (const std::string& entry :
         {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
          "XDG_RUNTIME_DIR=" + home + "/run", std::string("XDG_CURRENT_DESKTOP=GNOME"),
          std::string("GSETTINGS_BACKEND=keyfile"), std::string(kChildMarker) + "=1"})
        env.push_back(entry);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args;
    if (sessionBus) args = {"dbus-run-session", "--"};
    args.push_back(self);
    args.push_back(filter);

    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    int status = -1;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(home);
    ASSERT_EQ(spawned, 0) << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case's own process failed (status " << status << "); its output is above";
}

// ---- GNOME's proxy settings -------------------------------------------------------

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

void writeGNOMESettings(const std::string& keyfile) {
    writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/glib-2.0/settings/keyfile", keyfile);
}

// Replaces every "{name}" in text.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        const std::string token = "{" + name + "}";
        for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), value);
    }
    return text;
}

// GNOME's manual mode: {SCHEME}'s proxy at {PROXY}, the other scheme's at a
// port that refuses, so taking the wrong one fails the click.
std::string manual(const std::string& ignoreHosts) {
    return "[system/proxy]\nmode='manual'\nignore-hosts=" + ignoreHosts +
           "\n\n[system/proxy/{SCHEME}]\nhost='127.0.0.1'\nport={PROXY}\n"
           "\n[system/proxy/{OTHER}]\nhost='127.0.0.1'\nport={REFUSING}\n";
}

// GNOME exempts loopback addresses unless told otherwise, scripts or not.
const std::string kAuto = "[system/proxy]\nmode='auto'\nautoconfig-url='file://{PAC}'\nignore-hosts=@as []\n";

// A script that sends the service's host through the proxy and every other
// host direct; {PACHOST} decides which host that is.
const std::string kPAC =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == \"{PACHOST}\") return \"PROXY 127.0.0.1:{PROXY}; DIRECT\";\n"
    "  return \"DIRECT\";\n"
    "}\n";

// ---- the cases ------------------------------------------------------------------------

enum class Program { Vindral, Quillet };

enum class Route {
    Proxy,          // through the desktop's proxy
    Direct,         // straight to the service
    VariableProxy,  // through the proxy that a variable names
    Refused,        // the desktop's proxy refuses: the error names it
};

struct Case {
    const char* name;
    std::string settings;  // the keyfile, before filling in
    Route route;
    const char* pacHost = "127.0.0.1";
    bool sessionBus = true;
    bool variable = false;           // a proxy variable names another proxy
    bool proxyCredentials = false;   // the proxy wants them (407)
    bool noResolverModules = false;  // GLib as without glib-networking
    bool gnome = true;               // false: a desktop without GNOME's settings (libproxy answers)
};

std::vector<Case> cases() {
    return {
        {"ManualProxy", manual("@as []"), Route::Proxy},
        {"ManualProxyHostExempted", manual("['localhost', '127.0.0.1']"), Route::Direct},
        {"ManualProxyNetworkExempted", manual("['127.0.0.0/8']"), Route::Direct},
        {"AutoConfigNamesTheProxy", kAuto, Route::Proxy},
        {"AutoConfigDirectForOtherHosts", kAuto, Route::Direct, "elsewhere.example"},
        {"VariableWins", manual("@as []"), Route::VariableProxy, "", true, true},
        {"ProxyRefuses", filled(manual("@as []"), {{"PROXY", "{REFUSING}"}}), Route::Refused},
        {"ProxyAsksForCredentials", manual("@as []"), Route::Proxy, "", true, false, true},
        {"NoResolverInstalled", manual("@as []"), Route::Direct, "", true, false, false, true},
        // Without a session bus GNOME's script runner cannot start.
        {"AutoConfigResolverFails", kAuto, Route::Direct, "127.0.0.1", false},
        {"WithoutGNOMELibproxyAnswers", "", Route::Direct, "", true, false, false, false, false},
    };
}

struct Param {
    Program program;
    Case c;
};

std::string nameOf(const Param& p) {
    return std::string(p.program == Program::Vindral ? "Vindral" : "Quillet") + p.c.name;
}

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
void PrintTo(const Param& p, std::ostream* os) { *os << nameOf(p); }

std::vector<Param> params() {
    std::vector<Param> all;
    for (const Program p : {Program::Vindral, Program::Quillet})
        for (const Case& c : cases()) all.push_back({p, c});
    return all;
}

// ---- what one click shows and sends ---------------------------------------------------

const char* const kProxyUser = "proxy-user";
const char* const kProxyPassword = "pr0xy-Pa55";

// The window of either program, with its error boxes and credential prompts
// caught.
class Click {
public:
    explicit Click(Program program) : program_(program) {
        static int argc = 1;
        static char name[] = "desktop_proxy_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        context_.program = program == Program::Vindral ? "Vindral" : "Quillet";
        context_.proxies = gioProxies();
        context_.errorBox = [this](const ErrorBox& box) {
            shown.push_back(box.text.toStdString());
            boxes.push_back(box.text.toStdString());
        };
        context_.credentialsPrompt = [this](const CredentialsRequest& request) -> std::optional<Credentials> {
            asked.push_back(request);
            return Credentials{QString::fromLatin1(kProxyUser), QString::fromLatin1(kProxyPassword)};
        };
    }

    ~Click() {
        vindral_.reset();
        quillet_.reset();
        app_.reset();
    }

    // Clicks the program's button against the service at server.
    void run(FakeServer& server, const std::string& dir) {
        if (program_ == Program::Vindral) {
            // Nothing registered here: the click registers the contract over
            // the hosts that its settings name.
            const std::string path = dir + "/Vindral.conf";
            writeFile(path, "AddressServiceHost=127.0.0.1\nAddressNamespaceHost=ns.example.test\nAddressServicePort=" +
                                std::to_string(server.port()) +
                                "\nAddressServiceUser=tester\nAddressServicePassword=0123456789abcdef\n"
                                "CACertificates=" +
                                TestPKI::instance().caFile() + "\n" + extraSettings);
            ::chmod(path.c_str(), 0600);
            context_.settingsPath = path;
            const SOAPEnvelope envelope{.serviceNs = "http://ns.example.test/soap/", .encodingStyleOnEnvelope = true};
            server.enqueue(FakeReply::xml(
                envelope("<ns1:loginResponse><return xsi:type=\"xsd:string\">s1</return></ns1:loginResponse>")));
            server.enqueue(FakeReply::xml(envelope(
                "<ns1:addressReeksPostcodeSearchResponse><out xsi:type=\"ns1:PCReeks\"><reeksid "
                "xsi:type=\"xsd:int\">1</reeksid><huisnr_van xsi:type=\"xsd:int\">1</huisnr_van><huisnr_tm "
                "xsi:type=\"xsd:int\">29</huisnr_tm><straatnaam xsi:type=\"xsd:string\">DAMSTRAAT</straatnaam>"
                "<plaatsnaam xsi:type=\"xsd:string\">AMSTERDAM</plaatsnaam><gemeentenaam "
                "xsi:type=\"xsd:string\">Amsterdam</gemeentenaam></out></ns1:addressReeksPostcodeSearchResponse>")));
            server.enqueue(FakeReply::xml(envelope("<ns1:logoutResponse/>")));
            vindral_ = std::make_unique<TForm1>(context_);
            vindral_->show();
            vindral_->ePostcd->setText(QStringLiteral("1012JS"));
            vindral_->eHuisnr->setText(QStringLiteral("5"));
            vindral_->Button1->click();
            for (const QString& line : vindral_->outputLines()) shown.push_back(line.toStdString());
        } else {
            registerQuilletContracts();
            const std::string path = dir + "/Quillet.conf";
            writeFile(path, "ApplicationServiceHost=127.0.0.1\nApplicationServicePort=" +
                                std::to_string(server.port()) + "\n" + extraSettings);
            ::chmod(path.c_str(), 0600);
            context_.settingsPath = path;
            server.enqueue(FakeReply::xml(canned::tariefgroepResponse("false", {})));
            quillet_ = std::make_unique<TTestZarnForm>(context_);
            quillet_->show();
            quillet_->Button1->click();
            for (const QString& line : quillet_->OutputMemo->toPlainText().split('\n'))
                shown.push_back(line.toStdString());
        }
    }

    // The pane's last line after a lookup that worked.
    std::string success() const {
        return program_ == Program::Vindral ? "Amsterdam/AMSTERDAM DAMSTRAAT 1 29" : "Klaar";
    }

    std::vector<std::string> shown;  // pane lines and error boxes
    std::vector<std::string> boxes;
    std::vector<CredentialsRequest> asked;
    std::string extraSettings;  // lines added to the settings file

private:
    Program program_;
    std::unique_ptr<QApplication> app_;
    // GIO's resolver, no keyring; error boxes and prompts caught as above.
    ProgramContext context_;
    std::unique_ptr<TForm1> vindral_;
    std::unique_ptr<TTestZarnForm> quillet_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class DesktopProxy : public ::testing::TestWithParam<Param> {};

TEST_P(DesktopProxy, OneClick) {
    const Program program = GetParam().program;
    const Case& c = GetParam().c;
    if (!inCaseProcess()) {
        runInOwnProcess(c.sessionBus);
        return;
    }

    const bool https = program == Program::Vindral;
    std::string pattern = (std::filesystem::temp_directory_path() / "desktop-proxy-case-XXXXXX").string();
    const std::string dir = ::mkdtemp(pattern.data());
    const auto server =
        https ? std::make_unique<FakeServer>(tlsServing(TestPKI::instance().server())) : std::make_unique<FakeServer>();
    const std::string auth =
        "Basic " + QByteArray(kProxyUser).append(':').append(kProxyPassword).toBase64().toStdString();
    FakeTunnelProxy proxy(c.proxyCredentials ? auth : "", "corporate gateway");
    FakeTunnelProxy variableProxy("", "other");
    const int refusing = closedLoopbackPort();

    const std::vector<std::pair<std::string, std::string>> values = {{"SCHEME", https ? "https" : "http"},
                                                                     {"OTHER", https ? "http" : "https"},
                                                                     {"PROXY", std::to_string(proxy.port())},
                                                                     {"REFUSING", std::to_string(refusing)},
                                                                     {"PAC", dir + "/proxy.pac"},
                                                                     {"PACHOST", c.pacHost}};
    writeFile(dir + "/proxy.pac", filled(kPAC, values));
    writeGNOMESettings(filled(c.settings, values));
    if (c.variable) ::setenv(https ? "https_proxy" : "http_proxy", variableProxy.url().c_str(), 1);
    if (!c.gnome) ::unsetenv("XDG_CURRENT_DESKTOP");
    if (c.noResolverModules) {
        std::filesystem::create_directory(dir + "/no-modules");
        ::setenv("GIO_MODULE_DIR", (dir + "/no-modules").c_str(), 1);
    }

    Click click(program);
    click.run(*server, dir);
    SCOPED_TRACE("shown:\n" + joined(click.shown));

    const std::string service = "127.0.0.1:" + std::to_string(server->port());
    const std::string firstLine =
        https ? "CONNECT " + service + " HTTP/1.1" : "POST http://" + service + "/wsa/wsa1 HTTP/1.1";
    auto firstLines = [](const FakeTunnelProxy& p) {
        std::vector<std::string> lines;
        for (const std::string& head : p.requests()) lines.push_back(head.substr(0, head.find("\r\n")));
        return lines;
    };
    switch (c.route) {
        case Route::Proxy:
            ASSERT_FALSE(proxy.requests().empty());
            EXPECT_EQ(firstLines(proxy).back(), firstLine);
            // The click's calls share one tunnel, as they share one connection
            // without a proxy.
            if (https && !c.proxyCredentials) {
                EXPECT_EQ(firstLines(proxy).size(), 1u);
            }
            EXPECT_EQ(click.shown.back(), click.success());
            EXPECT_GT(server->requestCount(), 0u);
            break;
        case Route::Direct:
            EXPECT_EQ(firstLines(proxy), std::vector<std::string>{});
            EXPECT_EQ(click.shown.back(), click.success());
            EXPECT_GT(server->requestCount(), 0u);
            break;
        case Route::VariableProxy:
            EXPECT_EQ(firstLines(proxy), std::vector<std::string>{});
            ASSERT_FALSE(variableProxy.requests().empty());
            EXPECT_EQ(firstLines(variableProxy).front(), firstLine);
            EXPECT_EQ(click.shown.back(), click.success());
            break;
        case Route::Refused: {
            EXPECT_EQ(server->requestCount(), 0u);
            const std::string all = joined(click.shown);
            EXPECT_NE(all.find("(proxy 127.0.0.1:" + std::to_string(refusing) + ")"), std::string::npos);
            EXPECT_NE(all.find("URL:" + std::string(https ? "https://" : "http://") + service), std::string::npos);
            break;
        }
    }

    if (c.proxyCredentials) {
        ASSERT_EQ(click.asked.size(), 1u);
        EXPECT_TRUE(click.asked[0].proxy);
        EXPECT_EQ(click.asked[0].host.toStdString(), "127.0.0.1:" + std::to_string(proxy.port()));
        EXPECT_EQ(click.asked[0].realm.toStdString(), "corporate gateway");
        const auto heads = proxy.requests();
        EXPECT_EQ(heads.front().find("Proxy-Authorization"), std::string::npos);
        EXPECT_NE(heads.back().find("Proxy-Authorization: " + auth + "\r\n"), std::string::npos);
    } else {
        EXPECT_TRUE(click.asked.empty());
    }
    // The proxy never sees the service's own credentials.
    for (const std::string& head : proxy.requests()) EXPECT_EQ(head.find("\r\nAuthorization:"), std::string::npos);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(GNOME, DesktopProxy, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& row) { return nameOf(row.param); });

// ---- a script that never comes -----------------------------------------------------

// A loopback port that takes connections (the kernel completes them) and
// never answers on them.
class SilentServer {
public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// GNOME's automatic mode with its script on a server that never answers:
// the click waits for the desktop's script runner, and while it does the
// window keeps its event loop: Escape ends the click at once without a box,
// and without one the connect time-out ends it with an error that names
// the proxy configuration. Neither goes direct to the service.
TEST(DesktopProxyScript, NeverAnswers) {
    if (!inCaseProcess()) {
        runInOwnProcess(true);
        return;
    }
    using Clock = std::chrono::steady_clock;
    SilentServer silent;
    writeGNOMESettings("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:" +
                       std::to_string(silent.port()) + "/proxy.pac'\nignore-hosts=@as []\n");
    std::string pattern = (std::filesystem::temp_directory_path() / "desktop-proxy-case-XXXXXX").string();
    const std::string dir = ::mkdtemp(pattern.data());
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "the connect time-out");
        FakeServer server(tlsServing(TestPKI::instance().server()));
        Click click(Program::Vindral);
        click.extraSettings = "ConnectTimeoutSeconds=2\n";
        if (escape)
            QTimer::singleShot(500, [] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                for (QWidget* window : QApplication::topLevelWidgets()) QApplication::sendEvent(window, &press);
            });
        const auto started = Clock::now();
        click.run(server, dir);
        const auto took = Clock::now() - started;
        SCOPED_TRACE("shown:\n" + joined(click.shown));
        EXPECT_EQ(server.requestCount(), 0u);
        if (escape) {
            EXPECT_LT(took, std::chrono::milliseconds(1500));
            EXPECT_TRUE(click.boxes.empty());
        } else {
            EXPECT_GE(took, std::chrono::seconds(2));
            EXPECT_LT(took, std::chrono::seconds(5));
            ASSERT_EQ(click.boxes.size(), 1u);
            EXPECT_EQ(
                click.boxes[0].rfind(
                    "The desktop's proxy configuration gave no answer within 2 seconds - URL:https://127.0.0.1:", 0),
                0u)
                << click.boxes[0];
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
