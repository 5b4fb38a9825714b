// Trust through the system's own certificate store, with no CA file set.
// The test authority is put into the system's store only inside a private
// mount namespace, as the system's certificate tool would put it there: into
// the bundle and, with its hash name, into the folder (copies of both,
// bind-mounted over the real ones). The client half of the test runs there:
// this program re-executes itself inside it. The machine's own store is
// never touched.
#include "soapclient/ConnectionPool.h"
#include "soapclient/Exceptions.h"
#include "soapclient/HTTPTransport.h"
#include "support/FakeServer.h"
#include "support/TestFiles.h"
#include "support/TestPKI.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vindral;

extern char** environ;

namespace {

const std::string kBody = "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope/>";

// The store libcurl reads when no CA setting is made: its bundle and its
// hashed folder (either may be empty).
struct SystemStore {
    std::string bundle, folder;
};

SystemStore systemStore() {
    CURL* h = curl_easy_init();
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(h, CURLINFO_CAPATH, &folder);
    SystemStore store{bundle ? bundle : "", folder ? folder : ""};
    curl_easy_cleanup(h);
    return store;
}

// The name under which OpenSSL looks the certificate of pemFile up in a
// hashed folder.
std::string hashName(const std::string& pemFile) {
    std::FILE* f = std::fopen(pemFile.c_str(), "r");
    if (!f) return {};
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    return name;
}

// The body read, or the text of the ESOAPHTTPException.
std::string call(HTTPTransport& transport, const std::string& url, const std::string& caFile = {},
                 std::shared_ptr<ConnectionPool> pool = {}) {
    HTTPTransportOptions options;
    options.transport.caFile = caFile;
    options.connections = std::move(pool);
    try {
        return transport.post(url, "", kBody, options);
    } catch (const ESOAPHTTPException& e) {
        return std::string("failed: ") + e.what();
    }
}

TEST(SystemTrust, AuthorityInTheSystemBundleIsTrustedWithoutAnySetting) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root (CI runs as root)";
    const TestPKI& pki = TestPKI::instance();
    const SystemStore store = systemStore();
    const std::string& bundle = store.bundle;
    ASSERT_FALSE(bundle.empty()) << "libcurl names no CA bundle";
    ASSERT_TRUE(std::filesystem::exists(bundle)) << bundle;
    const bool withFolder = !store.folder.empty() && std::filesystem::is_directory(store.folder);

    FakeServer ofTestCA(tlsServing(pki.server()));
    FakeServer ofOtherCA(tlsServing(pki.untrusted()));
    for (FakeServer* s : {&ofTestCA, &ofOtherCA})
        s->setFallback([](const FakeRequest&) { return FakeReply::xml("<ok/>"); });

    // Outside the namespace the test authority is in neither place.
    HTTPTransport outside;
    const std::string refused = call(outside, ofTestCA.url("/soap"));
    EXPECT_NE(refused.find("failed: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

    // The patched store: the bundle with the test authority appended and,
    // where there is a folder, a copy of it holding that bundle and the
    // authority under its hash name.
    namespace fs = std::filesystem;
    const fs::path work = fs::path(pki.caFile()).parent_path();
    std::string patchedFolder;
    std::string patched = (work / "system-bundle.pem").string();
    if (withFolder) {
        patchedFolder = (work / "system-folder").string();
        fs::remove_all(patchedFolder);
        fs::create_directory(patchedFolder);
        for (const fs::directory_entry& e : fs::directory_iterator(store.folder)) {
            const fs::path to = fs::path(patchedFolder) / e.path().filename();
            if (e.is_symlink())
                fs::copy_symlink(e.path(), to);
            else if (e.is_regular_file())
                fs::copy_file(e.path(), to);
        }
        const std::string hash = hashName(pki.caFile());
        ASSERT_FALSE(hash.empty());
        ASSERT_FALSE(fs::exists(fs::path(patchedFolder) / hash)) << "hash name taken: " << hash;
        fs::copy_file(pki.caFile(), fs::path(patchedFolder) / "vindral-test-ca.pem");
        fs::create_symlink("vindral-test-ca.pem", fs::path(patchedFolder) / hash);
        if (fs::path(bundle).parent_path() == fs::path(store.folder)) {
            fs::remove(fs::path(patchedFolder) / fs::path(bundle).filename());
            patched = (fs::path(patchedFolder) / fs::path(bundle).filename()).string();
        }
    }
    std::ofstream(patched, std::ios::binary) << readFile(bundle) << "\n" << readFile(pki.caFile());
    const bool bundleInFolder = withFolder && fs::path(patched).parent_path() == fs::path(patchedFolder);

    // Everything the child needs is made before fork: it only makes
    // system calls until it has executed this program again.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("TRUST_TEST_CA_URL=" + ofTestCA.url("/soap"));
    env.push_back("TRUST_OTHER_CA_URL=" + ofOtherCA.url("/soap"));
    env.push_back("TRUST_OTHER_CA_FILE=" + pki.untrustedCAFile());
    env.push_back("TRUST_TEST_CA_FILE=" + pki.caFile());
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
        if (withFolder && ::mount(patchedFolder.c_str(), store.folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(93);
        if (!bundleInFolder && ::mount(patched.c_str(), bundle.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(93);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(94);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "client ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "91-94: the namespace could not be set up; else the client's tests failed";

    // The system's store outside is as it was.
    EXPECT_EQ(readFile(bundle).find(readFile(pki.caFile())), std::string::npos);
    if (withFolder) {
        EXPECT_FALSE(fs::exists(fs::path(store.folder) / hashName(pki.caFile())));
    }
    EXPECT_EQ(ofTestCA.requestCount(), 4u);
    EXPECT_EQ(ofOtherCA.requestCount(), 1u);
}

// The client half, run only by the test above inside its namespace.
TEST(SystemTrustClient, DISABLED_InsideTheNamespace) {
    const char* testCA = std::getenv("TRUST_TEST_CA_URL");
    const char* otherCA = std::getenv("TRUST_OTHER_CA_URL");
    const char* otherCAFile = std::getenv("TRUST_OTHER_CA_FILE");
    const char* testCAFile = std::getenv("TRUST_TEST_CA_FILE");
    ASSERT_TRUE(testCA && otherCA && otherCAFile && testCAFile) << "run by SystemTrust only";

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
    {
        SCOPED_TRACE("the store changes under a kept connection");
        // The test authority taken out as the certificate tool would take
        // it out: its hash name from the folder, or its text from the bundle.
        const SystemStore store = systemStore();
        const bool withFolder = !store.folder.empty() && std::filesystem::is_directory(store.folder);
        const std::string ca = readFile(testCAFile);
        const std::string link = withFolder ? store.folder + "/" + hashName(testCAFile) : std::string();
        const std::string linked = withFolder ? std::filesystem::read_symlink(link).string() : std::string();
        const std::string patched = readFile(store.bundle);
        ASSERT_GT(patched.size(), ca.size());
        const auto takeOut = [&] {
            if (withFolder)
                std::filesystem::remove(link);
            else
                std::ofstream(store.bundle, std::ios::binary | std::ios::trunc)
                    << patched.substr(0, patched.size() - ca.size() - 1);
        };
        const auto putBack = [&] {
            if (withFolder)
                std::filesystem::create_symlink(linked, link);
            else
                std::ofstream(store.bundle, std::ios::binary | std::ios::trunc) << patched;
        };
        const auto pool = std::make_shared<ConnectionPool>();
        HTTPTransport transport;
        EXPECT_EQ(call(transport, testCA, {}, pool), "<ok/>");
        takeOut();
        const std::string refused = call(transport, testCA, {}, pool);
        EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
        putBack();
        EXPECT_EQ(call(transport, testCA, {}, pool), "<ok/>");
    }
}

}  // namespace
