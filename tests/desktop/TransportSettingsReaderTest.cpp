// The CA file setting is checked when it is read, so that a bad file is
// reported with the setting's name before any request is made.
#include "desktop/TransportSettingsReader.h"
#include "soapclient/Exceptions.h"
#include "support/TestFiles.h"
#include "support/TestPKI.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace vindral;

namespace {

TEST(TransportSettings, CACertificatesFileIsCheckedWhenRead) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("transport-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = [&](const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const TestPKI& pki = TestPKI::instance();
    const std::string ca = readFile(pki.caFile());
    std::string damaged = ca;
    damaged.replace(damaged.find('\n') + 10, 8, "!!!!!!!!");
    // One whole 64-character line less: still base64, but cut short.
    std::string truncated = ca;
    const std::size_t second = truncated.find('\n', truncated.find('\n') + 1) + 1;
    truncated.erase(second, truncated.find('\n', second) + 1 - second);
    const std::string fifo = (dir / "fifo.pem").string();
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The real system bundle: hundreds of certificates with comments between.
    const std::string systemBundle = "/etc/ssl/certs/ca-certificates.crt";

    struct Row {
        const char* name;
        std::string caFile;   // empty: the setting is not there
        std::string problem;  // empty: accepted
    };
    const Row rows[] = {
        {"not set", "", ""},
        {"one authority", pki.caFile(), ""},
        {"two authorities and text around them", file("two.pem", "# ours\n" + ca + readFile(pki.untrustedCAFile())),
         ""},
        {"missing", (dir / "absent.pem").string(), "cannot be read (No such file or directory)"},
        {"a password joined to it by a lost line break", (dir / "ca.pemAddressServicePassword=geheim").string(),
         "cannot be read (No such file or directory)"},
        {"a folder", dir.string(), "is a folder"},
        // Neither may hold up the click: a pipe would wait for a writer, a
        // device would be read until the size limit.
        {"a named pipe", fifo, "is a named pipe, not a regular file"},
        {"a device", "/dev/zero", "is a device, not a regular file"},
        {"empty", file("empty.pem", ""), "holds no PEM certificate"},
        {"a key, no certificate", file("key.pem", readFile(pki.server().keyFile)), "holds no PEM certificate"},
        {"a damaged certificate", file("damaged.pem", damaged), "holds no PEM certificate"},
        {"a truncated certificate", file("truncated.pem", truncated), "holds no PEM certificate"},
        {"a damaged certificate before a whole one", file("damaged-then-whole.pem", damaged + ca), ""},
        {"Windows line ends",
         file("crlf.pem",
              [&] {
                  std::string crlf;
                  for (const char c : ca) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                  return crlf;
              }()),
         ""},
        {"the system's own bundle", systemBundle, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string settingsPath =
            file("Vindral.conf", row.caFile.empty() ? "" : "# trust\nCACertificates=" + row.caFile + "\n");
        const SettingsFile settings("Vindral", settingsPath, nullptr);
        try {
            EXPECT_EQ(readCACertificates(settings), row.caFile);
            EXPECT_EQ(row.problem, "");
        } catch (const SettingsError& e) {
            // The CA file is named by the line that names it, never by its
            // path: the value may have swallowed the next line.
            EXPECT_EQ(e.what(),
                      "Setting CACertificates on line 2 of " + settingsPath + " names a file that " + row.problem);
        }
    }
    std::filesystem::remove_all(dir);
}

// Both programs read these keys through one function: what each row's file
// says, or the transport's defaults, lands in the settings; a value out of
// range is refused by its key.
TEST(TransportSettings, SharedKeysAreReadOnceForBothPrograms) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("transport-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Quillet.conf").string();
    const std::string ca = TestPKI::instance().caFile();

    const auto limits = [](std::string caFile, long connect, long stall, long call, std::size_t megabytes) {
        return TransportSettings{std::move(caFile), std::chrono::seconds(connect), std::chrono::seconds(stall),
                                 std::chrono::seconds(call), megabytes << 20};
    };
    struct Row {
        const char* name;
        std::string text;
        TransportSettings expected;
        const char* refusedKey;  // nullptr: the file is accepted
    };
    const Row rows[] = {
        {"nothing set: the transport's defaults", "", limits("", 30, 60, 300, 100), nullptr},
        {"everything set",
         "CACertificates=" + ca +
             "\nConnectTimeoutSeconds=5\nStallTimeoutSeconds=7\nCallTimeoutSeconds=90\n"
             "MaxResponseMegabytes=12\n",
         limits(ca, 5, 7, 90, 12), nullptr},
        {"upper bounds", "ConnectTimeoutSeconds=3600\nCallTimeoutSeconds=86400\nMaxResponseMegabytes=4096\n",
         limits("", 3600, 60, 86400, 4096), nullptr},
        {"connect time-out zero", "ConnectTimeoutSeconds=0\n", {}, "ConnectTimeoutSeconds"},
        {"stall time-out past an hour", "StallTimeoutSeconds=3601\n", {}, "StallTimeoutSeconds"},
        {"call time-out past a day", "CallTimeoutSeconds=86401\n", {}, "CallTimeoutSeconds"},
        {"response limit negative", "MaxResponseMegabytes=-1\n", {}, "MaxResponseMegabytes"},
        {"a lost line break joins a password to a number",
         "ConnectTimeoutSeconds=30AddressServicePassword=geheim\n",
         {},
         "ConnectTimeoutSeconds"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
        const SettingsFile file("Quillet", path, nullptr);
        // Values left from before must not survive: absent keys take defaults.
        TransportSettings got = limits("/old/ca.pem", 1, 2, 3, 4);
        if (!row.refusedKey) {
            readTransportSettings(file, got);
            EXPECT_EQ(got.caFile, row.expected.caFile);
            EXPECT_EQ(got.connectTimeout, row.expected.connectTimeout);
            EXPECT_EQ(got.stallTimeout, row.expected.stallTimeout);
            EXPECT_EQ(got.callTimeout, row.expected.callTimeout);
            EXPECT_EQ(got.maxResponseBytes, row.expected.maxResponseBytes);
        } else {
            try {
                readTransportSettings(file, got);
                ADD_FAILURE() << "accepted";
            } catch (const SettingsError& e) {
                EXPECT_NE(std::string(e.what()).find(row.refusedKey), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).find("geheim"), std::string::npos) << e.what();
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
