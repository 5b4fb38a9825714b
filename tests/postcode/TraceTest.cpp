// The trace of Vindral's exchanges: a postcode lookup's three requests and
// answers are in the file as they went over the wire, with the password and
// the session id never whole; without the variable no file appears.

#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "support/FakeServer.h"
#include "support/QtTestEnvironment.h"
#include "support/SOAPEnvelope.h"
#include "support/ScopedEnv.h"
#include "support/TestPKI.h"

#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vindral;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Drives a postcode lookup from the form against a local TLS server and compares the trace file
// with what that server received. SetUp starts the server first, because its port goes into the
// settings file that VINDRAL_CONFIG then names. Each test settles VINDRAL_TRACE before it builds
// the context, since the context already carries the trace, and lookUp then queues three replies
// and clicks the button. Error boxes gather in boxes_ over the lookups of one test.
const char* const kPassword = "0123456789abcdef0123456789abcdef";
const char* const kSession = "sess-9f8e7d6c5b4a3210-beef";

std::string envelope(const std::string& body) {
    return SOAPEnvelope{.serviceNs = "http://ns.example.test/soap/"}(body);
}

// A file that cannot be opened gives an empty text rather than an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        env_.clearProxyVariables();
        server_ = std::make_unique<FakeServer>(tlsServing(TestPKI::instance().server()));
        // mkdtemp writes the directory's final name over the six X's, so it needs a writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "trace-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        const std::string settings = dir_ + "/Vindral.conf";
        // The stream is a temporary that closes at the end of the statement, so the settings are
        // on disk before the mode changes and the lookup reads them.
        std::ofstream(settings) << "AddressServiceHost=127.0.0.1\nAddressNamespaceHost=ns.example.test\n"
                                << "AddressServicePort=" << server_->port()
                                << "\nAddressServiceUser=tester_0a1b2c3d\nAddressServicePassword=" << kPassword
                                << "\nCACertificates=" << TestPKI::instance().caFile() << "\n";
        ::chmod(settings.c_str(), 0600);
        env_.set("VINDRAL_CONFIG", settings.c_str());
    }
    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // One postcode lookup on a window of the program's own context.
    void lookUp(ProgramContext& context) {
        context.errorBox = [this](const ErrorBox& box) { boxes_.push_back(box.text.toStdString()); };
        context.proxies = nullptr;
        // The replies are queued before the click, in the order of the requests: login, search,
        // logout. The session id given here comes back in the search request.
        server_->enqueue(FakeReply::xml(envelope("<ns1:loginResponse><return xsi:type=\"xsd:string\">" +
                                                 std::string(kSession) + "</return></ns1:loginResponse>")));
        server_->enqueue(
            FakeReply::xml(envelope("<ns1:addressReeksPostcodeSearchResponse><out "
                                    "xsi:nil=\"true\"/></ns1:addressReeksPostcodeSearchResponse>")));
        server_->enqueue(FakeReply::xml(envelope("<ns1:logoutResponse/>")));
        // The form ends with this call but the context stays with the test, so a second lookUp is
        // a new window in the same program run. The tests read the results straight afterwards, so
        // the lookup must be finished by then.
        TForm1 form(context);
        form.ePostcd->setText(QStringLiteral("1012JS"));
        form.Button1->click();
    }

    ScopedEnv env_;
    std::unique_ptr<FakeServer> server_;
    std::string dir_;
    std::vector<std::string> boxes_;
};

TEST_F(Trace, APostcodeLookupIsTracedWithItsSecretsMasked) {
    const std::string path = dir_ + "/trace.log";
    env_.set("VINDRAL_TRACE", path.c_str());
    ProgramContext context = vindralContext();
    lookUp(context);
    // boxes_.front() is evaluated only when the assertion fails, and then there is a box to show.
    ASSERT_TRUE(boxes_.empty()) << boxes_.front();

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string trace = fileText(path);
    EXPECT_EQ(count(trace, "==== "), 3u) << trace;
    // Every request and answer as sent: the server saw the password and the
    // session id; the trace shows the rest of each message byte for byte.
    const auto requests = server_->requests();
    // Fatal on a mismatch, because the lines below index into the requests.
    ASSERT_EQ(requests.size(), 3u);
    std::string login = requests[0].body;
    // If the server had not received the password, find would give npos and replace would throw,
    // so this also proves that it was sent whole.
    login.replace(login.find(kPassword), std::string(kPassword).size(), "***");
    EXPECT_THAT(trace, HasSubstr(login));
    std::string search = requests[1].body;
    // The session id's mask keeps the last four characters: "sess-9f8e7d6c5b4a3210-beef" becomes
    // "***beef". The password's mask keeps none.
    search.replace(search.find(kSession), std::string(kSession).size(), "***beef");
    EXPECT_THAT(trace, HasSubstr(search));
    EXPECT_THAT(trace, HasSubstr("<return xsi:type=\"xsd:string\">***beef</return>"));
    EXPECT_THAT(trace, HasSubstr("SOAPAction: \"http://127.0.0.1/address/soap.php/logout\""));
    EXPECT_THAT(trace, HasSubstr("HTTP/1.1 200 OK"));
    EXPECT_THAT(trace, HasSubstr("Connection: new"));
    EXPECT_THAT(trace, HasSubstr("Connection: reused"));
    EXPECT_THAT(trace, HasSubstr("TLS: TLSv1.3"));
    EXPECT_THAT(trace, HasSubstr("Proxy: none"));
    EXPECT_THAT(trace, HasSubstr("Times: name lookup "));
    // The secrets never whole.
    EXPECT_THAT(trace, Not(HasSubstr(kPassword)));
    EXPECT_THAT(trace, Not(HasSubstr(kSession)));

    // A second click appends.
    lookUp(context);
    // Three exchanges from each lookup make six; a file truncated by the second lookup would show
    // three.
    EXPECT_EQ(count(fileText(path), "==== "), 6u);
}

TEST_F(Trace, WithoutTheVariableNothingIsWritten) {
    env_.set("VINDRAL_TRACE", nullptr);
    ProgramContext context = vindralContext();
    EXPECT_EQ(context.trace, nullptr);
    lookUp(context);
    ASSERT_TRUE(boxes_.empty());
    std::vector<std::string> files;
    // Listing the whole directory catches a trace written under any name, not just trace.log.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"Vindral.conf"});
}

// A trace file that cannot be written is said once in a box; the lookup
// itself is done.
TEST_F(Trace, ASymbolicLinkAtThePathIsRefused) {
    const std::string target = dir_ + "/elsewhere";
    const std::string path = dir_ + "/trace.log";
    // The link's target does not exist, so a trace opened through the link would create it, which
    // the check on target below would notice.
    std::filesystem::create_symlink(target, path);
    env_.set("VINDRAL_TRACE", path.c_str());
    ProgramContext context = vindralContext();
    lookUp(context);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "The trace file " + path + " is a symbolic link; nothing was traced.");
    EXPECT_FALSE(std::filesystem::exists(target));
    // The same context is used again, so the box count stays at one while the requests go from
    // three to six: the refusal is reported once and holds up no request.
    lookUp(context);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(server_->requestCount(), 6u);
}

}  // namespace
