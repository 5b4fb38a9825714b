// Trust through the system's own certificate store, with no CA file set.
// The test authority is put into the system bundle only inside a private
// mount namespace (a copy of the bundle with it appended, bind-mounted over
// the real one), and the client half of the test runs there: this program
// re-executes itself inside it. The machine's own store is never touched.
#include "soapclient/Exceptions.h"
#include "soapclient/HTTPTransport.h"
#include "support/FakeServer.h"
#include "support/TestFiles.h"
#include "support/TestPKI.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vindral;

extern char** environ;

namespace {

const std::string kBody = "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope/>";

// The bundle libcurl reads when no CA setting is made.
std::string systemBundle() {
    CURL* h = curl_easy_init();
    char* path = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &path);
    std::string result = path ? path : "";
    curl_easy_cleanup(h);
    return result;
}

// The body read, or the text of the ESOAPHTTPException.
std::string call(HTTPTransport& transport, const std::string& url, const std::string& caFile = {}) {
    HTTPTransportOptions options;
    options.caFile = caFile;
    try {
        return transport.post(url, "", kBody, options);
    } catch (const ESOAPHTTPException& e) {
        return std::string("failed: ") + e.what();
    }
}

TEST(SystemTrust, AuthorityInTheSystemBundleIsTrustedWithoutAnySetting) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root (CI runs as root)";
    const TestPKI& pki = TestPKI::instance();
    const std::string bundle = systemBundle();
    ASSERT_FALSE(bundle.empty()) << "libcurl names no CA bundle";
    ASSERT_TRUE(std::filesystem::exists(bundle)) << bundle;

    FakeServer ofTestCA(tlsServing(pki.server()));
    FakeServer ofOtherCA(tlsServing(pki.untrusted()));
    for (FakeServer* s : {&ofTestCA, &ofOtherCA})
        s->setFallback([](const FakeRequest&) { return FakeReply::xml("<ok/>"); });

    // Outside the namespace the test authority is in neither place.
    HTTPTransport outside;
    const std::string refused = call(outside, ofTestCA.url("/soap"));
    EXPECT_NE(refused.find("failed: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

    const std::string patched = (std::filesystem::path(pki.caFile()).parent_path() / "system-bundle.pem").string();
    std::ofstream(patched, std::ios::binary) << readFile(bundle) << "\n" << readFile(pki.caFile());

    // Everything the child needs is made before fork: it only makes
    // system calls until it has executed this program again.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("TRUST_TEST_CA_URL=" + ofTestCA.url("/soap"));
    env.push_back("TRUST_OTHER_CA_URL=" + ofOtherCA.url("/soap"));
    env.push_back("TRUST_OTHER_CA_FILE=" + pki.untrustedCaFile());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SystemTrustClient.*";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(91);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(92);
        if (::mount(patched.c_str(), bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(93);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(94);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "client ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "91-94: the namespace could not be set up; else the client's tests failed";

    // The system bundle outside is as it was.
    EXPECT_EQ(readFile(bundle).find(readFile(pki.caFile())), std::string::npos);
    EXPECT_EQ(ofTestCA.requestCount(), 2u);
    EXPECT_EQ(ofOtherCA.requestCount(), 1u);
}

// The client half, run only by the test above inside its namespace.
TEST(SystemTrustClient, DISABLED_InsideTheNamespace) {
    const char* testCA = std::getenv("TRUST_TEST_CA_URL");
    const char* otherCA = std::getenv("TRUST_OTHER_CA_URL");
    const char* otherCAFile = std::getenv("TRUST_OTHER_CA_FILE");
    ASSERT_TRUE(testCA && otherCA && otherCAFile) << "run by SystemTrust only";

    {
        SCOPED_TRACE("no CA file: the system's store alone");
        HTTPTransport transport;
        EXPECT_EQ(call(transport, testCA), "<ok/>");
        const std::string refused = call(transport, otherCA);
        EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
    }
    {
        SCOPED_TRACE("a CA file adds to the system's store");
        HTTPTransport transport;
        EXPECT_EQ(call(transport, testCA, otherCAFile), "<ok/>");
        EXPECT_EQ(call(transport, otherCA, otherCAFile), "<ok/>");
    }
}

}  // namespace
