// Element values as text, text into elements, and the folder helper.
#include "receive/elementtext.h"
#include "receive/filing.h"
#include "toolkit/ldicomds.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

DicomElement* Insert(LDicomDS& ds, uint32_t nTag, uint16_t nVR)
{
    DicomElement* pElement = ds.InsertElement(nullptr, false, nTag, nVR);
    EXPECT_NE(pElement, nullptr);
    return pElement;
}

TEST(ElementText, ReadsEachGroupAsTheNamingRulesExpect)
{
    LDicomDS ds;
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, TAG_PATIENT_NAME, VR_PN), "Doe^John"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, TAG_SOP_INSTANCE_UID, VR_UI), "1.2.840.5"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0020, 0x4000), VR_LT), "A\\B/C:D"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0008, 0x0020), VR_DA), "20261218"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0008, 0x0030), VR_TM), "093005"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0010, 0x1010), VR_AS), "045Y"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0020, 0x0013), VR_IS), "12"), 0);
    ASSERT_EQ(ds.SetConvertValue(Insert(ds, MakeTag(0x0018, 0x1164), VR_DS), "0.15"), 0);
    const int16_t nTopBit = static_cast<int16_t>(0x8001);
    ASSERT_TRUE(ds.SetShortValue(Insert(ds, TAG_ROWS, VR_US), &nTopBit));
    const unsigned char bytes[] = {'a', 'b', 0, 'c'};
    ASSERT_TRUE(ds.SetCharValue(Insert(ds, MakeTag(0x0009, 0x1001), VR_OB), bytes, 4));

    struct Row {
        uint32_t nTag;
        const char* pszText;
    };
    const Row rows[] = {
        {TAG_PATIENT_NAME, "DoeJohn"},            // "^" is one of the removed characters
        {TAG_SOP_INSTANCE_UID, "1.2.840.5"},      // dots stay
        {MakeTag(0x0020, 0x4000), "A\\BCD"},      // the backslash stays, "/" and ":" go
        {MakeTag(0x0008, 0x0020), "20261218"},
        {MakeTag(0x0008, 0x0030), "093005"},
        {MakeTag(0x0010, 0x1010), "45Y"},
        {MakeTag(0x0020, 0x0013), "12"},
        {MakeTag(0x0018, 0x1164), "0.150000"},    // "%f", six decimals
        {TAG_ROWS, "-32767"},                     // read as signed 16 bits
        {MakeTag(0x0009, 0x1001), "ab"},          // up to the first zero byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszText);
        EXPECT_EQ(GetElementText(ds.FindFirstElement(nullptr, row.nTag), &ds), row.pszText);
    }
}

TEST(ElementText, GivesNothingForMissingValuesAndSequences)
{
    LDicomDS ds;
    Insert(ds, MakeTag(0x0008, 0x0020), VR_DA);
    Insert(ds, MakeTag(0x0008, 0x1140), VR_SQ);
    EXPECT_EQ(GetElementText(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x0020)), &ds), "");
    EXPECT_EQ(GetElementText(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x1140)), &ds), "");
    EXPECT_EQ(GetElementText(nullptr, &ds), "");
}

TEST(RemoveInvalidChars, DropsTheElevenFileNameCharactersOnly)
{
    std::string strText = "a;b^c/d:e*f?g'h\"i<j>k|l\\m.n";
    RemoveInvalidChars(strText);
    EXPECT_EQ(strText, "abcdefghijkl\\m.n");
}

TEST(TextToValue, BuffersByGroup)
{
    int nSize = -1;
    EXPECT_EQ(TextToValue("AB", VR_LO, nSize), (std::vector<unsigned char>{'A', 'B', 0}));
    EXPECT_EQ(nSize, 2);
    EXPECT_TRUE(TextToValue("", VR_LO, nSize).empty());
    EXPECT_EQ(nSize, 0);
    EXPECT_EQ(TextToValue("-2", VR_SS, nSize), (std::vector<unsigned char>{0xFE, 0xFF}));
    EXPECT_EQ(nSize, 2);
    EXPECT_EQ(TextToValue("1.5", VR_FD, nSize).size(), 8u);
    EXPECT_TRUE(TextToValue("x", VR_SQ, nSize).empty());
    EXPECT_EQ(nSize, 0);
}

TEST(SetElementText, InsertsWithTheGivenVROrConvertsByTheExistingOne)
{
    LDicomDS ds;
    // Missing: inserted with the caller's VR.
    EXPECT_EQ(SetElementText(&ds, TAG_MANUFACTURER, VR_LO, "ACME"), 1);
    DicomElement* pMaker = ds.FindFirstElement(nullptr, TAG_MANUFACTURER);
    ASSERT_NE(pMaker, nullptr);
    EXPECT_EQ(pMaker->GetVR(), VR_LO);
    EXPECT_EQ(ds.GetStringValue(pMaker), "ACME");

    // Existing US and DA elements take the text as a number and a date, not as bytes of text.
    Insert(ds, TAG_ROWS, VR_US);
    EXPECT_EQ(SetElementText(&ds, TAG_ROWS, VR_LO, "300"), 1);
    int16_t nRows = 0;
    ASSERT_TRUE(ds.GetShortValue(ds.FindFirstElement(nullptr, TAG_ROWS), 0, nRows));
    EXPECT_EQ(nRows, 300);
    Insert(ds, MakeTag(0x0008, 0x0020), VR_DA);
    EXPECT_EQ(SetElementText(&ds, MakeTag(0x0008, 0x0020), VR_CS, "20250102"), 1);
    ValueDate date;
    ASSERT_TRUE(ds.GetDateValue(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x0020)), 0, date));
    EXPECT_EQ(date.nYear * 10000 + date.nMonth * 100 + date.nDay, 20250102);

    EXPECT_EQ(SetElementText(nullptr, TAG_MANUFACTURER, VR_LO, "x"), 0);
}

TEST(CreateFolderPath, MakesEveryLevelAndToleratesWhatExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto leaf = std::filesystem::path(dir.path().toStdString()) / "a" / "b" / "c";
    CreateFolderPath(leaf.string());
    EXPECT_TRUE(std::filesystem::is_directory(leaf));
    CreateFolderPath(leaf.string() + "/"); // exists already, trailing separator
    CreateFolderPath("");
    EXPECT_TRUE(std::filesystem::is_directory(leaf));
}

} // namespace
