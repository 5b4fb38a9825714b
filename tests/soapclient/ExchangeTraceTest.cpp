// The exchange trace's file and masking: owner-only, never through a link or
// into anything but a regular file, bounded, and no secret whole; and the
// transport's credentials headers masked in what it records.

#include "soapclient/Exceptions.h"
#include "soapclient/ExchangeTrace.h"
#include "soapclient/HTTPTransport.h"
#include "support/FakeServer.h"
#include "support/FakeTunnelProxy.h"
#include "support/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace vindral;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trace-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ExchangeTrace, TheFileIsTheOwnersAndARegularOne) {
    TempDir dir;
    int reader = -1;
    struct Row {
        const char* name;
        std::function<void(const std::string&)> prepare;
        std::string problem;  // "" when the record is written; else the start of the reason
        unsigned mode;        // of the path afterwards (0: not checked)
    } const rows[] = {
        {"new file", [](const std::string&) {}, "", 0600},
        {"existing file others may read",
         [](const std::string& p) {
             std::ofstream(p) << "==== older\n";
             ::chmod(p.c_str(), 0644);
         },
         "", 0600},
        {"symbolic link", [&](const std::string& p) { std::filesystem::create_symlink(dir.path + "/target", p); },
         "The trace file @ is a symbolic link", 0},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "The trace file @ cannot be opened", 0},
        {"FIFO without a reader", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "The trace file @ is not a regular file", 0},
        {"FIFO with a reader",
         [&](const std::string& p) {
             ::mkfifo(p.c_str(), 0600);
             // Held open for reading, so the open for writing succeeds.
             reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
         },
         "The trace file @ is not a regular file", 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.path + "/trace" + std::to_string(n++);
        row.prepare(path);
        ExchangeTrace trace(path);
        trace.add("==== one\nbody\n");
        std::string expected = row.problem;
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
        const std::string problem = trace.flush();
        if (expected.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_THAT(fileText(path), HasSubstr("==== one\nbody\n"));
        } else {
            EXPECT_THAT(problem, StartsWith(expected));
            // Said once: the next flush with the same trouble is quiet.
            trace.add("==== two\n");
            EXPECT_EQ(trace.flush(), "");
        }
        if (row.mode) {
            EXPECT_EQ(modeOf(path), row.mode);
        }
    }
    if (reader >= 0) ::close(reader);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/target")) << "written through the link";
}

TEST(ExchangeTrace, KeepsTheNewestRecordsWithinItsBound) {
    TempDir dir;
    const std::string path = dir.path + "/trace";
    ExchangeTrace trace(path, 4096);
    for (int i = 0; i < 100; ++i) {
        trace.add("==== record " + std::to_string(i) + "\n" + std::string(200, 'x') + "\n");
        ASSERT_EQ(trace.flush(), "");
        ASSERT_LE(std::filesystem::file_size(path), 4096u);
    }
    const std::string text = fileText(path);
    EXPECT_THAT(text, StartsWith("==== record "));
    EXPECT_THAT(text, HasSubstr("==== record 99\n"));
    EXPECT_THAT(text, Not(HasSubstr("==== record 0\n")));

    // A long click's records, written at its end, keep to the bound as well.
    const std::string once = dir.path + "/once";
    ExchangeTrace click(once, 4096);
    for (int i = 0; i < 100; ++i) click.add("==== page " + std::to_string(i) + "\n" + std::string(200, 'x') + "\n");
    EXPECT_EQ(click.flush(), "");
    EXPECT_LE(std::filesystem::file_size(once), 4096u);
    EXPECT_THAT(fileText(once), HasSubstr("==== page 99\n"));
}

TEST(ExchangeTrace, SecretsAreNeverWhole) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string secret;
        std::size_t keepLast;
        std::string record;
        std::string expected;
    } const rows[] = {
        {"password", "hunter2secret", 0, "<password>hunter2secret</password>", "<password>***</password>"},
        {"twice", "abc123", 0, "abc123 and abc123", "*** and ***"},
        {"session id keeps its end", "sess-0123456789", 4, "<reactid>sess-0123456789</reactid>",
         "<reactid>***6789</reactid>"},
        {"too short to keep its end", "abcd", 4, "id abcd", "id ***"},
        {"escaped in XML", "a<b&c", 0, "<p>a&lt;b&amp;c</p> raw a<b&c", "<p>***</p> raw ***"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.path + "/" + row.name;
        ExchangeTrace trace(path);
        trace.addSecret(row.secret, row.keepLast);
        trace.add(row.record);
        EXPECT_EQ(trace.flush(), "");
        EXPECT_EQ(fileText(path), row.expected);
        // Forgotten after the flush: a later click registers its own.
        trace.add(row.record);
        trace.flush();
        EXPECT_EQ(fileText(path), row.expected + row.record);
    }
}

// Credentials the transport sends after a 401 are in the trace as "***".
TEST(ExchangeTrace, AuthorizationIsMasked) {
    ScopedEnv env;
    env.clearProxyVariables();
    TempDir dir;
    const std::string path = dir.path + "/trace";
    FakeServer server;
    server.setFallback([](const FakeRequest& req) {
        if (req.header("Authorization")) return FakeReply::xml("<ok/>");
        FakeReply r;
        r.status = 401;
        r.headers = {{"WWW-Authenticate", "Basic realm=\"soap\""}};
        return r;
    });
    HTTPTransportOptions options;
    options.proxyLookup = {};
    options.trace = std::make_shared<ExchangeTrace>(path);
    options.interactiveHandler = [](const HTTPChallenge&, HTTPTransportOptions& o) {
        o.userName = "user";
        o.password = "s3cr3t";
        return InteractiveAnswer::Retry;
    };
    HTTPTransport transport;
    EXPECT_EQ(transport.post(server.url("/soap"), "", "<x/>", options), "<ok/>");
    options.trace->flush();
    const std::string text = fileText(path);
    EXPECT_THAT(text, HasSubstr("HTTP/1.1 401"));
    EXPECT_THAT(text, HasSubstr("Authorization: ***\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("dXNlcjpzM2NyM3Q")));  // base64 of user:s3cr3t
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic dXNlcjpzM2NyM3Q=");
}

// A proxy's credentials, in the variable and in the header that carries
// them, are masked too; the proxy is named with where it came from.
TEST(ExchangeTrace, ProxyCredentialsAreMasked) {
    ScopedEnv env;
    env.clearProxyVariables();
    TempDir dir;
    const std::string path = dir.path + "/trace";
    FakeServer server;
    server.enqueue(FakeReply::xml("<ok/>"));
    FakeTunnelProxy proxy("Basic dTpwNHNz", "gateway");  // u:p4ss
    const std::string proxyURL = "http://u:p4ss@127.0.0.1:" + std::to_string(proxy.port());
    env.set("http_proxy", proxyURL.c_str());
    HTTPTransportOptions options;
    options.proxyLookup = {};
    options.trace = std::make_shared<ExchangeTrace>(path);
    HTTPTransport transport;
    EXPECT_EQ(transport.post(server.url("/soap"), "", "<x/>", options), "<ok/>");
    options.trace->flush();
    const std::string text = fileText(path);
    EXPECT_THAT(text, HasSubstr("Proxy: http://u:***@127.0.0.1:" + std::to_string(proxy.port()) +
                                " (from the variable http_proxy)"));
    EXPECT_THAT(text, HasSubstr("Proxy-Authorization: ***\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("p4ss")));
    EXPECT_THAT(text, Not(HasSubstr("dTpwNHNz")));
}

// A call that the user abandons while the server is slow leaves its record:
// what was sent, and that it was given up.
TEST(ExchangeTrace, AnAbandonedCallIsRecorded) {
    ScopedEnv env;
    env.clearProxyVariables();
    TempDir dir;
    const std::string path = dir.path + "/trace";
    FakeServer server;
    FakeReply slow = FakeReply::xml("<late/>");
    slow.delayMs = 5000;
    server.enqueue(slow);
    HTTPTransportOptions options;
    options.trace = std::make_shared<ExchangeTrace>(path);
    options.connections = std::make_shared<ConnectionPool>();
    const auto started = std::chrono::steady_clock::now();
    options.connections->setWaitHook([&] {
        if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200)) throw EAbort();
    });
    HTTPTransport transport;
    EXPECT_THROW(transport.post(server.url("/soap"), "urn:x#slow", "<slow/>", options), EAbort);
    options.trace->flush();
    const std::string text = fileText(path);
    EXPECT_THAT(text, HasSubstr("Result: failed: abandoned by the user"));
    EXPECT_THAT(text, HasSubstr("SOAPAction: \"urn:x#slow\""));
    EXPECT_THAT(text, HasSubstr("<slow/>"));
    EXPECT_THAT(text, Not(HasSubstr("<late/>")));
}

}  // namespace
