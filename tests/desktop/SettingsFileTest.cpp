// Settings files: required values, whole numbers, where the file lives, and
// where a password may come from.

#include "desktop/Keyring.h"
#include "desktop/SettingsFile.h"
#include "desktop/TransportSettingsReader.h"
#include "soapclient/ConnectionPool.h"
#include "soapclient/Exceptions.h"
#include "support/FakeKeyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vindral;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Owns one fresh folder under the system's temporary folder for as long as the object lives. The
// tests keep the object in scope while they use its paths, because the folder and all that was put
// in it go when the object does.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "settings-XXXXXX").string();
        // mkdtemp overwrites the six X's in the buffer it is given, which is why the pattern is a
        // writable string and not a literal, and returns that same buffer, now holding the real
        // name.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // A copy would name the same folder, and whichever object went first would delete it under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Each file gets a folder of its own, so no row sees another's file.
    std::string file(const std::string& name, const std::string& text, mode_t mode = 0600) {
        // The counter goes into the folder, not the file name, so a file keeps the exact name a
        // test asks for: two calls for Vindral.conf give <path>/1/Vindral.conf and
        // <path>/2/Vindral.conf.
        const std::string folder = path_ + "/" + std::to_string(++files_);
        std::filesystem::create_directory(folder);
        const std::string p = folder + "/" + name;
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the mode changes. The mode is set afterwards because a newly created file's mode is cut
        // down by the umask, and because a mode such as 0000 has to come after the writing.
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
    // The old value is copied out before the variable changes, since the pointer from getenv may
    // no longer hold once setenv or unsetenv has run. The name is kept as a bare pointer, so it
    // has to outlive this object; the callers here pass literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back exactly what was there: a variable that was absent is unset again, not left as an
    // empty string, which a reader of the environment could take differently.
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
    // Stays nullopt when the variable was not set at all, which keeps that apart from a variable
    // set to an empty string.
    std::optional<std::string> old_;
};

// Turns a settings error into its text, so that a test can compare whole messages. Any other
// exception passes through and fails the test, and a call that does not throw gives a marker text
// that shows up in the failed comparison.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const SettingsError& e) {
        return e.what();
    }
    return "(no error)";
}

// Each row writes its own file and asks for the same key. It either expects a value or expects
// both the exact error from require and the fallback from value, so the two calls must agree on
// what counts as not set.
TEST(SettingsFile, RequireNamesTheKeyAndTheFile) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> value;  // nullopt: an error
    } const rows[] = {
        {"plain", "AddressServiceHost=svc.example\n", "svc.example"},
        {"General section", "[General]\nAddressServiceHost=svc.example\n", "svc.example"},
        {"general in lower case, as older readers took it", "[general]\nAddressServiceHost=svc.example\n",
         "svc.example"},
        {"GENERAL in capitals, blanks inside the brackets", "[ GENERAL ]\nAddressServiceHost=svc.example\n",
         "svc.example"},
        {"a section that only starts with General", "[Generals]\nAddressServiceHost=svc.example\n", std::nullopt},
        {"quoted", "AddressServiceHost=\"a,b\"\n", "a,b"},
        {"BOM, CRLF and comments", "\xEF\xBB\xBF# hosts\r\n\r\nAddressServiceHost = svc.example\r\n", "svc.example"},
        {"after another section, in [General] again", "[Other]\nx=1\n[General]\nAddressServiceHost=svc.example\n",
         "svc.example"},
        {"quotes around nothing", "AddressServiceHost=\"\"\n", std::nullopt},
        {"UTF-8", "AddressServiceHost=\xC3\xA9\xC3\xA9n\n", "\xC3\xA9\xC3\xA9n"},
        {"missing", "AddressServiceUser=someone\n", std::nullopt},
        {"empty", "AddressServiceHost=\n", std::nullopt},
        {"only inside another section", "[Address]\nAddressServiceHost=svc.example\n", std::nullopt},
        {"wrong letter case", "addressservicehost=svc.example\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("Vindral.conf", row.text);
        // With no keyring and no password asked for, the outcome depends on the file's text alone.
        const SettingsFile settings("Vindral", path, nullptr);
        if (row.value) {
            EXPECT_EQ(settings.require("AddressServiceHost"), *row.value);
        } else {
            EXPECT_EQ(errorOf([&] { settings.require("AddressServiceHost"); }),
                      "Setting AddressServiceHost is not set in " + path);
            // An empty value counts as missing here too: both AddressServiceHost= and
            // AddressServiceHost="" give the fallback, not an empty string.
            EXPECT_EQ(settings.value("AddressServiceHost", "fallback"), "fallback");
        }
    }
}

TEST(SettingsFile, MissingFileIsEmptyAndSaysSo) {
    TempDir dir;
    // Not even the folder exists, as on a first run before anything has been configured.
    const std::string path = dir.path() + "/absent/Vindral.conf";
    const SettingsFile settings("Vindral", path, nullptr);
    // A missing file is no error as long as the caller brings a fallback; only a required setting
    // turns it into one.
    EXPECT_EQ(settings.value("AddressServicePort", "443"), "443");
    // Named as missing, with where to start from: the examples or the demo.
    const std::string error = errorOf([&] { settings.require("AddressServiceUser"); });
    EXPECT_THAT(error, StartsWith("Setting AddressServiceUser is not set: the settings file " + path +
                                  " does not exist. Example settings files are in "));
    EXPECT_THAT(error, HasSubstr("/share/doc/vindral/examples: copy Vindral.conf from there to " + path));
    EXPECT_THAT(error, HasSubstr("run vindral-demo"));
}

// The text after the key goes into the file as it stands and is read back through password. At
// most one outer pair of quotes comes off: ""ab"" gives "ab" with its quotes, while "abcd without
// a closing quote keeps the one it has. Backslashes, hashes and semicolons inside a value have no
// special meaning.
TEST(SettingsFile, ValuesAreReadExactlyAsWritten) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string line;  // the line after "TestPassword"
        std::string value;
    } const rows[] = {
        {"semicolon", "=ab;cd", "ab;cd"},
        {"semicolon after a blank", "=ab ;cd", "ab ;cd"},
        {"backslash", "=ab\\cd", "ab\\cd"},
        {"backslash in quotes", "=\"ab\\cd\"", "ab\\cd"},
        {"escape-like backslashes", "=a\\nb\\\\c\\\"", "a\\nb\\\\c\\\""},
        {"double quote inside", "=ab\"cd", "ab\"cd"},
        {"opening quote only", "=\"abcd", "\"abcd"},
        {"quotes kept inside an outer pair", "=\"\"ab\"\"", "\"ab\""},
        {"hash", "=ab#cd", "ab#cd"},
        {"hash first", "=#abcd", "#abcd"},
        {"equals sign", "=a=b==c", "a=b==c"},
        {"comma", "=a,b", "a,b"},
        {"non-ASCII", "=w\xC3\xB8rd \xE2\x82\xAC \xF0\x9F\x94\x91", "w\xC3\xB8rd \xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"blanks around key and value", "  =  \t ab cd \t ", "ab cd"},
        {"blanks kept in quotes", "= \" ab cd \" ", " ab cd "},
        {"percent sign", "=%41%", "%41%"},
        {"CRLF line end", "=abcd\r", "abcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The key and the row's text join into one line: the row =ab;cd becomes
        // TestPassword=ab;cd. The comment lines and the section header before it, and the Other
        // key after it, show that the odd value leaves its neighbours alone.
        const std::string path =
            dir.file("Quillet.conf", "# comment\n; comment\n[General]\nTestPassword" + row.line + "\nOther=x\n");
        // The file has the helper's default mode 0600. With a wider mode the password would be
        // refused before its text could be compared.
        EXPECT_EQ(SettingsFile("Quillet", path, nullptr).password("TestPassword"), row.value);
        // Reads the key on the following line, which would be lost or changed if the value above
        // ran past its line end.
        EXPECT_EQ(SettingsFile("Quillet", path, nullptr).value("Other"), "x");
    }
}

TEST(SettingsFile, MalformedLineIsAnErrorNamingFileAndLine) {
    TempDir dir;
    struct Row {
        const char* name;
        // The row with a NUL byte is built with an explicit length of 10, because a plain literal
        // would end at the NUL and leave only A=ge, without the control character in a whole line.
        std::string text;
        std::string error;  // after "Line N of the settings file <path> "
    } const rows[] = {
        {"no equals sign", "A=1\nTestPassword geheim\n",
         "Line 2 of the settings file @ is not key=value, a comment or a [section]"},
        {"no key", "=geheim\n", "Line 1 of the settings file @ has no key before \"=\""},
        {"section not closed", "A=1\n\n[General\n",
         "Line 3 of the settings file @ opens a section without closing it with \"]\""},
        {"comment after a value is no comment, but a line of it alone is", "A=1 ; two\n  ; fine\nB\n",
         "Line 3 of the settings file @ is not key=value, a comment or a [section]"},
        {"control character", std::string("A=ge\0heim\n", 10),
         "Line 1 of the settings file @ holds a control character"},
        {"lone carriage return", "A=ge\rheim\n", "Line 1 of the settings file @ holds a control character"},
        {"not UTF-8", "A=1\nTestPassword=g\xE9heim\n", "Line 2 of the settings file @ is not UTF-8 text"},
        {"key twice", "TestPassword=a\n[General]\nTestPassword=b\n",
         "Setting TestPassword is given twice in @, on lines 1 and 3"},
        {"key twice, once in [general]", "TestPassword=a\n[general]\nTestPassword=b\n",
         "Setting TestPassword is given twice in @, on lines 1 and 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file("Quillet.conf", row.text);
        // The constructor does not throw on a malformed file; the error comes from each call that
        // asks for a value, which is why this line stands outside errorOf.
        const SettingsFile settings("Quillet", path, nullptr);
        std::string expected = row.error;
        // The @ in a row's text stands for the file's path, known only once the file is written.
        // Only the first one is replaced, so a row may hold just one.
        expected.replace(expected.find('@'), 1, path);
        // Whatever is asked for: the file is not what the user meant.
        EXPECT_EQ(errorOf([&] { settings.value("A"); }), expected);
        EXPECT_EQ(errorOf([&] { settings.require("A"); }), expected);
        // The fallback 1 lies within the range 0 to 9, so nothing but the damaged file can be the
        // cause of the error.
        EXPECT_EQ(errorOf([&] { settings.integer("A", 1, 0, 9); }), expected);
        // An empty fallback makes the password optional, yet the malformed file must still be
        // reported instead of quietly giving an empty password.
        const std::string password = errorOf([&] { settings.password("TestPassword", ""); });
        EXPECT_EQ(password, expected);
        // The bad line may hold a password, so no part of it may reach the message. The shorter
        // word also catches a message that quotes only what follows the bad byte, as in g\xE9heim.
        EXPECT_THAT(password, AllOf(Not(HasSubstr("geheim")), Not(HasSubstr("heim"))));
    }
}

TEST(SettingsFile, FileThatCannotBeReadSaysSo) {
    TempDir dir;
    const std::string folder = dir.path() + "/Vindral.conf";
    std::filesystem::create_directory(folder);
    // Mode 0000 takes reading away from the owner as well, which gives the permission error that
    // the last row expects.
    const std::string locked = dir.file("Locked.conf", "AddressServiceUser=tester\n", 0000);
    // Opened for reading, a FIFO waits for a writer: a reader that opened it
    // before judging its type would hang here, with no writer ever coming.
    const std::string fifo = dir.path() + "/fifo.conf";
    // Without the FIFO, its row would meet a missing file and test something else, so the test
    // stops here if it cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string path;
        std::string error;
    } rows[] = {
        {"folder in its place", folder, "Settings cannot be read: the settings file " + folder + " is a folder"},
        {"FIFO in its place", fifo,
         "Settings cannot be read: the settings file " + fifo + " is a named pipe, not a regular file"},
        {"device", "/dev/null", "Settings cannot be read: the settings file /dev/null is a device, not a regular file"},
        {"no read permission", locked,
         "Settings cannot be read: the settings file " + locked + " cannot be opened (Permission denied)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // For root, access reports the file as readable whatever its mode, and the expected error
        // could not occur. Only this row is passed over; GTEST_SKIP would leave the whole test and
        // drop the other rows' checks.
        if (row.path == locked && ::access(locked.c_str(), R_OK) == 0) {
            std::cout << "running as a user who may read any file: the permission row is skipped\n";
            continue;
        }
        const SettingsFile settings("Vindral", row.path, nullptr);
        EXPECT_EQ(errorOf([&] { settings.require("AddressServiceUser"); }), row.error);
        // Not a missing value that a fallback could hide.
        EXPECT_EQ(errorOf([&] { settings.value("AddressServicePort", "443"); }), row.error);
        // The empty fallback covers a password that is found nowhere, and a file that cannot be
        // read does not count as that.
        EXPECT_EQ(errorOf([&] { settings.password("TestPassword", ""); }), row.error);
    }
}

// Every read uses a new SettingsFile, so a stale value could only come from something kept between
// objects. The file is rewritten straight after the first read and its times are set back, which
// leaves size and modification time unable to show the change.
TEST(SettingsFile, RewriteWithinOneSecondAndSameSizeIsSeen) {
    TempDir dir;
    const std::string path = dir.path() + "/Quillet.conf";
    const auto write = [&](const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
        ::chmod(path.c_str(), 0600);
    };
    write("ApplicationServiceHost=first.example\n");
    EXPECT_EQ(SettingsFile("Quillet", path, nullptr).value("ApplicationServiceHost"), "first.example");
    // The times are taken after the first read and before the rewrite, so they are the ones that
    // belong to the text already read.
    struct stat before {};
    ::stat(path.c_str(), &before);
    // first.example and other.example both have 13 characters, which keeps the file's size the
    // same.
    write("ApplicationServiceHost=other.example\n");
    // Same size and, to the second, the same time stamp: nothing a cache
    // keyed on them could tell apart.
    struct stat after {};
    ::stat(path.c_str(), &after);
    ::timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    // Guards the test itself: if someone changes one host name to a different length, the size
    // would give the rewrite away and the last check would prove nothing.
    ASSERT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(SettingsFile("Quillet", path, nullptr).value("ApplicationServiceHost"), "other.example");
}

// Files read at every click are known by their stamp once they have stood
// unchanged a while. Replaced by a same-sized file that keeps the old
// modification time, renamed over or written in place, or made readable by
// others, a file is read again at once: the settings, and the CA file they
// name.
TEST(SettingsFile, SettledFileChangedUnderTheSameNameIsReadAgain) {
    TempDir dir;
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
    // Differs from the good text in one character of the body, an exclamation mark, which base64
    // does not allow. The length is the same, so the size does not show the damage.
    const std::string damaged = "-----BEGIN CERTIFICATE-----\n!AA=\n-----END CERTIFICATE-----\n";
    const struct {
        const char* name;
        bool renamed;  // else written in place
        bool caFile;   // the CA file changes, else the settings file
        bool chmod;    // only the mode changes
    } rows[] = {
        {"settings renamed over", true, false, false},
        {"settings written in place", false, false, false},
        {"settings made readable by others", false, false, true},
        {"CA file renamed over", true, true, false},
        {"CA file written in place", false, true, false},
    };
    // The CA path is the same before and after and the two host names are equally long, so both
    // versions of a file have the same size.
    const auto settingsText = [](const std::string& host, const std::string& ca) {
        return "ApplicationServiceHost=" + host + "\nTestPassword=pw\nCACertificates=" + ca + "\n";
    };
    std::vector<std::pair<std::string, std::string>> files;  // settings, CA file
    // All files are written and read once in this first loop, so that a single wait afterwards
    // settles every row instead of one wait for each.
    for (const auto& row : rows) {
        const std::string ca = dir.file("ca.pem", pem);
        files.emplace_back(dir.file("Quillet.conf", settingsText("first.example", ca)), ca);
        const SettingsFile settings("Quillet", files.back().first, nullptr);
        ASSERT_EQ(settings.value("ApplicationServiceHost"), "first.example") << row.name;
        ASSERT_EQ(readCACertificates(settings), ca) << row.name;
    }
    // Long enough that the files count as settled, then read once more so
    // that what is kept is a settled version.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const auto& [settingsPath, caPath] = files[i];
        // This second read comes after the wait, so it is the settled version that the change
        // below has to displace. It also shows that the unchanged files still give their old
        // values.
        const SettingsFile kept("Quillet", settingsPath, nullptr);
        ASSERT_EQ(readCACertificates(kept), caPath);
        EXPECT_EQ(kept.password("TestPassword"), "pw");

        const std::string& target = row.caFile ? caPath : settingsPath;
        // Worked out for the chmod row as well, where it is never written and only passes through
        // the size check.
        const std::string replacement = row.caFile ? damaged : settingsText("other.example", caPath);
        ASSERT_EQ(replacement.size(), std::filesystem::file_size(target));
        // Saved before the change and put back after it, so the modification time looks untouched
        // in each row.
        const auto modified = std::filesystem::last_write_time(target);
        if (row.chmod) {
            ::chmod(target.c_str(), 0644);
        } else if (row.renamed) {
            // The new text is written beside the target and then renamed over it, so the name
            // leads to a different file with its own inode. The mode is set before the rename,
            // because a settings file open to others would have its password refused for another
            // reason.
            std::ofstream(target + ".next", std::ios::trunc) << replacement;
            ::chmod((target + ".next").c_str(), 0600);
            std::filesystem::rename(target + ".next", target);
        } else {
            // Truncating and writing keeps the same inode and mode, so neither of them tells the
            // old text from the new.
            std::ofstream(target, std::ios::trunc) << replacement;
        }
        // Setting the time back hides the write from anything that looks at the modification time.
        // The status-change time still moves on, since this call cannot set it.
        std::filesystem::last_write_time(target, modified);

        const SettingsFile now("Quillet", settingsPath, nullptr);
        if (row.chmod) {
            // The text of the file is the same as before, so this fails if the permission check
            // relies on what was found earlier.
            EXPECT_THAT(errorOf([&] { now.password("TestPassword"); }), HasSubstr("others may read it"));
        } else if (row.caFile) {
            // The settings file has not changed in these rows and still names the same CA path, so
            // the CA file must be checked for itself.
            EXPECT_THAT(errorOf([&] { readCACertificates(now); }), HasSubstr("holds no PEM certificate"));
        } else {
            EXPECT_EQ(now.value("ApplicationServiceHost"), "other.example");
        }
    }
}

// A refused value is never quoted: a line break lost before the next key
// joins that key's value, a password perhaps, to this one.
TEST(SettingsFile, WholeNumbersWithinTheirRange) {
    TempDir dir;
    const std::string notNumber = "not a whole number", tooLarge = "more than 65535", tooSmall = "less than 1";
    struct Row {
        // A null pointer writes an empty file without the key, while an empty string writes the
        // key with nothing between its quotes. Both give the fallback 443.
        const char* text;
        std::optional<int> value;
        // The empty default lets the rows that expect a number leave this field out.
        std::string why = {};  // when refused: "its value is <why>"
    } const rows[] = {
        {nullptr, 443},  // key absent: the fallback
        {"", 443},
        {"8443", 8443},
        {" 30 ", 30},
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt, tooSmall},
        {"65536", std::nullopt, tooLarge},
        {"-1", std::nullopt, tooSmall},
        {"99999999999", std::nullopt, tooLarge},
        {"-99999999999", std::nullopt, tooSmall},
        {"+443", std::nullopt, notNumber},
        {"12x", std::nullopt, notNumber},
        {"0x1F", std::nullopt, notNumber},
        {"abc", std::nullopt, notNumber},
        {"4 43", std::nullopt, notNumber},
        {"-", std::nullopt, notNumber},
        {"443AddressServicePassword=geheim", std::nullopt, notNumber},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "(absent)");
        const std::string path =
            dir.file("Vindral.conf", row.text ? std::string("# port\nAddressServicePort=\"") + row.text + "\"\n" : "");
        const SettingsFile settings("Vindral", path, nullptr);
        if (row.value) {
            EXPECT_EQ(settings.integer("AddressServicePort", 443, 1, 65535), *row.value);
        } else {
            // Numbers too big for an int are still judged by the range: 99999999999 is reported as
            // more than 65535 and -99999999999 as less than 1, not as something other than a
            // number.
            const std::string message = errorOf([&] { settings.integer("AddressServicePort", 443, 1, 65535); });
            EXPECT_EQ(message, "Setting AddressServicePort on line 2 of " + path +
                                   " must be a whole number from 1 to 65535, but its value is " + row.why);
            // In the last row the value is 443 with the next key and its password run on behind
            // it, so quoting the value would show the password.
            EXPECT_THAT(message, Not(HasSubstr("geheim")));
        }
    }
}

// Only the path is worked out here, and no file needs to exist. The order of the rows follows the
// precedence: the named file, then an absolute XDG folder, then .config in the home folder.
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
    // Held for the whole test, so the rows that fall back to the home folder do not depend on who
    // runs them.
    ScopedEnv home("HOME", "/home/tester");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This and the next object go at the end of each pass, so a row that leaves a variable out
        // does not see the value of the row before.
        ScopedEnv named("VINDRAL_CONFIG", row.named);
        ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
        EXPECT_EQ(SettingsFile::defaultPath("Vindral", "VINDRAL_CONFIG"), row.expected);
    }
}

// The keyring is asked first and its entry wins; only without one does the file count, and then
// only if its mode gives group and others no access. An entry in the keyring also makes an open
// file harmless to the lookup: mode 0644 with an entry gives the entry, and without one gives an
// error.
TEST(SettingsFile, PasswordFromKeyringOrPrivateFileOnly) {
    TempDir dir;
    const std::string secret = "f00dfeedf00dfeedf00dfeedf00dfeed";
    struct Row {
        const char* name;
        mode_t mode;
        bool inFile;
        std::optional<std::string> inKeyring;
        std::optional<std::string> value;  // nullopt: an error
        // Stays null only in rows that expect a value, so the matcher below, which runs for the
        // error rows, always has a text.
        const char* why = nullptr;         // the reason the error gives
    } const rows[] = {
        {"private file", 0600, true, std::nullopt, secret},
        {"owner read only", 0400, true, std::nullopt, secret},
        {"world-readable file", 0644, true, std::nullopt, std::nullopt, "its mode is 0644: others may read it"},
        {"group-readable file", 0640, true, std::nullopt, std::nullopt, "its mode is 0640: others may read it"},
        {"group-writable file", 0620, true, std::nullopt, std::nullopt, "its mode is 0620: others may change it"},
        {"others execute bit", 0601, true, std::nullopt, std::nullopt, "its mode is 0601: others have access to it"},
        {"keyring wins over a private file", 0600, true, "from-keyring", "from-keyring"},
        {"keyring entry, world-readable file", 0644, true, "from-keyring", "from-keyring"},
        {"keyring entry, none in file", 0644, false, "from-keyring", "from-keyring"},
        {"nowhere", 0600, false, std::nullopt, std::nullopt, "is not set in"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(
            "Vindral.conf",
            "AddressServiceUser=tester\n" + (row.inFile ? "AddressServicePassword=" + secret + "\n" : ""), row.mode);
        // A new keyring for each row, so that its list of questions starts empty and the count at
        // the end of the row holds.
        auto keyring = std::make_shared<FakeKeyring>();
        // The fake keeps its entries under program and key joined by a slash.
        if (row.inKeyring) keyring->entries["Vindral/AddressServicePassword"] = *row.inKeyring;
        const SettingsFile settings("Vindral", path, keyring);

        if (row.value) {
            EXPECT_EQ(settings.password("AddressServicePassword"), *row.value);
        } else {
            const std::string message = errorOf([&] { settings.password("AddressServicePassword"); });
            // Whatever the reason, the message must name the setting and the file and offer both
            // ways out, the mode change and the keyring command, without showing the password
            // itself.
            EXPECT_THAT(message, AllOf(HasSubstr("AddressServicePassword"), HasSubstr(path), HasSubstr(row.why),
                                       HasSubstr("chmod 600 " + path),
                                       HasSubstr("secret-tool store --label='Vindral AddressServicePassword' "
                                                 "program Vindral key AddressServicePassword"),
                                       Not(HasSubstr(secret))));
        }
        // Exactly one question in every row, also where a private file has the password, because
        // the keyring must be asked before the file can be used.
        ASSERT_EQ(keyring->asked.size(), 1u);
        EXPECT_EQ(keyring->asked[0], std::make_pair(std::string("Vindral"), std::string("AddressServicePassword")));
    }
}

TEST(SettingsFile, OptionalPasswordFallsBackOnlyWhenFoundNowhere) {
    TempDir dir;
    // Has another key but no password, so the fallback is right here; the absent file in the
    // second check below comes to the same result.
    const std::string privatePath = dir.file("private.conf", "TestServiceId=ZarnDealer\n", 0600);
    // Mode 0644 makes the password readable by others, which must give an error even though the
    // caller passes a fallback.
    const std::string openPath = dir.file("open.conf", "TestPassword=geheim\n", 0644);
    EXPECT_EQ(SettingsFile("Quillet", privatePath, nullptr).password("TestPassword", ""), "");
    EXPECT_EQ(SettingsFile("Quillet", dir.path() + "/absent.conf", nullptr).password("TestPassword", ""), "");
    // A password that is there but exposed is an error, not the fallback.
    EXPECT_THAT(errorOf([&] { SettingsFile("Quillet", openPath, nullptr).password("TestPassword", ""); }),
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
        // D-Bus can find or start a session bus through the X display, so a developer's own
        // desktop could otherwise answer the lookup.
        ScopedEnv display("DISPLAY", std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(secretServiceKeyring()->lookup("Vindral", "AddressServicePassword"), std::nullopt);
        // A wide limit for slow machines; its purpose is to catch a lookup that sits waiting for a
        // bus. The steady clock is not moved by changes to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// Run by keyring-session.sh inside a private D-Bus session with a Secret
// Service that holds one entry; skipped elsewhere.
TEST(SecretServiceKeyring, FindsAnEntryStoredWithSecretTool) {
    const char* expected = std::getenv("VINDRAL_TEST_KEYRING_SECRET");
    if (!expected) GTEST_SKIP() << "needs a private keyring session (keyring-session.sh)";
    auto keyring = secretServiceKeyring();
    EXPECT_EQ(keyring->lookup("Vindral", "AddressServicePassword"), std::string(expected));
    // This miss and the next show that program and key must both match: first an unknown key under
    // the right program, then the right key under another program.
    EXPECT_EQ(keyring->lookup("Vindral", "NoSuchKey"), std::nullopt);
    EXPECT_EQ(keyring->lookup("Quillet", "AddressServicePassword"), std::nullopt);

    // And through the settings file: the keyring's entry, though the file
    // is world-readable and holds another.
    char pattern[] = "/tmp/keyring-XXXXXX";
    // mkdtemp writes the real name into the array, so the pattern cannot be a pointer to a
    // literal.
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/Vindral.conf";
    std::ofstream(path) << "AddressServicePassword=stale\n";
    ::chmod(path.c_str(), 0644);
    // If the file were consulted first, this would throw because of its mode 0644, or give the
    // stale text.
    EXPECT_EQ(SettingsFile("Vindral", path, keyring).password("AddressServicePassword"), expected);
    std::filesystem::remove_all(dir);
}

// Run by keyring-stalled.sh on a private bus whose Secret Service never
// finishes starting; skipped elsewhere. The lookup waits in the pool's wait,
// so a click's hook runs meanwhile (the window paints), and the hook's
// exception (Escape, the window closed) ends it at once rather than after
// the bus's own time-out.
TEST(SecretServiceKeyring, WaitsInTheClicksWait) {
    if (!std::getenv("VINDRAL_TEST_KEYRING_STALLS")) GTEST_SKIP() << "needs a stalling keyring (keyring-stalled.sh)";
    // More than one call, so the test also shows that the hook keeps running during the wait and
    // not just once at its start.
    constexpr int kAbandonAt = 20;
    auto pool = std::make_shared<ConnectionPool>();
    int hooks = 0;
    pool->setWaitHook([&] {
        // Throws from inside the wait, as a click's hook does when the user gives up.
        if (++hooks == kAbandonAt) throw EAbort();
    });
    // Takes the pool that carries the hook; the lookup has to wait through this one for the hook
    // to run at all.
    const auto keyring = secretServiceKeyring(pool);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(keyring->lookup("Vindral", "AddressServicePassword"), EAbort);
    // An exact count: the exception on the 20th call must end the lookup without a further wait.
    EXPECT_EQ(hooks, kAbandonAt);
    // Twenty calls within 2 seconds means less than 100 milliseconds between them on average,
    // which also bounds how long a window would go without repainting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
