// What the error box of Vindral's window says when a lookup cannot reach its
// service, each failure made real on loopback: the box's text is the
// failure's own message, and the advice under it names the setting to check
// and the settings file, with what was seen (the port, the proxy and where
// it came from, the certificate, the answer).

#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "postcode/MainUnit.h"
#include "support/ClosedPort.h"
#include "support/FakeServer.h"
#include "support/FixedProxies.h"
#include "support/QtTestEnvironment.h"
#include "support/ScopedEnv.h"
#include "support/TestPKI.h"

#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vindral;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Goes into every settings file written here, and is searched for in each row's advice, which must
// not reveal it.
const char* const kPassword = "0123456789abcdef0123456789abcdef";

// What openssl says of a certificate file (its fingerprint, as the box must
// show it for the user to compare).
std::string opensslSays(const std::string& arguments) {
    // The command runs through the shell with its error output discarded, so a failing openssl
    // yields an empty string. Trailing newlines are removed because callers look for the result
    // inside a longer text.
    std::string out;
    if (FILE* p = ::popen(("openssl x509 -noout " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Holds one form for the whole test, with its error box replaced by a recorder. The form is built
// before any settings file exists, so tests write the file afterwards and the click has to pick it
// up.
class FailureBox : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables of the machine running the tests would otherwise send the loopback calls
        // elsewhere and change the messages.
        env_.clearProxyVariables();
        std::string pattern = (std::filesystem::temp_directory_path() / "failure-box-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern rather
        // than a literal.
        dir_ = ::mkdtemp(pattern.data());
        settingsPath_ = dir_ + "/Vindral.conf";
        context_.program = "Vindral";
        context_.settingsPath = settingsPath_;
        context_.endpointSettings = {"AddressServiceHost", "AddressServicePort"};
        context_.proxies = nullptr;
        // Keeps the box instead of showing it, so a click does not wait for a user. It captures
        // this, so the form must not outlive the fixture.
        context_.errorBox = [this](const ErrorBox& box) { boxes_.push_back(box); };
        form_ = std::make_unique<TForm1>(context_);
    }

    void TearDown() override {
        // The form goes first, while the context, the recorder and the settings directory it was
        // given still exist.
        form_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Replaces the whole file, so a row's extra lines do not carry over to the next. The temporary
    // stream is closed at the end of its statement, which puts the full text on disk before the
    // mode is changed and the form reads it.
    void writeSettings(int port, const std::string& extra = {}) {
        std::ofstream(settingsPath_, std::ios::trunc)
            << "AddressServiceHost=127.0.0.1\nAddressNamespaceHost=ns.example.test\nAddressServicePort=" << port
            << "\nAddressServiceUser=tester_0a1b2c3d\nAddressServicePassword=" << kPassword
            << "\nCACertificates=" << TestPKI::instance().caFile() << "\n"
            << extra;
        ::chmod(settingsPath_.c_str(), 0600);
    }

    ScopedEnv env_;
    std::string dir_;
    std::string settingsPath_;
    ProgramContext context_;
    std::unique_ptr<TForm1> form_;
    std::vector<ErrorBox> boxes_;
};

std::string endpoint(int port) { return "https://127.0.0.1:" + std::to_string(port) + "/address/soap.php"; }

// The failure's message, as the transport has always worded a library
// failure: "%s - URL:%s - SOAPAction:%s".
auto libraryMessage(int port) {
    return AllOf(HasSubstr(" - URL:" + endpoint(port) + " - SOAPAction:\""), EndsWith("/address/soap.php/login\""));
}

// Table-driven: each row sets up one failure, clicks the button once and checks the single box
// that results. The form and context are shared by all rows, so whatever a row changes has to be
// undone before the next.
TEST_F(FailureBox, EachFailureNamesWhatToCheck) {
    const TestPKI& pki = TestPKI::instance();
    // Serves twice: as the service's port in the row without a server, and as the proxy's port in
    // the two proxy rows.
    const int closed = closedLoopbackPort();
    struct Row {
        const char* name;
        // The server, when there is one; its port goes into the settings.
        std::optional<FakeServer::Options> server;
        // Left empty in the proxy rows, where the refused proxy connection means no request
        // reaches the server.
        std::optional<FakeReply> reply;
        std::string settings;       // extra lines
        std::function<void()> env;  // before the click
        // Changes the context after the form was built, so the row passes only if the form sees
        // the change at the click.
        std::function<void(ProgramContext&)> context;
        bool libraryFailure;               // the message is "%s - URL:%s - SOAPAction:%s"
        std::vector<std::string> message;  // parts of the box's text
        // "@FILE" stands for the settings path, which is known only at run time; the loop below
        // fills it in.
        std::vector<std::string> advice;   // parts of the advice
    };
    FakeServer::Options legacy = tlsServing(pki.server());
    legacy.tls10Only = true;
    FakeReply silent = FakeReply::xml("<x/>");
    // Far longer than the row's StallTimeoutSeconds=1, so the client gives up after about 1
    // second, well before the reply is due at 20.
    silent.delayMs = 20000;
    FakeReply html;
    html.contentType = "text/html";
    // The line break checks how the advice quotes the body: "<html>\n<body>" must appear as
    // "<html> <body>" on one line.
    html.body = "<html>\n<body>Welcome to nginx!</body></html>";
    FakeReply htmlUTF8;
    htmlUTF8.contentType = "text/html; charset=utf-8";
    // This row expects a parse error, not the Content-Type message. The br element is never
    // closed, so </body> on the second line breaks the XML, hence "Line: 2". The two-byte letter
    // must come through the quotation intact.
    htmlUTF8.body = "<html><body>Bienvenue<br>\n\xC3\xA0 nginx!</body></html>";
    FakeReply missing;
    missing.status = 404;
    missing.contentType = "text/html";
    missing.body = "<h1>Not Found</h1>";
    const std::string proxyURL = "http://127.0.0.1:" + std::to_string(closed);
    // The certificate row compares with openssl's own output minus its label: substr(19) drops
    // "sha256 Fingerprint=" and substr(8) drops "subject=". An empty message list means that only
    // the general library wording is checked.
    const std::vector<Row> rows = {
        {"closed port",
         std::nullopt,
         std::nullopt,
         "",
         nullptr,
         nullptr,
         true,
         {"127.0.0.1 port " + std::to_string(closed)},
         {"Nothing accepts connections at 127.0.0.1 port " + std::to_string(closed),
          "check AddressServiceHost and AddressServicePort in @FILE"}},
        {"certificate from another CA",
         tlsServing(pki.untrusted()),
         FakeReply::xml("<x/>"),
         "",
         nullptr,
         nullptr,
         true,
         {},
         {"not signed by an authority this program trusts", "CACertificates in @FILE",
          "SHA-256 fingerprint " + opensslSays("-fingerprint -sha256 -in " + pki.untrusted().certFile).substr(19),
          "subject " + opensslSays("-subject -nameopt RFC2253 -in " + pki.untrusted().certFile).substr(8)}},
        {"certificate for another name",
         tlsServing(pki.wrongHost()),
         FakeReply::xml("<x/>"),
         "",
         nullptr,
         nullptr,
         true,
         {},
         {"certificate is for wrong.example.invalid, not for 127.0.0.1", "check AddressServiceHost in @FILE"}},
        {"expired certificate",
         tlsServing(pki.expired()),
         FakeReply::xml("<x/>"),
         "",
         nullptr,
         nullptr,
         true,
         {},
         {"certificate is valid from ", "this machine's clock says ", "renew"}},
        {"TLS 1.0 only",
         legacy,
         FakeReply::xml("<x/>"),
         "",
         nullptr,
         nullptr,
         true,
         {},
         {"older than 1.2", "127.0.0.1 port "}},
        {"silent server",
         tlsServing(pki.server()),
         silent,
         "StallTimeoutSeconds=1\n",
         nullptr,
         nullptr,
         true,
         {"nothing arrived for 1 second"},
         {"stopped sending for 1 second (StallTimeoutSeconds in @FILE)"}},
        {"HTML answer",
         tlsServing(pki.server()),
         html,
         "",
         nullptr,
         nullptr,
         false,
         {"Received content of invalid Content-Type setting: text/html - SOAP expects \"text/xml\""},
         {"Content-Type is text/html", "starts with \"<html> <body>Welcome to nginx!</body></html>\"",
          "AddressServiceHost and AddressServicePort in @FILE"}},
        {"HTML answer with a charset",
         tlsServing(pki.server()),
         htmlUTF8,
         "",
         nullptr,
         nullptr,
         false,
         {"Line: 2"},
         {"it starts with \"<html><body>Bienvenue<br> \xC3\xA0 nginx!</body></html>\"",
          "AddressServiceHost and AddressServicePort in @FILE"}},
        {"HTTP 404",
         tlsServing(pki.server()),
         missing,
         "",
         nullptr,
         nullptr,
         false,
         {"Not Found (404) - '"},
         {"nothing at the service's path (404)", "AddressServiceHost and AddressServicePort in @FILE"}},
        {"proxy from the variables refuses",
         tlsServing(pki.server()),
         std::nullopt,
         "",
         [&] { env_.set("https_proxy", proxyURL.c_str()); },
         nullptr,
         true,
         {"(proxy 127.0.0.1:" + std::to_string(closed) + ") - URL:"},
         {"The proxy 127.0.0.1:" + std::to_string(closed) + " refused the connection",
          "the environment variable https_proxy names it"}},
        {"proxy from the desktop refuses",
         tlsServing(pki.server()),
         std::nullopt,
         "",
         nullptr,
         [&](ProgramContext& c) { c.proxies = std::make_shared<FixedProxies>(std::vector<std::string>{proxyURL}); },
         true,
         {"(proxy 127.0.0.1:" + std::to_string(closed) + ") - URL:"},
         {"The proxy 127.0.0.1:" + std::to_string(closed) + " refused the connection",
          "the desktop's proxy settings name it"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop, so each server lives for one row and stops before the next one
        // starts.
        std::optional<FakeServer> server;
        if (row.server) server.emplace(*row.server);
        if (server && row.reply) server->enqueue(*row.reply);
        // Without a server the settings point at the closed port, which is what makes the first
        // row fail.
        const int port = server ? server->port() : closed;
        writeSettings(port, row.settings);
        ScopedEnv rowEnv;
        if (row.env) row.env();
        // Saved before the row's hook can replace it, and put back right after the click.
        const std::shared_ptr<DesktopProxies> before = context_.proxies;
        if (row.context) row.context(context_);
        // Drops the previous row's box, so the count of one below speaks for this click alone.
        boxes_.clear();
        // The checks follow at once with no event loop in between, so the box must have been
        // recorded by the time click() returns.
        form_->Button1->click();
        context_.proxies = before;
        // The row's hook sets the variable through env_, which outlives the row. Left in place, it
        // would still name a proxy in the desktop row that follows.
        if (row.env) env_.clearProxyVariables();

        // An assertion rather than an expectation, since boxes_[0] is read next; a failure here
        // ends the test and skips the remaining rows.
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string text = boxes_[0].text.toStdString();
        const std::string advice = boxes_[0].advice.toStdString();
        if (row.libraryFailure) {
            EXPECT_THAT(text, libraryMessage(port));
            EXPECT_EQ(text.find('\n'), std::string::npos) << "the message is one line: " << text;
        }
        for (const std::string& part : row.message) EXPECT_THAT(text, HasSubstr(part));
        // Taken by value because the placeholder is replaced in the copy. Only the first "@FILE"
        // is filled in, and no part holds more than one; 5 is its length.
        for (std::string part : row.advice) {
            if (const auto at = part.find("@FILE"); at != std::string::npos) part.replace(at, 5, settingsPath_);
            EXPECT_THAT(advice, HasSubstr(part));
        }
        EXPECT_THAT(advice, Not(HasSubstr(kPassword)));
    }
}

// A first run: no settings file. The box names it as missing, and says
// where the examples are and that the demo sets itself up.
TEST_F(FailureBox, NoSettingsFileSaysWhereToStart) {
    // writeSettings is not called, so the path lies in a fresh, empty directory and the file is
    // absent.
    form_->Button1->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_THAT(
        boxes_[0].text.toStdString(),
        AllOf(StartsWith("Setting AddressServiceHost is not set: the settings file " + settingsPath_ +
                         " does not exist."),
              HasSubstr("share/doc/vindral/examples: copy Vindral.conf from there"), HasSubstr("vindral-demo")));
    // The text itself already says what to do, so nothing may be repeated under it.
    EXPECT_TRUE(boxes_[0].advice.isEmpty());
}

}  // namespace
