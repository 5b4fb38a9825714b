// A peer's server process: what it starts for connections goes with it,
// one that dies at start is told apart from one that is slow, and what it
// writes lands in its log.

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace vindral;
using namespace std::chrono_literals;

namespace {

// Gone, or a zombie left for init to reap.
bool ended(pid_t pid) {
    const std::string stat = peerFileText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(PeerProcess, StopEndsWhatTheServerStarted) {
    const PeerDir dir("peerprocesstest");
    const std::string childFile = dir.path() + "/child";
    PeerProcess process;
    // A server that ignores SIGTERM and keeps a process of its own, as one
    // serving a connection would.
    ASSERT_TRUE(
        process.start({"sh", "-c", "trap '' TERM; sleep 60 & echo $! >\"$1\"; echo started; wait", "sh", childFile},
                      peerEnvironment("PEER_"), dir.path() + "/log"));
    const auto started = [&] { return peerFileText(childFile).ends_with('\n'); };
    ASSERT_EQ(process.waitUntilReady(started, std::chrono::steady_clock::now() + 10s, 10ms), PeerProcess::Wait::Ready);
    const pid_t child = std::stoi(peerFileText(childFile));
    ASSERT_FALSE(ended(child));

    process.stop();
    for (int i = 0; i < 200 && !ended(child); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(child)) << "the server's own process outlived it";
    EXPECT_EQ(peerFileText(dir.path() + "/log"), "started\n");
    process.stop();  // twice is harmless
}

TEST(PeerProcess, WaitingTellsAnExitFromSilence) {
    const PeerDir dir("peerprocesstest");
    const auto never = [] { return false; };
    PeerProcess process;
    ASSERT_TRUE(process.start({"false"}, peerEnvironment("PEER_"), dir.path() + "/log"));
    EXPECT_EQ(process.waitUntilReady(never, std::chrono::steady_clock::now() + 10s, 10ms), PeerProcess::Wait::Exited);

    ASSERT_TRUE(process.start({"sleep", "60"}, peerEnvironment("PEER_"), dir.path() + "/log"));
    EXPECT_EQ(process.waitUntilReady(never, std::chrono::steady_clock::now() + 100ms, 10ms),
              PeerProcess::Wait::TimedOut);
}

TEST(PeerProcess, ThePeersSettingsAndThePreloadAreOurs) {
    ::setenv("PEER_LEFTOVER", "1", 1);
    ::setenv("LD_PRELOAD", "libnothing.so", 1);
    ::setenv("PEERLESS", "kept", 1);
    const auto env = peerEnvironment("PEER_");
    ::unsetenv("PEER_LEFTOVER");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("PEERLESS");
    const auto has = [&](const std::string& prefix) {
        return std::ranges::any_of(env, [&](const std::string& v) { return v.starts_with(prefix); });
    };
    EXPECT_FALSE(has("PEER_LEFTOVER="));
    EXPECT_FALSE(has("LD_PRELOAD="));
    EXPECT_TRUE(has("PEERLESS=kept"));
}

TEST(PeerDir, RemovedWithWhatItHolds) {
    std::string path;
    {
        const PeerDir dir("peerprocesstest");
        path = dir.path();
        EXPECT_EQ(path.rfind("/tmp/peerprocesstest.", 0), 0u) << path;
        std::filesystem::create_directories(path + "/a/b");
        std::ofstream(path + "/a/b/file") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
