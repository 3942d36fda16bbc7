// Replays through a fuzz target's own entry every seed and every input it was once found at fault
// with, so that the ordinary and the sanitizer builds keep each fix without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

TEST(PLAVEX_FUZZ_SUITE, SeedsAndFoundInputsRunClean)
{
    if (LLVMFuzzerInitialize) {
        int argc = 0;
        char** argv = nullptr;
        ASSERT_EQ(LLVMFuzzerInitialize(&argc, &argv), 0);
    }
    const std::filesystem::path top = std::filesystem::path(PLAVEX_SOURCE_TREE) / "tests" / "fuzz";
    std::vector<std::filesystem::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir = top / folder / PLAVEX_FUZZ_TARGET;
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no inputs under " << top;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}
