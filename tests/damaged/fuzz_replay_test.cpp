// Replays the inputs on which a fuzz target once failed (tests/damaged/fuzz_found/<target>/)
// through that target's own entry point, built here with the ordinary compiler, so that the
// unit runs (and the sanitizer build of CI) keep every fixed finding fixed. The target's
// source is compiled into this test; FUZZ_FOUND_DIR names its folder of inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

TEST(FuzzFound, EveryStoredInputRunsCleanly) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(FUZZ_FOUND_DIR, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no inputs in " << FUZZ_FOUND_DIR;
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.string());
        std::ifstream f(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                  0);
    }
}
