// Settings files: required values, whole numbers, where the file lives, and
// where a password may come from.

#include "desktop/TKeyring.h"
#include "desktop/TSettingsFile.h"
#include "soapclient/Exceptions.h"
#include "tests/support/FakeKeyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "settings-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Each file gets a folder of its own: Qt caches a settings file by path
    // and may not notice a rewrite within the file system's time resolution.
    std::string file(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string folder = path_ + "/" + std::to_string(++files_);
        std::filesystem::create_directory(folder);
        const std::string p = folder + "/" + name;
        std::ofstream(p) << text;
        ::chmod(p.c_str(), mode);
        return p;
    }
    const std::string& path() const { return path_; }

private:
    int files_ = 0;
    std::string path_;
};

// Sets an environment variable for one scope, or unsets it (nullopt).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const ESettingsError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(SettingsFile, RequireNamesTheKeyAndTheFile) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> value;  // nullopt: an error
    } const rows[] = {
        {"plain", "AddressServiceHost=svc.example\n", "svc.example"},
        {"General section", "[General]\nAddressServiceHost=svc.example\n", "svc.example"},
        {"quoted comma", "AddressServiceHost=\"a,b\"\n", "a,b"},
        {"UTF-8", "AddressServiceHost=\xC3\xA9\xC3\xA9n\n", "\xC3\xA9\xC3\xA9n"},
        {"missing", "AddressServiceUser=someone\n", std::nullopt},
        {"empty", "AddressServiceHost=\n", std::nullopt},
        {"only inside another section", "[Address]\nAddressServiceHost=svc.example\n", std::nullopt},
        {"wrong letter case", "addressservicehost=svc.example\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("Vindral.conf", row.text);
        const TSettingsFile settings("Vindral", path, nullptr);
        if (row.value) {
            EXPECT_EQ(settings.require("AddressServiceHost"), *row.value);
        } else {
            EXPECT_EQ(errorOf([&] { settings.require("AddressServiceHost"); }),
                      "Setting AddressServiceHost is not set in " + path);
            EXPECT_EQ(settings.value("AddressServiceHost", "fallback"), "fallback");
        }
    }
}

TEST(SettingsFile, MissingFileIsEmptyAndSaysSo) {
    TempDir dir;
    const std::string path = dir.path() + "/absent/Vindral.conf";
    const TSettingsFile settings("Vindral", path, nullptr);
    EXPECT_EQ(settings.value("AddressServicePort", "443"), "443");
    EXPECT_EQ(errorOf([&] { settings.require("AddressServiceUser"); }),
              "Setting AddressServiceUser is not set: the settings file " + path + " does not exist");
}

TEST(SettingsFile, UnquotedCommaIsAnErrorNotAShortenedValue) {
    TempDir dir;
    // QSettings would hand back a list here and lose the separator.
    const std::string path = dir.file("Vindral.conf", "CACertificates=/a, /b\nAddressServicePassword=x,y\n");
    const TSettingsFile settings("Vindral", path, nullptr);
    EXPECT_EQ(errorOf([&] { settings.value("CACertificates"); }),
              "Setting CACertificates in " + path + " cannot be read as text; put its value in double quotes");
    EXPECT_THAT(errorOf([&] { settings.password("AddressServicePassword"); }),
                AllOf(HasSubstr("AddressServicePassword"), HasSubstr("double quotes"), Not(HasSubstr("x,y"))));
}

TEST(SettingsFile, WholeNumbersWithinTheirRange) {
    TempDir dir;
    struct Row {
        const char* text;
        std::optional<int> value;
    } const rows[] = {
        {nullptr, 443},  // key absent: the fallback
        {"", 443},
        {"8443", 8443},
        {" 30 ", 30},
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"99999999999", std::nullopt},
        {"12x", std::nullopt},
        {"0x1F", std::nullopt},
        {"abc", std::nullopt},
        {"4 43", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "(absent)");
        const std::string path =
            dir.file("Vindral.conf", row.text ? std::string("AddressServicePort=\"") + row.text + "\"\n" : "");
        const TSettingsFile settings("Vindral", path, nullptr);
        if (row.value)
            EXPECT_EQ(settings.integer("AddressServicePort", 443, 1, 65535), *row.value);
        else
            EXPECT_EQ(errorOf([&] { settings.integer("AddressServicePort", 443, 1, 65535); }),
                      "Setting AddressServicePort in " + path + " must be a whole number from 1 to 65535, not \"" +
                          row.text + "\"");
    }
}

TEST(SettingsFile, DefaultPathFollowsTheEnvironment) {
    struct Row {
        const char* name;
        std::optional<std::string> named, xdg;
        std::string expected;
    } const rows[] = {
        {"named file", "/etc/vindral/test.conf", "/xdg", "/etc/vindral/test.conf"},
        {"empty name: XDG", "", "/xdg", "/xdg/Vindral/Vindral.conf"},
        {"XDG", std::nullopt, "/xdg", "/xdg/Vindral/Vindral.conf"},
        {"no XDG: home", std::nullopt, std::nullopt, "/home/tester/.config/Vindral/Vindral.conf"},
        {"relative XDG is ignored", std::nullopt, "rel/dir", "/home/tester/.config/Vindral/Vindral.conf"},
    };
    ScopedEnv home("HOME", "/home/tester");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv named("VINDRAL_CONFIG", row.named);
        ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
        EXPECT_EQ(TSettingsFile::DefaultPath("Vindral", "VINDRAL_CONFIG"), row.expected);
    }
}

TEST(SettingsFile, PasswordFromKeyringOrPrivateFileOnly) {
    TempDir dir;
    const std::string secret = "f00dfeedf00dfeedf00dfeedf00dfeed";
    struct Row {
        const char* name;
        mode_t mode;
        bool inFile;
        std::optional<std::string> inKeyring;
        std::optional<std::string> value;  // nullopt: an error
    } const rows[] = {
        {"private file", 0600, true, std::nullopt, secret},
        {"owner read only", 0400, true, std::nullopt, secret},
        {"world-readable file", 0644, true, std::nullopt, std::nullopt},
        {"group-readable file", 0640, true, std::nullopt, std::nullopt},
        {"group-writable file", 0620, true, std::nullopt, std::nullopt},
        {"others execute bit", 0601, true, std::nullopt, std::nullopt},
        {"keyring wins over a private file", 0600, true, "from-keyring", "from-keyring"},
        {"keyring entry, world-readable file", 0644, true, "from-keyring", "from-keyring"},
        {"keyring entry, none in file", 0644, false, "from-keyring", "from-keyring"},
        {"nowhere", 0600, false, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(
            "Vindral.conf",
            "AddressServiceUser=tester\n" + (row.inFile ? "AddressServicePassword=" + secret + "\n" : ""), row.mode);
        auto keyring = std::make_shared<FakeKeyring>();
        if (row.inKeyring) keyring->entries["Vindral/AddressServicePassword"] = *row.inKeyring;
        const TSettingsFile settings("Vindral", path, keyring);

        if (row.value) {
            EXPECT_EQ(settings.password("AddressServicePassword"), *row.value);
        } else {
            const std::string message = errorOf([&] { settings.password("AddressServicePassword"); });
            EXPECT_THAT(message, AllOf(HasSubstr("AddressServicePassword"), HasSubstr(path),
                                       HasSubstr("chmod 600 " + path),
                                       HasSubstr("secret-tool store --label='Vindral AddressServicePassword' "
                                                 "program Vindral key AddressServicePassword"),
                                       Not(HasSubstr(secret))));
        }
        ASSERT_EQ(keyring->asked.size(), 1u);
        EXPECT_EQ(keyring->asked[0], std::make_pair(std::string("Vindral"), std::string("AddressServicePassword")));
    }
}

TEST(SettingsFile, OptionalPasswordFallsBackOnlyWhenFoundNowhere) {
    TempDir dir;
    const std::string privatePath = dir.file("private.conf", "TestServiceId=ZarnDealer\n", 0600);
    const std::string openPath = dir.file("open.conf", "TestPassword=geheim\n", 0644);
    EXPECT_EQ(TSettingsFile("Quillet", privatePath, nullptr).password("TestPassword", ""), "");
    EXPECT_EQ(TSettingsFile("Quillet", dir.path() + "/absent.conf", nullptr).password("TestPassword", ""), "");
    // A password that is there but exposed is an error, not the fallback.
    EXPECT_THAT(errorOf([&] { TSettingsFile("Quillet", openPath, nullptr).password("TestPassword", ""); }),
                AllOf(HasSubstr("chmod 600"), Not(HasSubstr("geheim"))));
}

TEST(SecretServiceKeyring, NoSessionBusMeansNoEntryAtOnce) {
    TempDir dir;
    dir.file("bus", "not a socket");
    struct Row {
        const char* name;
        std::optional<std::string> busAddress;
        std::optional<std::string> runtimeDir;
    } const rows[] = {
        {"nothing set", std::nullopt, std::nullopt},
        {"runtime dir without a bus", std::nullopt, dir.path() + "/absent"},
        {"runtime dir whose bus is a file", std::nullopt, dir.path()},
        {"bus address that nothing listens on", "unix:path=" + dir.path() + "/no-such-socket", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", row.busAddress);
        ScopedEnv runtime("XDG_RUNTIME_DIR", row.runtimeDir);
        ScopedEnv display("DISPLAY", std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SecretServiceKeyring()->lookup("Vindral", "AddressServicePassword"), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// Run by keyring-session.sh inside a private D-Bus session with a Secret
// Service that holds one entry; skipped elsewhere.
TEST(SecretServiceKeyring, FindsAnEntryStoredWithSecretTool) {
    const char* expected = std::getenv("VINDRAL_TEST_KEYRING_SECRET");
    if (!expected) GTEST_SKIP() << "needs a private keyring session (keyring-session.sh)";
    auto keyring = SecretServiceKeyring();
    EXPECT_EQ(keyring->lookup("Vindral", "AddressServicePassword"), std::string(expected));
    EXPECT_EQ(keyring->lookup("Vindral", "NoSuchKey"), std::nullopt);
    EXPECT_EQ(keyring->lookup("Quillet", "AddressServicePassword"), std::nullopt);

    // And through the settings file: the keyring's entry, though the file
    // is world-readable and holds another.
    char pattern[] = "/tmp/keyring-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/Vindral.conf";
    std::ofstream(path) << "AddressServicePassword=stale\n";
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(TSettingsFile("Vindral", path, keyring).password("AddressServicePassword"), expected);
    std::filesystem::remove_all(dir);
}

}  // namespace
