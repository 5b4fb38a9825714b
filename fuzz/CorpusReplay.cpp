// A main for a fuzz target without libFuzzer: runs LLVMFuzzerTestOneInput
// once on every file in the folders given, and with --large-seeds on the
// generated large seeds too, so that the committed corpus is a test of every
// build (ctest), the sanitizer and arm64 builds included. A crash
// or a sanitizer report fails it, as in the fuzzer.
//   corpus_replay_<target> [--large-seeds] FOLDER...
//   corpus_replay_<target> --write-large-seeds FOLDER
// The second writes the large seeds into FOLDER, for scripts/fuzz.sh to add
// to the fuzzer's corpus. (Not for the differential target: expat's cost on
// them grows with the namespace name's length times the attributes, as the
// reader's did.)

#include "LargeSeeds.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer's entry point
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Each input is named before it runs: a crash then says which it was.
void run(const std::string& name, const std::string& input) {
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc == 3 && std::string_view(argv[1]) == "--write-large-seeds") {
        for (const auto& [name, text] : vindral::fuzzseeds::largeSeeds())
            std::ofstream(fs::path(argv[2]) / name, std::ios::binary) << text;
        return 0;
    }
    std::size_t inputs = 0;
    bool largeSeeds = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--large-seeds") {
            largeSeeds = true;
            continue;
        }
        for (const auto& entry : fs::directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            run(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
            ++inputs;
        }
    }
    for (const auto& seed :
         largeSeeds ? vindral::fuzzseeds::largeSeeds() : decltype(vindral::fuzzseeds::largeSeeds()){}) {
        run(seed.first + " (generated)", seed.second);
        ++inputs;
    }
    std::printf("%zu inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
