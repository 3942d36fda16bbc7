// Replays through a fuzz target's own entry every seed and every input it was once found at fault
// with, so that the ordinary and the sanitizer builds keep each fix without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The inputs are a few kilobytes: a request beyond this was made on the word of a length field,
// as libFuzzer's malloc limit reports it. It is refused here, not merely counted, so that the
// ordinary build shows it too.
namespace {
constexpr size_t kAllocationCap = size_t(256) << 20;
std::atomic<size_t> g_nLargestRefused{0};

void* Allocate(size_t n)
{
    if (n > kAllocationCap) {
        g_nLargestRefused = std::max<size_t>(g_nLargestRefused, n);
        return nullptr;
    }
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(size_t n)
{
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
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
        g_nLargestRefused = 0;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(g_nLargestRefused, 0u) << "asked for more memory than any input of this size justifies";
    }
}
