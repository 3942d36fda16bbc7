// Elements of LDicomDS: find, insert, delete, typed and text values.
#include <functional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "tests/support/testimage.h"
#include "tests/toolkit/dataset_testenv.h"
#include "toolkit/ldicomds.h"

namespace {

// One row per VR group: the text stored with SetConvertValue and what the group's
// typed getter must make of it.
struct ValueCase {
    const char* name;
    uint32_t tag;
    uint16_t vr;
    const char* text;
    std::function<void(LDicomDS&, DicomElement*)> check;
};

std::vector<ValueCase> Cases() {
    return {
        {"PN", TAG_PATIENT_NAME, VR_PN, "Doe^John",
         [](LDicomDS& ds, DicomElement* e) { EXPECT_EQ(ds.GetStringValue(e, 0, 1), "Doe^John"); }},
        {"UI", MakeTag(0x0020, 0x000D), VR_UI, "1.2.840.99.7",
         [](LDicomDS& ds, DicomElement* e) { EXPECT_EQ(ds.GetStringValue(e), "1.2.840.99.7"); }},
        {"LO_backslash", TAG_MANUFACTURER, VR_LO, "A\\B",
         [](LDicomDS& ds, DicomElement* e) { EXPECT_EQ(ds.GetStringValue(e, 0, 2), "A\\B"); }},
        {"AS", MakeTag(0x0010, 0x1010), VR_AS, "045Y",
         [](LDicomDS& ds, DicomElement* e) {
             ValueAge a;
             ASSERT_TRUE(ds.GetAgeValue(e, 0, a));
             EXPECT_EQ(a.nNumber, 45);
             EXPECT_EQ(a.cReference, 'Y');
         }},
        {"IS", MakeTag(0x0020, 0x0013), VR_IS, "-12",
         [](LDicomDS& ds, DicomElement* e) {
             int32_t v = 0;
             ASSERT_TRUE(ds.GetLongValue(e, 0, v));
             EXPECT_EQ(v, -12);
         }},
        {"UL", MakeTag(0x0008, 0x1161), VR_UL, "70000",
         [](LDicomDS& ds, DicomElement* e) {
             int32_t v = 0;
             ASSERT_TRUE(ds.GetLongValue(e, 0, v));
             EXPECT_EQ(v, 70000);
         }},
        {"DA", MakeTag(0x0008, 0x0020), VR_DA, "20240131",
         [](LDicomDS& ds, DicomElement* e) {
             ValueDate d;
             ASSERT_TRUE(ds.GetDateValue(e, 0, d));
             EXPECT_EQ(d.nYear * 10000 + d.nMonth * 100 + d.nDay, 20240131);
         }},
        {"DS", MakeTag(0x0018, 0x1164), VR_DS, "0.139\\0.25",
         [](LDicomDS& ds, DicomElement* e) {
             double v = 0;
             ASSERT_TRUE(ds.GetDoubleValue(e, 1, v));
             EXPECT_DOUBLE_EQ(v, 0.25);
         }},
        {"FD", MakeTag(0x0018, 0x9087), VR_FD, "3.25",
         [](LDicomDS& ds, DicomElement* e) {
             double v = 0;
             ASSERT_TRUE(ds.GetDoubleValue(e, 0, v));
             EXPECT_DOUBLE_EQ(v, 3.25);
         }},
        {"DT", MakeTag(0x0008, 0x002A), VR_DT, "20240131123045.5",
         [](LDicomDS& ds, DicomElement* e) {
             ValueDateTime t;
             ASSERT_TRUE(ds.GetDateTimeValue(e, 0, t));
             EXPECT_EQ(t.nYear, 2024);
             EXPECT_EQ(t.nHours * 10000 + t.nMinutes * 100 + t.nSeconds, 123045);
             EXPECT_EQ(t.nFractions, 500000);
         }},
        {"FL", MakeTag(0x0070, 0x0253), VR_FL, "1.5",
         [](LDicomDS& ds, DicomElement* e) {
             float v = 0;
             ASSERT_TRUE(ds.GetFloatValue(e, 0, v));
             EXPECT_FLOAT_EQ(v, 1.5f);
         }},
        {"US_top_bit", TAG_ROWS, VR_US, "65535",
         [](LDicomDS& ds, DicomElement* e) {
             int16_t v = 0;
             ASSERT_TRUE(ds.GetShortValue(e, 0, v));
             EXPECT_EQ(v, -1);  // read as a signed 16-bit number
         }},
        {"SS", MakeTag(0x0018, 0x9219), VR_SS, "-2",
         [](LDicomDS& ds, DicomElement* e) {
             int16_t v = 0;
             ASSERT_TRUE(ds.GetShortValue(e, 0, v));
             EXPECT_EQ(v, -2);
         }},
        {"TM", MakeTag(0x0008, 0x0030), VR_TM, "134501.25",
         [](LDicomDS& ds, DicomElement* e) {
             ValueTime t;
             ASSERT_TRUE(ds.GetTimeValue(e, 0, t));
             EXPECT_EQ(t.nHours * 10000 + t.nMinutes * 100 + t.nSeconds, 134501);
         }},
    };
}

// WithParamInterface adds GetParam alone. TestWithParam would bring in a second ::testing::Test
// base beside the one of DatasetTest.
class ValueTest : public DatasetTest, public ::testing::WithParamInterface<const char*> {};

// Every row is set as text, read typed, then survives a save and load in the syntax.
TEST_P(ValueTest, TextSetTypedGetAndRoundTrip) {
    LDicomDS ds;
    for (const ValueCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        DicomElement* e = ds.InsertElement(nullptr, false, c.tag, c.vr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetVR(), c.vr);
        ASSERT_EQ(ds.SetConvertValue(e, c.text), 0);
        c.check(ds, e);
    }
    const unsigned flags = std::string(GetParam()) == "implicit" ? 0x56 : 0x65;
    ASSERT_EQ(ds.SaveDS(Path("values.dcm"), flags), 0);
    LDicomDS back;
    ASSERT_EQ(back.LoadDS(Path("values.dcm")), 0);
    for (const ValueCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        DicomElement* e = back.FindFirstElement(nullptr, c.tag);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetVR(), c.vr);
        c.check(back, e);
    }
}

// Runs the test once per name, with index 0 for implicit and 1 for explicit. A name other than
// "implicit" would take the explicit flags.
INSTANTIATE_TEST_SUITE_P(Syntax, ValueTest, ::testing::Values("implicit", "explicit"));

TEST_F(DatasetTest, TypedSettersWriteTheStandardTextForms) {
    LDicomDS ds;
    auto text = [&](DicomElement* e) {
        std::string t;
        EXPECT_EQ(ds.GetConvertValue(e, t), 0);
        return t;
    };
    DicomElement* age = ds.InsertElement(nullptr, false, MakeTag(0x0010, 0x1010), VR_AS);
    const ValueAge a{5, 'W'};
    ASSERT_TRUE(ds.SetAgeValue(age, &a));
    EXPECT_EQ(text(age), "005W");
    DicomElement* date = ds.InsertElement(nullptr, false, MakeTag(0x0008, 0x0020), VR_DA);
    const ValueDate d{2024, 1, 31};
    ASSERT_TRUE(ds.SetDateValue(date, &d));
    EXPECT_EQ(text(date), "20240131");
    DicomElement* time = ds.InsertElement(nullptr, false, MakeTag(0x0008, 0x0030), VR_TM);
    const ValueTime t{13, 45, 1, 0};
    ASSERT_TRUE(ds.SetTimeValue(time, &t));
    EXPECT_EQ(text(time), "134501");
    DicomElement* ds16 = ds.InsertElement(nullptr, false, MakeTag(0x0018, 0x1164), VR_DS);
    const double third = 1.0 / 3.0;
    ASSERT_TRUE(ds.SetDoubleValue(ds16, &third));
    EXPECT_LE(text(ds16).size(), 16u);  // a DS value holds at most 16 characters
    double back = 0;
    ASSERT_TRUE(ds.GetDoubleValue(ds16, 0, back));
    EXPECT_NEAR(back, third, 1e-12);
    DicomElement* us = ds.InsertElement(nullptr, false, TAG_ROWS, VR_US);
    const int16_t minus = -1;
    ASSERT_TRUE(ds.SetShortValue(us, &minus));
    EXPECT_EQ(text(us), "65535");
    DicomElement* at = ds.InsertElement(nullptr, false, MakeTag(0x0028, 0x0009), VR_AT);
    const int32_t pointer = int32_t(MakeTag(0x0018, 0x1063));
    ASSERT_TRUE(ds.SetLongValue(at, &pointer));
    int32_t got = 0;
    ASSERT_TRUE(ds.GetLongValue(at, 0, got));
    EXPECT_EQ(uint32_t(got), MakeTag(0x0018, 0x1063));
    DicomElement* ob = ds.InsertElement(nullptr, false, MakeTag(0x0042, 0x0011), VR_OB);
    const unsigned char bytes[] = {'A', 'B', 0, 'C'};
    ASSERT_TRUE(ds.SetCharValue(ob, bytes, 4));
    std::vector<unsigned char> out;
    ASSERT_TRUE(ds.GetCharValue(ob, out));
    EXPECT_EQ(out, std::vector<unsigned char>(bytes, bytes + 4));
}

TEST_F(DatasetTest, WrongGroupBadTextAndUnknownVrAreRefused) {
    LDicomDS ds;
    DicomElement* date = ds.InsertElement(nullptr, false, MakeTag(0x0008, 0x0020), VR_DA);
    ASSERT_EQ(ds.SetConvertValue(date, "20240131"), 0);
    int32_t n = 0;
    EXPECT_FALSE(ds.GetLongValue(date, 0, n));
    const int32_t v = 7;
    EXPECT_FALSE(ds.SetLongValue(date, &v));
    ValueDate d;
    EXPECT_FALSE(ds.GetDateValue(date, 1, d));  // no second value

    DicomElement* rows = ds.InsertElement(nullptr, false, TAG_ROWS, VR_US);
    ASSERT_EQ(ds.SetConvertValue(rows, "1\\2"), 0);
    int16_t second = 0;
    ASSERT_TRUE(ds.GetShortValue(rows, 1, second));
    EXPECT_EQ(second, 2);
    EXPECT_NE(ds.SetConvertValue(rows, "abc"), 0);
    EXPECT_NE(ds.SetConvertValue(rows, "12x"), 0);
    std::string text;
    ASSERT_EQ(ds.GetConvertValue(rows, text), 0);
    EXPECT_EQ(text, "1\\2");  // unchanged by the refused texts

    EXPECT_EQ(ds.InsertElement(nullptr, false, MakeTag(0x0009, 0x0010), MakeVR('Z', 'Z')), nullptr);
    EXPECT_EQ(ds.GetConvertValue(nullptr, text), LDicomDS::DS_ERROR_PARAMETER);
    EXPECT_EQ(ds.SetConvertValue(nullptr, "1"), LDicomDS::DS_ERROR_PARAMETER);
}

TEST_F(DatasetTest, FindInsertDeleteAtTopLevel) {
    TestImage sample;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("in.dcm")), 0);
    DicomElement* id = ds.FindFirstElement(nullptr, TAG_PATIENT_ID);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetTag(), TAG_PATIENT_ID);
    EXPECT_EQ(id->GetVR(), VR_LO);
    EXPECT_EQ(id->GetLength(), sample.strPatientID.size());
    EXPECT_EQ(ds.FindFirstElement(nullptr, TAG_PATIENT_ID), id);            // one handle per element
    EXPECT_EQ(ds.InsertElement(nullptr, false, TAG_PATIENT_ID, VR_LO), id);  // no duplicate
    EXPECT_NE(ds.FindFirstElement(nullptr, TAG_TRANSFER_SYNTAX_UID), nullptr);  // meta group found too
    EXPECT_EQ(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x1150)), nullptr);  // only inside sequences

    ASSERT_EQ(ds.DeleteElement(id), 0);
    EXPECT_EQ(ds.FindFirstElement(nullptr, TAG_PATIENT_ID), nullptr);
    DicomElement* sq = ds.InsertElement(nullptr, false, MakeTag(0x0008, 0x1115), VR_SQ, true);
    ASSERT_NE(sq, nullptr);
    EXPECT_TRUE(sq->IsSequence());
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetVR(), VR_OW);
    EXPECT_EQ(pixels->GetLength(), uint32_t(sample.nRows * sample.nColumns * 2));

    ASSERT_EQ(ds.SaveDS(Path("out.dcm"), 0x65), 0);
    LDicomDS back;
    ASSERT_EQ(back.LoadDS(Path("out.dcm")), 0);
    EXPECT_EQ(back.FindFirstElement(nullptr, TAG_PATIENT_ID), nullptr);
    EXPECT_NE(back.FindFirstElement(nullptr, MakeTag(0x0008, 0x1115)), nullptr);
}

TEST_F(DatasetTest, TextSequencesHoldSequencesOfTheirOwnAndReplaceTheOldOne) {
    LDicomDS ds;
    const LDicomDS::TextItem code{{{TAG_CODE_VALUE, "121322"}, {TAG_CODING_SCHEME_DESIGNATOR, "DCM"}}, {}};
    ASSERT_EQ(ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE, {{{{TAG_REFERENCED_SOP_INSTANCE_UID, "1.2.3"}}, {}}}), 0);
    ASSERT_EQ(ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE,
                                 {{{{TAG_REFERENCED_SOP_INSTANCE_UID, "1.2.4"}, {TAG_SPATIAL_LOCATIONS_PRESERVED, "NO"}},
                                   {{TAG_PURPOSE_OF_REFERENCE_CODE_SEQUENCE, {code, code}}}},
                                  {{{TAG_REFERENCED_SOP_INSTANCE_UID, "1.2.5"}}, {}}}),
              0);
    // A nested tag that is no element, or a text for a sequence, is refused and changes nothing.
    EXPECT_EQ(ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE, {{{}, {{MakeTag(0xFFFE, 0xE000), {code}}}}}),
              LDicomDS::DS_ERROR_PARAMETER);
    EXPECT_EQ(ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE, {{{}, {{TAG_PURPOSE_OF_REFERENCE_CODE_SEQUENCE,
                                                                    {{{{TAG_DERIVATION_CODE_SEQUENCE, "x"}}, {}}}}}}}),
              LDicomDS::DS_ERROR_PARAMETER);
    ASSERT_EQ(ds.SaveDS(Path("nested.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(Path("nested.dcm").c_str()).good());
    DcmItem* source = nullptr;
    DcmItem* purpose = nullptr;
    DcmSequenceOfItems* sequence = nullptr;
    OFString text;
    ASSERT_TRUE(file.getDataset()->findAndGetSequence(DCM_SourceImageSequence, sequence).good());
    ASSERT_EQ(sequence->card(), 2u);
    source = sequence->getItem(0);
    EXPECT_TRUE(source->findAndGetOFString(DCM_ReferencedSOPInstanceUID, text).good() && text == "1.2.4");
    EXPECT_TRUE(source->findAndGetOFString(DCM_SpatialLocationsPreserved, text).good() && text == "NO");
    ASSERT_TRUE(source->findAndGetSequence(DCM_PurposeOfReferenceCodeSequence, sequence).good());
    EXPECT_EQ(sequence->card(), 2u);
    ASSERT_TRUE(source->findAndGetSequenceItem(DCM_PurposeOfReferenceCodeSequence, purpose, 1).good());
    EXPECT_TRUE(purpose->findAndGetOFString(DCM_CodeValue, text).good() && text == "121322");
    EXPECT_TRUE(purpose->findAndGetOFString(DCM_CodingSchemeDesignator, text).good() && text == "DCM");
    ASSERT_TRUE(file.getDataset()->findAndGetSequenceItem(DCM_SourceImageSequence, source, 1).good());
    EXPECT_TRUE(source->findAndGetOFString(DCM_ReferencedSOPInstanceUID, text).good() && text == "1.2.5");
    EXPECT_FALSE(source->tagExists(DCM_PurposeOfReferenceCodeSequence));
}

}  // namespace
