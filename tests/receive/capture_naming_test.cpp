#include "receive/filenaming.h"

#include <gtest/gtest.h>

namespace {

TEST(CaptureNaming, CutTextSelectsOrStripsBySide)
{
    struct Row { const char* text; const char* left; const char* right; const char* expected; };
    const Row rows[] = {
        {"", "3", "0", ""},
        {"AB123456", "3", "0", "AB1"},        // one count selects from its side
        {"AB123456", "0", "2", "56"},
        {"AB123456", "3", "2", "234"},        // both strip: characters 4 to 6
        {"AB123456", "4", "4", "AB123456"},   // sum reaches the length: unchanged
        {"AB123456", "-1", "2", "AB123456"},  // negative: unchanged
        {"AB123456", "0", "0", "AB123456"},
        {"AB123456", "x", "0", "AB123456"},   // not a number counts as 0
        {"A^B:C/D", "0", "0", "ABCD"},        // a cut text loses the invalid characters
        {"A^B", "2", "2", "A^B"},             // ...an unchanged one keeps them
        {"20261218", "4", "0", "2026"},       // study date cut to the year
    };
    for (const Row& r : rows)
        EXPECT_EQ(CutText(r.text, r.left, r.right), r.expected) << r.text << " " << r.left << "/" << r.right;
}

TEST(CaptureNaming, RulesJoinFieldsInOrder)
{
    NameFieldValues v;
    v[1] = "AB123";
    v[2] = "20261218";
    v[5] = "0012";
    v[6] = "CR";
    EXPECT_EQ(ComposeFileName(v, "16"), "AB123_CR.dcm");
    EXPECT_EQ(ComposeFileName(v, ""), "");
    EXPECT_EQ(ComposeFileName(v, "156"), "AB123_0012_CR.dcm");
    EXPECT_EQ(ComposeFileName(v, "x6"), "_CR.dcm");  // a non-digit is field 0, empty here
    v[1].clear();
    EXPECT_EQ(ComposeFileName(v, "16"), "_CR.dcm");  // the separator stays for an empty value

    std::string folder;
    ComposeSubfolder(v, "12", folder);
    EXPECT_EQ(folder, "20261218");  // no leading separator for the empty patient ID
    v[1] = "AB123";
    folder.clear();
    ComposeSubfolder(v, "12", folder);
    EXPECT_EQ(folder, "AB123_20261218");
}

TEST(CaptureNaming, TagTextIsHexadecimal)
{
    EXPECT_EQ(TagFromText("0x00100020"), 0x00100020u);
    EXPECT_EQ(TagFromText("0020000d"), 0x0020000Du);
    EXPECT_EQ(TagFromText(""), 0u);
    EXPECT_EQ(TagFromText("patient"), 0u);
}

TEST(CaptureNaming, RenumberingIncrementsTheNumberBeforeTheLastSevenCharacters)
{
    struct Row { const char* in; const char* expected; };
    const Row rows[] = {
        {"AB123_0012_CR.dcm", "AB123_0013_CR.dcm"},
        {"AB123_0013_CR.dcm", "AB123_0014_CR.dcm"},
        {"AB123_9999_CR.dcm", "AB123_10000_CR.dcm"},
        {"AB123_CR.dcm", "A0001_CR.dcm"},  // "B123" has no leading digits: 0
        {"a.dcm", "0001a.dcm"},            // short names never reach into the folder
    };
    for (const Row& r : rows)
        EXPECT_EQ(RenumberFileName(r.in), r.expected) << r.in;
}

}  // namespace
