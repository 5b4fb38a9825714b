// Vindral's readings of its settings: where start-up says they are, what
// each lookup reads afresh, and what it reports.

#include "postcode/VindralSettings.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "support/FakeKeyring.h"
#include "support/ProxyOf.h"
#include "support/ScopedEnv.h"
#include "support/TestPKI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

using namespace vindral;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Writes small settings files into a temporary directory and checks what Vindral reads from them.
// The reading has two stages: readVindralSettings checks hosts, port, limits and CA file at once,
// while the user name and password are taken from the returned file object only when asked for,
// and fail only then. Tests name the file in a context through contextFor and turn a thrown
// SettingsError into text through errorOf. The file is read anew at each call, so a test can
// rewrite it between two calls on one context.
class VindralSettingsTest : public ::testing::Test {
protected:
    VindralSettingsTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vindral-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~VindralSettingsTest() override { std::filesystem::remove_all(dir_); }
    // Replaces the whole file and sets the mode explicitly, so neither the umask nor the mode from
    // an earlier write carries over: a second write without a mode ends at 0600 even after a 0644
    // one.
    std::string write(const std::string& text, mode_t mode = 0600) {
        const std::string path = dir_ + "/Vindral.conf";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    static ProgramContext contextFor(const std::string& path, std::shared_ptr<Keyring> keyring = nullptr) {
        return {.program = "Vindral", .settingsPath = path, .keyring = std::move(keyring)};
    }
    // Only SettingsError is turned into text; another exception escapes and fails the test. When
    // nothing is thrown, the fixed text makes the caller's matcher fail with a readable message.
    template <class F>
    static std::string errorOf(F&& f) {
        try {
            f();
        } catch (const SettingsError& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::string dir_;
};

TEST_F(VindralSettingsTest, FullFileReachesTheAddressContract) {
    // The numbers all differ from the defaults that the next test expects, so a setting that was
    // ignored would show. The CA file has to be a real one, as a path to nothing is refused.
    const std::string path = write(
        "AddressServiceHost=svc.example\n"
        "AddressNamespaceHost=ns.example\n"
        "AddressServiceUser=tester_0a1b2c3d\n"
        "AddressServicePassword=0123456789abcdef0123456789abcdef\n"
        "AddressServicePort=8443\n"
        "CACertificates=" +
        TestPKI::instance().caFile() +
        "\n"
        "ConnectTimeoutSeconds=5\n"
        "StallTimeoutSeconds=7\n"
        "CallTimeoutSeconds=90\n"
        "MaxResponseMegabytes=12\n");
    const VindralSettings read = readVindralSettings(contextFor(path));
    const AddressServiceSettings& s = read.address;
    EXPECT_EQ(s.serviceHost, "svc.example");
    EXPECT_EQ(s.namespaceHost, "ns.example");
    EXPECT_EQ(s.servicePort, 8443);
    EXPECT_EQ(s.caFile, TestPKI::instance().caFile());
    EXPECT_EQ(s.connectTimeout, std::chrono::seconds(5));
    EXPECT_EQ(s.stallTimeout, std::chrono::seconds(7));
    EXPECT_EQ(s.callTimeout, std::chrono::seconds(90));
    // Megabytes are counted in powers of two: 12 << 20 is 12,582,912 bytes.
    EXPECT_EQ(s.maxResponseBytes, std::size_t(12) << 20);
    EXPECT_EQ(s.source, path);
    EXPECT_EQ(read.file.path(), path);
    EXPECT_EQ(AddressServiceUser(read.file), "tester_0a1b2c3d");
    EXPECT_EQ(addressServicePassword(read.file), "0123456789abcdef0123456789abcdef");
}

// A missing file is no error in itself: port and limits fall back to their defaults, and the
// complaint waits until the user name or password is asked for. It still names the path where the
// file was expected.
TEST_F(VindralSettingsTest, NoFileReadsAsDefaults) {
    const std::string path = dir_ + "/absent.conf";
    const VindralSettings read = readVindralSettings(contextFor(path));
    const AddressServiceSettings& s = read.address;
    EXPECT_EQ(s.serviceHost, "");
    EXPECT_EQ(s.servicePort, 443);
    EXPECT_EQ(s.connectTimeout, std::chrono::seconds(30));
    EXPECT_EQ(s.stallTimeout, std::chrono::seconds(60));
    EXPECT_EQ(s.callTimeout, std::chrono::seconds(300));
    EXPECT_EQ(s.maxResponseBytes, std::size_t(100) << 20);
    EXPECT_EQ(s.source, path);
    EXPECT_THAT(errorOf([&] { AddressServiceUser(read.file); }),
                AllOf(HasSubstr("AddressServiceUser"), HasSubstr(path)));
    EXPECT_THAT(errorOf([&] { addressServicePassword(read.file); }),
                AllOf(HasSubstr("AddressServicePassword"), HasSubstr(path)));
}

TEST_F(VindralSettingsTest, UnusableValueStopsTheLookup) {
    struct Row {
        const char* line;
        const char* names;  // what the message must name besides the file
    } const rows[] = {
        {"AddressServicePort=https", "AddressServicePort on line 4"},
        {"AddressServicePort=0", "AddressServicePort on line 4"},
        {"ConnectTimeoutSeconds=-3", "ConnectTimeoutSeconds on line 4"},
        {"StallTimeoutSeconds=1e3", "StallTimeoutSeconds on line 4"},
        {"no equals sign here", "Line 4"},
        {"CACertificates=/a.pem, /b.pem", "CACertificates on line 4"},
        {"CACertificates=/nonexistent/ca.pem", "CACertificates on line 4"},
        {"CallTimeoutSeconds=0", "CallTimeoutSeconds on line 4"},
        {"MaxResponseMegabytes=lots", "MaxResponseMegabytes on line 4"},
        // The line break before the password was lost: the error box must
        // not show what follows.
        {"ConnectTimeoutSeconds=30AddressServicePassword=geheim", "ConnectTimeoutSeconds on line 4"},
        {"CACertificates=/etc/ca.pemAddressServicePassword=geheim", "CACertificates on line 4"},
    };
    // In the rows with two equals signs the message must name the first setting: in
    // "ConnectTimeoutSeconds=30AddressServicePassword=geheim" everything after the first sign is
    // the value, and it is no number. The message may therefore not quote the value.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string path = write(std::string("AddressServiceHost=svc.example\n"
                                                   "AddressServiceUser=tester\n"
                                                   "AddressServicePassword=pw\n") +
                                       row.line + "\n");
        // The lookup is stopped before its first request.
        EXPECT_THAT(errorOf([&] { readVindralSettings(contextFor(path)); }),
                    AllOf(HasSubstr(row.names), HasSubstr(path), Not(HasSubstr("geheim"))));
    }
}

// VINDRAL_CONFIG may name anything; what is no file must neither hold up
// the window nor be read as settings. Start-up only takes the name.
TEST_F(VindralSettingsTest, SettingsPathThatIsNoFileIsRefusedAtOnce) {
    // Opening a named pipe for reading normally blocks until a writer comes, and none does here,
    // so a reader that simply opened the path would hang this test.
    const std::string fifo = dir_ + "/Vindral.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The environment change lasts only as long as the lambda. The reading below therefore has to
    // use the path stored in the context, not the variable.
    const ProgramContext context = [&] {
        ScopedEnv env;
        env.set("VINDRAL_CONFIG", fifo.c_str());
        return vindralContext();
    }();
    EXPECT_EQ(context.program, "Vindral");
    EXPECT_EQ(context.settingsPath, fifo);
    EXPECT_EQ(errorOf([&] { readVindralSettings(context); }),
              "Settings cannot be read: the settings file " + fifo + " is a named pipe, not a regular file");
}

TEST_F(VindralSettingsTest, EachReadingSeesTheFileAsItIsNow) {
    // A user follows an error's advice and presses again: the fixed file
    // counts without a restart.
    const std::string path = write("AddressServiceHost=svc.example\nAddressServicePassword=pw\n", 0644);
    // One context serves all the readings below, so a changed result can only come from the file.
    const ProgramContext context = contextFor(path);
    // The file is readable by others at 0644, and it is the request for the password that fails,
    // with the remedy in the message.
    EXPECT_THAT(errorOf([&] { addressServicePassword(readVindralSettings(context).file); }), HasSubstr("chmod 600"));
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(addressServicePassword(readVindralSettings(context).file), "pw");

    // This write also drops the password line, which readVindralSettings does not miss; only the
    // bad port stops it.
    write("AddressServiceHost=other.example\nAddressServicePort=oops\n");
    EXPECT_THAT(errorOf([&] { readVindralSettings(context); }), HasSubstr("AddressServicePort"));
    write("AddressServiceHost=other.example\nAddressServicePort=8443\n");
    // The failed reading before this one leaves nothing behind in the context.
    EXPECT_EQ(readVindralSettings(context).address.servicePort, 8443);
    EXPECT_EQ(readVindralSettings(context).address.serviceHost, "other.example");
}

TEST_F(VindralSettingsTest, PasswordRulesApplyToTheLookupsLogin) {
    const std::string path =
        write("AddressServiceHost=svc.example\nAddressServiceUser=tester\nAddressServicePassword=in-the-open\n", 0644);
    // The open mode matters for the password only; the user name is still given out.
    EXPECT_EQ(AddressServiceUser(readVindralSettings(contextFor(path)).file), "tester");
    EXPECT_THAT(errorOf([&] { addressServicePassword(readVindralSettings(contextFor(path)).file); }),
                AllOf(HasSubstr("chmod 600 " + path), Not(HasSubstr("in-the-open"))));

    auto keyring = std::make_shared<FakeKeyring>();
    // The entry's key is the context's program name, a slash and the setting's name.
    keyring->entries["Vindral/AddressServicePassword"] = "from-keyring";
    // The file is still at 0644 and still holds its own password, yet the keyring's entry is
    // returned and the mode raises no error.
    EXPECT_EQ(addressServicePassword(readVindralSettings(contextFor(path, keyring)).file), "from-keyring");
}

}  // namespace

namespace {

// The contract's own form of the factory, as the windows call it, once
// main() has set it from the program's context.
TEST_F(VindralSettingsTest, FactoryWithoutSettingsReadsThemAsAClickDoes) {
    // The source is shared by the whole process. Resetting it in a destructor also covers an early
    // exit by exception, so later tests do not inherit this one's source.
    struct Unset {
        ~Unset() { setAddressPortSource({}); }
    } unset;
    // Both versions of the file end with these lines, so they differ in the service host alone.
    const std::string hosts = "AddressNamespaceHost=ns.example\nCallTimeoutSeconds=42\n";
    ProgramContext context = contextFor(write("AddressServiceHost=svc.example\n" + hosts));

    // The settings file already exists here, but without a source the factory does not look for it
    // and reports the host as missing.
    EXPECT_THAT(errorOf([] { GetAddressPort(false, {}, nullptr); }),
                HasSubstr("the setting AddressServiceHost is missing"));

    setAddressPortSource(vindralAddressPorts(context));
    const std::shared_ptr<QuorviaPortType> first = GetAddressPort(false, {}, nullptr);
    // This reference is used again after the second port is made, so first has to stay alive until
    // the end.
    THTTPRIO& rio = proxyOf(first);
    // The file names no port, so the default 443 appears in the address.
    EXPECT_EQ(rio.url(), "https://svc.example:443/address/soap.php");
    EXPECT_EQ(rio.transportOptions().transport.callTimeout, std::chrono::seconds(42));
    // The port uses the context's own connections object rather than one made for itself.
    EXPECT_EQ(rio.transportOptions().connections, context.connections);
    const OperationInfo& login = rio.boundPort()->operations.front();
    // The action is built from the service host with http and no port, although the calls go to
    // the https address checked above.
    EXPECT_EQ(rio.soapAction(login), "http://svc.example/address/soap.php/login");

    // A fix to the file counts at the next call; the first port's contract,
    // now replaced in the context, lives on with it.
    write("AddressServiceHost=other.example\n" + hosts);
    const std::shared_ptr<QuorviaPortType> second = GetAddressPort(false, {}, nullptr);
    EXPECT_EQ(proxyOf(second).url(), "https://other.example:443/address/soap.php");
    // The first port keeps svc.example in its actions while the second already calls
    // other.example, so a rewritten file does not change a port that is in use.
    EXPECT_EQ(rio.soapAction(login), "http://svc.example/address/soap.php/login");
}

}  // namespace
