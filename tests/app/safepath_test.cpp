#include <gtest/gtest.h>

#include "app/safepath.h"

namespace {

// Received objects and saved images alike are named by it: what a device or an operator typed
// never leaves the folder, nor names a device.
TEST(SafePath, AnyTextBecomesOneHarmlessComponent)
{
    struct Row { std::string in, expected; };
    const Row rows[] = {
        {"AB123_CR.dcm", "AB123_CR.dcm"},
        {"", ""},
        {"..", "__"},
        {".", "_"},
        {"../../etc", ".._.._etc"},
        {"a\\b/c", "a_b_c"},
        {"  AB ", "__AB_"},
        {std::string("a\0b", 3), "a_b"},
        {"ID:7*?\"<>|\x7f", "ID_7_______"},
        {"nul", "_nul"},
        {"COM3.dcm", "_COM3.dcm"},
        {"LPT0", "LPT0"},                    // not a device
        {"CONSOLE", "CONSOLE"},
        {"a..b.dcm", "a..b.dcm"},            // dots inside a name are harmless
        {"Müller #1.dcm", "Müller #1.dcm"},  // every other character is kept
    };
    for (const Row& r : rows)
        EXPECT_EQ(SafePathComponent(r.in), r.expected) << r.in;

    const std::string longName = std::string(300, 'P') + "_CR.dcm";
    const std::string cut = SafePathComponent(longName);
    EXPECT_EQ(cut.size(), 200u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".dcm");
}

}  // namespace
