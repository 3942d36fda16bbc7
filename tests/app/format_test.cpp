#include <gtest/gtest.h>

#include "app/format.h"

namespace {

TEST(FormatTest, ZeroFlagPadsStringsWithZeros)
{
    EXPECT_EQ(Format("%03s", "7"), "007");
    EXPECT_EQ(Format("%04s", "12"), "0012");
    EXPECT_EQ(Format("%04s", "12345"), "12345");
    EXPECT_EQ(Format("%03s", " 7"), "0 7") << "the text's own blanks are kept";
    EXPECT_EQ(Format("%05.2s", "abc"), "000ab");
    EXPECT_EQ(Format("%-04s|", "ab"), "ab  |") << "left-justified pads with blanks";
    EXPECT_EQ(Format("%4s", "ab"), "  ab");
    EXPECT_EQ(Format("%02d%03s%04s", 5, "9", "42"), "050090042");
}

TEST(FormatTest, OtherConversionsAsPrintf)
{
    EXPECT_EQ(Format("%s/%s_%d", "/data/images/", "DX", 104), "/data/images//DX_104");
    EXPECT_EQ(Format("%4d%02d%02d%02d%02d%02d", 2026, 12, 18, 9, 5, 7), "20261218090507");
    EXPECT_EQ(Format("%.4d|%d%c|%u|%lu|%ld|%x", 7, 3, 'x', 4000000000u, 70000ul, -5l, 255), "0007|3x|4000000000|70000|-5|ff");
    EXPECT_EQ(Format("%f|%.2f|%*d|%-*d|%%", 0.5, 2.25, 4, 7, 3, 1), "0.500000|2.25|   7|1  |%");
    EXPECT_EQ(Format("plain"), "plain");
    const std::string longText(1000, 'z');
    EXPECT_EQ(Format("[%s]", longText.c_str()), "[" + longText + "]");
}

}  // namespace
