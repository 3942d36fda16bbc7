// Loading, saving and the dataset body codec of LDicomDS; the UID table.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include "tests/support/filesizelimit.h"
#include "tests/support/testimage.h"
#include "tests/support/processrunner.h"
#include "tests/toolkit/dataset_testenv.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomfilesink.h"
#include "toolkit/ldicomprewrite.h"
#include "toolkit/ldicomscan.h"
#include "toolkit/ldicomuid.h"

namespace {

// Registration runs during static initialization, so the environment is in place before the test
// runner starts. GoogleTest takes ownership of the object, so nothing here deletes it; the
// variable exists to give the call a place at namespace scope.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DatasetEnvironment);

// These are plain character pointers so that the case tables can hold them. Comparing two of them
// directly would compare addresses, so one side has to be a std::string.
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kBigEndian = "1.2.840.10008.1.2.2";
constexpr const char* kJpegLs = "1.2.840.10008.1.2.4.80";

std::string Text(LDicomDS& ds, uint32_t tag) {
    std::string text;
    DicomElement* e = ds.FindFirstElement(nullptr, tag);
    if (e)
        ds.GetConvertValue(e, text);
    return text;
}

// What an independent reader (dcmdata itself) finds in a saved file.
struct ReadBack {
    bool ok = false;
    std::string metaXfer, patientId, mediaInstance, sopInstance;
    E_TransferSyntax bodyXfer = EXS_Unknown;
    std::vector<uint16_t> pixels;
};

// Loads the file with DCMTK alone, so a mistake shared by the LDicomDS writer and reader still
// shows. On a failed load the result comes back with ok false and its other fields at their
// defaults.
ReadBack ReadWithDcmdata(const std::string& path) {
    ReadBack r;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return r;
    OFString s;
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, s);
    r.metaXfer = s.c_str();
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, s);
    r.mediaInstance = s.c_str();
    DcmDataset* ds = file.getDataset();
    // This is the syntax the body was parsed in, kept apart from the UID in the meta header so
    // that a test can check that the two agree.
    r.bodyXfer = ds->getOriginalXfer();
    ds->findAndGetOFString(DCM_PatientID, s);
    r.patientId = s.c_str();
    ds->findAndGetOFString(DCM_SOPInstanceUID, s);
    r.sopInstance = s.c_str();
    const Uint16* words = nullptr;
    unsigned long count = 0;
    // The words belong to the data set inside the local file object, so they are copied out before
    // it is destroyed. If no 16-bit array can be had, pixels stays empty and ok still becomes
    // true.
    if (ds->findAndGetUint16Array(DCM_PixelData, words, &count).good())
        r.pixels.assign(words, words + count);
    r.ok = true;
    return r;
}

TEST(LDicomUIDTest, FindsStandardNamesAndRejectsOthers) {
    ASSERT_GT(LDicomUID::GetCount(), 400);
    for (int i = 1; i < LDicomUID::GetCount(); ++i)  // the lookup is a binary search
        ASSERT_LT(std::strcmp(LDicomUID::GetEntry(i - 1)->pszCode, LDicomUID::GetEntry(i)->pszCode), 0) << i;
    const DicomUIDEntry* cr = LDicomUID::Find("1.2.840.10008.5.1.4.1.1.1");
    ASSERT_NE(cr, nullptr);
    EXPECT_STREQ(cr->pszName, "Computed Radiography Image Storage");
    ASSERT_NE(LDicomUID::Find(std::string("1.2.840.10008.1.2.4.90") + '\0'), nullptr);  // padded on the wire
    EXPECT_STREQ(LDicomUID::Find("1.2.840.10008.1.1")->pszName, "Verification SOP Class");
    EXPECT_EQ(LDicomUID::Find("1.2.840.10008.5.1.4.1.1.1.999"), nullptr);
    EXPECT_EQ(LDicomUID::Find(""), nullptr);
}

TEST(LDicomUIDTest, TheStationsOwnUidsAreValidFreshOrDerivedAndKnownAsOwn) {
    // PS3.5 9.1: digits and dots, at most 64 characters, no component with a leading zero.
    auto valid = [](const std::string& uid) {
        if (uid.empty() || uid.size() > 64 || uid.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        // The bound includes uid.size() so that a trailing dot is caught: for "1.2." the last
        // round starts at 4, finds no further dot, and the empty component fails. For "1.2" the
        // start moves 0, 2, 4 and the loop ends.
        for (size_t start = 0; start <= uid.size();) {
            // When no dot is left, find gives npos, which min turns into the end of the string, so
            // the last component is checked like the others.
            const size_t dot = std::min(uid.find('.', start), uid.size());
            // Refuses an empty component and a leading zero, but lets a component that is just "0"
            // pass.
            if (dot == start || (uid[start] == '0' && dot - start > 1))
                return false;
            start = dot + 1;
        }
        return true;
    };
    // A set drops duplicates, so its size at the end tells whether all 200 generated values were
    // different.
    std::set<std::string> fresh;
    for (int i = 0; i < 200; ++i) {
        const std::string uid = LDicomUID::Generate("2");
        ASSERT_TRUE(valid(uid)) << uid;
        // A result of 0 from rfind with position 0 means that the string starts with the prefix:
        // the root, then the argument as a component of its own.
        ASSERT_EQ(uid.rfind(std::string(LDICOM_UID_ROOT) + ".2.", 0), 0u) << uid;
        fresh.insert(uid);
    }
    EXPECT_EQ(fresh.size(), 200u);
    const std::string derived = LDicomUID::Derive("3", "1.2.3\n1.2.4\n");
    EXPECT_TRUE(valid(derived)) << derived;
    // A derived UID depends on its input alone: the same text gives the same UID again, and
    // changing one digit of the second line must give another.
    EXPECT_EQ(derived, LDicomUID::Derive("3", "1.2.3\n1.2.4\n"));
    EXPECT_NE(derived, LDicomUID::Derive("3", "1.2.3\n1.2.5\n"));
    EXPECT_TRUE(LDicomUID::IsOwn(derived));
    EXPECT_FALSE(LDicomUID::IsOwn("1.2.826.0.1.3680043.2.1143.1"));
    EXPECT_FALSE(LDicomUID::IsOwn(LDICOM_UID_ROOT + std::string("9.1")));  // another root that only starts alike
}

// One row of the save table: the file is written in loadedAs, loaded, optionally given another
// syntax in its meta header, and saved with flags. The saved file must then name expected in its
// header and hold a body in that syntax. A null metaSyntax leaves the header as loaded.
struct SaveCase {
    const char* name;
    const char* loadedAs;
    unsigned flags;
    const char* metaSyntax;  // (0002,0010) set before saving, for "as it is"
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SaveCase. It makes a failure show the case name instead of the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveOptionTest : public DatasetTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOptionTest, WritesPs310FileInTheChosenSyntax) {
    const SaveCase& c = GetParam();
    TestImage sample;
    sample.strTransferSyntax = c.loadedAs;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("in.dcm"), 0x200), 0);
    if (c.metaSyntax) {
        // Changes the meta element and nothing else; the body was loaded in the other syntax. In
        // AsItIsFollowsMeta the file is loaded as explicit little endian, this sets big endian,
        // and the save must convert the body to match.
        ASSERT_TRUE(ds.SetStringValue(ds.FindFirstElement(nullptr, TAG_TRANSFER_SYNTAX_UID), c.metaSyntax));
    }
    // The header is filled in before the write: DCMTK has no warning to give about it.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    // The log level is raised before the capture and lowered after it, so that warnings given
    // during the save reach the captured stream.
    testing::internal::CaptureStderr();
    // The result is kept and checked further down. A fatal assertion here would leave the test
    // with stderr still captured and logging still on, and GoogleTest allows one stderr capture at
    // a time.
    const int saved = ds.SaveDS(Path("out.dcm"), c.flags);
    const std::string said = testing::internal::GetCapturedStderr();
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    EXPECT_EQ(said, "");
    ASSERT_EQ(saved, 0);

    const std::vector<unsigned char> bytes = ReadBytes(Path("out.dcm"));
    // A PS3.10 file starts with a 128-byte preamble and the four characters DICM, 132 bytes
    // together. The size is asserted first so that the comparison stays inside the buffer.
    ASSERT_GT(bytes.size(), 132u);
    EXPECT_EQ(std::memcmp(bytes.data() + 128, "DICM", 4), 0);
    const ReadBack r = ReadWithDcmdata(Path("out.dcm"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.metaXfer, c.expected);
    // Compares the syntax the body was really parsed in, so a header that names one syntax over a
    // body in another does not pass.
    EXPECT_EQ(r.bodyXfer, DcmXfer(c.expected).getXfer());
    EXPECT_EQ(r.patientId, sample.strPatientID);
    // The instance UID in the meta header has to repeat the one in the data set, or the file would
    // name another object than it holds.
    EXPECT_EQ(r.mediaInstance, r.sopInstance);
    EXPECT_EQ(r.pixels, TestImagePixels(sample));
    // The dump tool reads the finished file in a process of its own, and exit code 0 means that it
    // got through the whole file.
    EXPECT_EQ(RunProcess("dcmdump", {"-q", QString::fromStdString(Path("out.dcm"))}, nullptr, 120000), 0);
}

// The first three rows load one syntax and save another, so a save that merely copied its input
// would fail them. With flags 0 the loaded syntax is kept, in little and in big endian. GoogleTest
// accepts only letters, digits and underscores in the names and needs them unique.
INSTANTIATE_TEST_SUITE_P(Options, SaveOptionTest,
                         ::testing::Values(SaveCase{"ImplicitLE", kExplicit, 0x56, nullptr, kImplicit},
                                           SaveCase{"ExplicitLE", kImplicit, 0x65, nullptr, kExplicit},
                                           SaveCase{"ExplicitBE", kExplicit, 0x69, nullptr, kBigEndian},
                                           SaveCase{"AsLoadedImplicit", kImplicit, 0, nullptr, kImplicit},
                                           SaveCase{"AsLoadedBigEndian", kBigEndian, 0, nullptr, kBigEndian},
                                           SaveCase{"AsItIsFollowsMeta", kExplicit, 0x41, kBigEndian, kBigEndian}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatasetTest, ExplicitSaveKeepsCompressedPixelDataUntilMadeNative) {
    TestImage sample;
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(MakeFile(sample, "jpeg-ls")), 0);
    // Flags 0x65 ask for explicit little endian, as in the ExplicitLE case, but compressed pixel
    // data is not unpacked by a save: the file keeps the JPEG-LS syntax.
    ASSERT_EQ(ds.SaveDS(Path("kept.dcm"), 0x65), 0);
    EXPECT_EQ(ReadWithDcmdata(Path("kept.dcm")).metaXfer, kJpegLs);
    // Once the pixels are native, the same flags give a real explicit little endian file. JPEG-LS
    // in this syntax is lossless, so the pixels equal the originals exactly.
    ASSERT_EQ(ds.MakeNative(), 0);
    ASSERT_EQ(ds.SaveDS(Path("native-out.dcm"), 0x65), 0);
    const ReadBack r = ReadWithDcmdata(Path("native-out.dcm"));
    EXPECT_EQ(r.metaXfer, kExplicit);
    EXPECT_EQ(r.pixels, TestImagePixels(sample));
}

TEST_F(DatasetTest, LoadsBareDatasetsWithoutPreambleOrMeta) {
    for (const char* syntax : {kImplicit, kExplicit}) {
        TestImage sample;
        // Without a meta header nothing in the file names the syntax, so the load has to work it
        // out from the body; both little endian forms are tried.
        sample.bWithMeta = false;
        sample.strTransferSyntax = syntax;
        sample.strPatientID = "BARE";
        ASSERT_FALSE(WriteTestImage(Path("bare.dcm"), sample).empty());
        LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(Path("bare.dcm")), 0) << syntax;
        EXPECT_EQ(Text(ds, TAG_PATIENT_ID), "BARE");
        EXPECT_EQ(ds.GetTransferSyntax(), syntax);
    }
}

// The capture path: a meta-only file in the context's syntax, the body appended as received.
TEST_F(DatasetTest, MetaOnlyFileWithAppendedBodyLoadsAsOneObject) {
    TestImage sample;
    LDicomDS source;
    ASSERT_EQ(source.LoadDS(MakeFile(sample, "jpeg-ls")), 0);
    std::vector<unsigned char> body;
    ASSERT_EQ(source.WriteDataSet(body, kJpegLs), 0);

    LDicomDS meta;
    const std::string instance = Text(source, TAG_SOP_INSTANCE_UID);
    const struct { uint32_t tag; const char* value; } elements[] = {
        {TAG_FILE_META_INFORMATION_VERSION, nullptr},
        {TAG_MEDIA_STORAGE_SOP_CLASS_UID, "1.2.840.10008.5.1.4.1.1.1"},
        {TAG_MEDIA_STORAGE_SOP_INSTANCE_UID, instance.c_str()},
        {TAG_TRANSFER_SYNTAX_UID, kJpegLs},
        {TAG_IMPLEMENTATION_CLASS_UID, "1.2.3.4.5"},
        {TAG_IMPLEMENTATION_VERSION_NAME, LDICOM_IMPLEMENTATION_VERSION},
    };
    for (const auto& el : elements) {
        DicomElement* e = meta.InsertElement(nullptr, false, el.tag, 0);
        ASSERT_NE(e, nullptr);
        if (el.value) {
            ASSERT_EQ(meta.SetConvertValue(e, el.value), 0);
        }
    }
    ASSERT_EQ(meta.SaveDS(Path("capture.dcm"), 0x41), 0);

    std::vector<unsigned char> file = ReadBytes(Path("capture.dcm"));
    DcmFileFormat check;
    ASSERT_TRUE(check.loadFile(Path("capture.dcm").c_str()).good());
    OFString s;
    check.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, s);
    EXPECT_EQ(s, kJpegLs);
    check.getMetaInfo()->findAndGetOFString(DCM_ImplementationClassUID, s);
    EXPECT_EQ(s, "1.2.3.4.5");
    check.getMetaInfo()->findAndGetOFString(DCM_ImplementationVersionName, s);
    EXPECT_EQ(s, LDICOM_IMPLEMENTATION_VERSION);
    const Uint8* version = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(check.getMetaInfo()->findAndGetUint8Array(DCM_FileMetaInformationVersion, version, &count).good());
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(version[1], 1);
    EXPECT_EQ(check.getDataset()->card(), 0u);

    file.insert(file.end(), body.begin(), body.end());
    WriteBytes(Path("whole.dcm"), file);
    LDicomDS whole;
    ASSERT_EQ(whole.LoadDS(Path("whole.dcm")), 0);
    EXPECT_EQ(whole.GetTransferSyntax(), kJpegLs);
    LBitmapBase bitmap;
    ASSERT_EQ(whole.GetImage(whole.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap), 0);
    const std::vector<uint16_t> expected = TestImagePixels(sample);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bitmap.GetPixels16()));
}

TEST_F(DatasetTest, BodyCodecRoundTripsInEachNativeSyntax) {
    TestImage sample;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS source;
    ASSERT_EQ(source.LoadDS(Path("in.dcm")), 0);
    // The source is written out in each syntax in turn and read into a new data set, so a round
    // that goes wrong cannot affect the next.
    for (const char* syntax : {kImplicit, kExplicit, kBigEndian}) {
        std::vector<unsigned char> bytes;
        ASSERT_EQ(source.WriteDataSet(bytes, syntax), 0) << syntax;
        LDicomDS target;
        target.InsertElement(nullptr, false, TAG_PATIENT_NAME, VR_PN);  // replaced by the read
        ASSERT_EQ(target.ReadDataSet(bytes.data(), bytes.size(), syntax), 0) << syntax;
        EXPECT_EQ(Text(target, TAG_PATIENT_ID), sample.strPatientID);
        // The target had an empty patient name before the read, so finding the sample's name shows
        // that the old contents gave way to the body.
        EXPECT_EQ(Text(target, TAG_PATIENT_NAME), sample.strPatientName);
        // A bare body does not name its syntax; the data set has to take it from the argument.
        EXPECT_EQ(target.GetTransferSyntax(), syntax);
        LBitmapBase bitmap;
        ASSERT_EQ(target.GetImage(target.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap), 0);
        const std::vector<uint16_t> expected = TestImagePixels(sample);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bitmap.GetPixels16())) << syntax;
    }
}

// Read keeping the bytes, a body's long values stay in them: whatever the caller does with its
// own reference, they read and save whole, in each syntax, until the data set lets them go.
TEST_F(DatasetTest, BodyReadKeepingItsBytesHoldsThemUntilReset) {
    TestImage sample;
    sample.nRows = 256;  // pixel data longer than the read length and than one write piece
    sample.nColumns = 200;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS source;
    ASSERT_EQ(source.LoadDS(Path("in.dcm")), 0);
    for (const char* syntax : {kImplicit, kExplicit, kBigEndian}) {
        // A new buffer for each syntax, so that its lifetime can be followed on its own.
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        ASSERT_EQ(source.WriteDataSet(*bytes, syntax), 0) << syntax;
        // A weak pointer watches the buffer without keeping it alive, so expired() tells whether
        // anyone else still owns it.
        const std::weak_ptr<std::vector<unsigned char>> held = bytes;
        LDicomDS target;
        ASSERT_EQ(target.ReadDataSet(bytes, syntax), 0) << syntax;
        // From here the data set holds the last strong reference. Had the read copied the bytes or
        // kept a bare pointer, the buffer would be gone and the next assertion would fail.
        bytes.reset();
        ASSERT_FALSE(held.expired()) << syntax;
        // The save runs after the caller has let go, so the pixel value has to come from the bytes
        // that the data set holds.
        ASSERT_EQ(target.SaveDS(Path("out.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0) << syntax;
        EXPECT_EQ(ReadWithDcmdata(Path("out.dcm")).pixels, TestImagePixels(sample)) << syntax;
        // Byte for byte what DCMTK's own file stream writes of the same file.
        DcmFileFormat reference;
        ASSERT_TRUE(reference.loadFile(Path("out.dcm").c_str()).good()) << syntax;
        // EWM_dontUpdateMeta keeps DCMTK from writing its own implementation details into the meta
        // header, which would make the two files differ for reasons that have nothing to do with
        // the body.
        ASSERT_TRUE(reference.saveFile(Path("ref.dcm").c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength,
                                       EGL_recalcGL, EPD_noChange, 0, 0, EWM_dontUpdateMeta).good()) << syntax;
        EXPECT_EQ(ReadBytes(Path("out.dcm")), ReadBytes(Path("ref.dcm"))) << syntax;
        LBitmapBase bitmap;
        ASSERT_EQ(target.GetImage(target.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap), 0) << syntax;
        const std::vector<uint16_t> expected = TestImagePixels(sample);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bitmap.GetPixels16())) << syntax;
        // The bitmap is still alive at this point, so the expiry also shows that the decoded image
        // keeps no reference to the body.
        target.ResetDS();
        EXPECT_TRUE(held.expired()) << syntax;
    }
}

// A body read keeping its bytes saves its pixel value from them when that value would be written
// as it was read; each case is checked against the same body read into memory, which the library
// writes itself, whether or not the value may go from the bytes.
struct HeldPixelCase {
    const char* name;
    const char* readSyntax;
    int bitsAllocated;
    unsigned saveFlags;
    uint32_t shapeTag;  // an element the body holds besides the image's, 0: none
    bool changePixels;  // the pixel value is replaced after the read
};

void PrintTo(const HeldPixelCase& c, std::ostream* os) { *os << c.name; }

// Builds the bodies for the held-pixel tests and is the base of the prewrite fixture too, so both
// work on the same data. Body depends on the case it is given and not on GetParam, which lets
// tests without a parameter call it.
class HeldPixelSaveTest : public DatasetTest, public ::testing::WithParamInterface<HeldPixelCase> {
protected:
    // The body of a test image, in the syntax, with the extra element.
    std::shared_ptr<std::vector<unsigned char>> Body(const HeldPixelCase& c) {
        TestImage sample;
        sample.nRows = 256;  // pixel data longer than the read length and than one write piece
        sample.nColumns = 200;
        sample.nBitsAllocated = c.bitsAllocated;
        // Eight-bit samples fill their byte, while the 16-bit ones use 12 bits, which leaves
        // unused high bits in each word.
        sample.nBitsStored = c.bitsAllocated == 8 ? 8 : 12;
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        LDicomDS source;
        // The fatal GoogleTest assertions need a function that returns void, so a failure here
        // gives back an empty buffer, and the callers assert that it is not empty.
        if (WriteTestImage(Path("in.dcm"), sample).empty() || source.LoadDS(Path("in.dcm")) != 0)
            return bytes;
        // The group length element sorts directly before the pixel data in the same group. Its
        // value is set to 0 and not to the real length of the group.
        if (c.shapeTag == MakeTag(0x7FE0, 0x0000)) {
            source.SetConvertValue(source.InsertElement(nullptr, false, c.shapeTag, VR_UL), "0");
        } else if (c.shapeTag == MakeTag(0xFFFC, 0xFFFC)) {
            // Trailing padding has the highest tag of the body, so it follows the pixel data and
            // the pixel value is no longer the end of the body.
            const unsigned char padding[64] = {};
            source.SetBinaryValue(source.InsertElement(nullptr, false, c.shapeTag, VR_OB), padding, sizeof padding);
        } else if (c.shapeTag != 0) {
            // In the case table this is (7FE1,0010), which sorts after the pixel data as well, but
            // as an ordinary text element.
            source.SetConvertValue(source.InsertElement(nullptr, false, c.shapeTag, VR_LO), "AFTER");
        }
        source.WriteDataSet(*bytes, c.readSyntax);
        return bytes;
    }
};

TEST_P(HeldPixelSaveTest, WritesTheFileTheLibraryWrites) {
    const HeldPixelCase& c = GetParam();
    const auto bytes = Body(c);
    ASSERT_FALSE(bytes->empty());
    LDicomDS held, copied;
    ASSERT_EQ(held.ReadDataSet(bytes, c.readSyntax), 0);
    ASSERT_EQ(copied.ReadDataSet(bytes->data(), bytes->size(), c.readSyntax), 0);
    for (LDicomDS* ds : {&held, &copied}) {
        if (c.shapeTag) {
            ASSERT_NE(ds->FindFirstElement(nullptr, c.shapeTag), nullptr);
        }
        if (c.changePixels) {
            DicomElement* pixels = ds->FindFirstElement(nullptr, TAG_PIXEL_DATA);
            std::vector<unsigned char> value;
            ASSERT_TRUE(ds->GetBinaryValue(pixels, value));
            std::reverse(value.begin(), value.end());
            ASSERT_TRUE(ds->SetBinaryValue(pixels, value.data(), uint32_t(value.size())));
        }
    }
    ASSERT_EQ(held.SaveDS(Path("held.dcm"), c.saveFlags), 0);
    ASSERT_EQ(copied.SaveDS(Path("copied.dcm"), c.saveFlags), 0);
    const std::vector<unsigned char> written = ReadBytes(Path("held.dcm"));
    EXPECT_GT(written.size(), 256u * 200u * unsigned(c.bitsAllocated / 8));
    EXPECT_EQ(written, ReadBytes(Path("copied.dcm")));
}

const unsigned kSaveExplicit = LDicomDS::SAVE_EXPLICIT_LE;
// Each row changes one or two things against the first, which has no extra element and no changed
// pixels. The first row has to stay that way, because kPlainCase refers to it by position. The
// same table drives the prewrite tests.
const HeldPixelCase kHeldPixelCases[] = {
    {"ExplicitOW", kExplicit, 16, kSaveExplicit, 0, false},
    {"ImplicitSavedExplicit", kImplicit, 16, kSaveExplicit, 0, false},
    {"ExplicitSavedImplicit", kExplicit, 16, LDicomDS::SAVE_IMPLICIT_LE, 0, false},
    {"EightBitOB", kExplicit, 8, kSaveExplicit, 0, false},
    {"EightBitImplicitSavedExplicit", kImplicit, 8, kSaveExplicit, 0, false},
    {"SavedBigEndian", kExplicit, 16, LDicomDS::SAVE_EXPLICIT_BE, 0, false},
    {"ElementAfter", kExplicit, 16, kSaveExplicit, MakeTag(0x7FE1, 0x0010), false},
    {"TrailingPadding", kExplicit, 16, kSaveExplicit, MakeTag(0xFFFC, 0xFFFC), false},
    {"GroupLength", kImplicit, 16, kSaveExplicit, MakeTag(0x7FE0, 0x0000), false},
    {"PixelsChanged", kExplicit, 16, kSaveExplicit, 0, true},
};
// The first case, for the tests of one body.
const HeldPixelCase& kPlainCase = kHeldPixelCases[0];
// Shared by both suites that use the table, so the names in it must be unique and consist of
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<HeldPixelCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Cases, HeldPixelSaveTest, ::testing::ValuesIn(kHeldPixelCases), CaseName);

// A save that cannot write the held pixel value fails, leaves no file, and keeps the data set whole.
TEST_F(HeldPixelSaveTest, AFullDiskFailsTheSaveAndKeepsThePixels) {
    const HeldPixelCase& c = kPlainCase;
    const auto bytes = Body(c);
    ASSERT_FALSE(bytes->empty());
    LDicomDS held, copied;
    ASSERT_EQ(held.ReadDataSet(bytes, kExplicit), 0);
    ASSERT_EQ(copied.ReadDataSet(bytes->data(), bytes->size(), kExplicit), 0);
    DicomElement* pixels = held.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    ASSERT_NE(pixels, nullptr);
    // The file being written is the full device.
    std::filesystem::create_symlink("/dev/full", Path("full.dcm.part"));
    EXPECT_EQ(held.SaveDS(Path("full.dcm"), kSaveExplicit), LDicomDS::DS_ERROR_FILE);
    EXPECT_FALSE(std::filesystem::exists(Path("full.dcm")));
    EXPECT_EQ(held.FindFirstElement(nullptr, TAG_PIXEL_DATA), pixels);
    ASSERT_EQ(held.SaveDS(Path("held.dcm"), kSaveExplicit), 0);
    ASSERT_EQ(copied.SaveDS(Path("copied.dcm"), kSaveExplicit), 0);
    EXPECT_EQ(ReadBytes(Path("held.dcm")), ReadBytes(Path("copied.dcm")));
}

// A file written while its body arrives: the head from the elements before the pixels, the value in
// pieces, then completed from the whole body. Where a save writes the value from the held bytes,
// the file is the one SaveDS writes; elsewhere the work is refused and nothing is left.
class PrewriteTest : public HeldPixelSaveTest {
protected:
    // The pixel element of a body, as the receiver finds it before the value arrives.
    static PixelPlace Place(const std::vector<unsigned char>& bytes, const char* syntax) {
        PixelPlace place;
        LScanToPixelData(bytes.data(), bytes.size(), std::string(syntax) != kImplicit, false, 32, place);
        return place;
    }
    // Begins with the head of the bytes before the pixel element and appends the first `appended`
    // bytes of the value in pieces, some gathered and some written whole, until one fails; false
    // when there is no head.
    bool Prewrite(DicomPrewrite& prewrite, const std::vector<unsigned char>& bytes, const HeldPixelCase& c,
                  size_t appended, bool* pAppendFailed = nullptr) {
        const PixelPlace place = Place(bytes, c.readSyntax);
        EXPECT_TRUE(place.found);
        LDicomDS before;
        const auto prefix = std::make_shared<std::vector<unsigned char>>(bytes.begin(),
                                                                         bytes.begin() + long(place.headerOffset));
        EXPECT_EQ(before.ReadDataSet(prefix, c.readSyntax), 0);
        std::string head;
        if (!before.SaveHeadBefore(c.saveFlags, place.vr[0] ? place.vr : nullptr, place.length, head))
            return false;
        EXPECT_TRUE(prewrite.Begin(Path("pre.dcm.work"), head, place.valueOffset, place.length));
        const unsigned char* value = bytes.data() + place.valueOffset;
        bool bFailed = false;
        for (size_t done = 0, piece = 1; done < appended && !bFailed; done += piece, piece = piece * 7 + 1000) {
            piece = std::min(piece, appended - done);
            bFailed = !prewrite.Append(value + done, piece);
        }
        if (pAppendFailed)
            *pAppendFailed = bFailed;
        else
            EXPECT_FALSE(bFailed);
        return true;
    }
};

TEST_P(PrewriteTest, AFileWrittenWhileItArrivesIsTheFileSaveWrites) {
    const HeldPixelCase& c = GetParam();
    const bool bDirect = c.saveFlags != LDicomDS::SAVE_EXPLICIT_BE && !c.shapeTag && !c.changePixels;
    const auto bytes = Body(c);
    ASSERT_FALSE(bytes->empty());
    const uint32_t length = Place(*bytes, c.readSyntax).length;
    for (const size_t appended : {size_t(length), size_t(0), size_t(length / 3 + 1)}) {
        SCOPED_TRACE(appended);
        DicomPrewrite prewrite;
        const bool bBegun = Prewrite(prewrite, *bytes, c, appended);
        EXPECT_TRUE(bBegun || !bDirect);
        LDicomDS whole;
        ASSERT_EQ(whole.ReadDataSet(bytes, c.readSyntax), 0);
        if (c.changePixels) {
            DicomElement* pixels = whole.FindFirstElement(nullptr, TAG_PIXEL_DATA);
            std::vector<unsigned char> value;
            ASSERT_TRUE(whole.GetBinaryValue(pixels, value));
            std::reverse(value.begin(), value.end());
            ASSERT_TRUE(whole.SetBinaryValue(pixels, value.data(), uint32_t(value.size())));
        }
        std::string head;
        LDicomDS::PixelSource source;
        EXPECT_EQ(whole.SaveHead(c.saveFlags, head, source), bDirect);
        const int finished = prewrite.Finish(whole, c.saveFlags, Path("pre.dcm"));
        EXPECT_FALSE(std::filesystem::exists(Path("pre.dcm.work")));
        if (bDirect) {
            ASSERT_EQ(finished, 0);
            ASSERT_EQ(whole.SaveDS(Path("saved.dcm"), c.saveFlags), 0);
            EXPECT_EQ(ReadBytes(Path("pre.dcm")), ReadBytes(Path("saved.dcm")));
        } else {
            EXPECT_EQ(finished, LDicomDS::DS_NOT_APPLICABLE);
            EXPECT_FALSE(std::filesystem::exists(Path("pre.dcm")));
        }
        std::filesystem::remove(Path("pre.dcm"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrewriteTest, ::testing::ValuesIn(kHeldPixelCases), CaseName);

// The whole body must give the head that was written and the length begun with: a body changed
// before the pixels, or a head made for another length, is refused and leaves nothing.
TEST_F(PrewriteTest, AHeadOrLengthThatIsNotTheWholeBodysIsRefused) {
    const HeldPixelCase& c = kPlainCase;
    const auto bytes = Body(c);
    ASSERT_FALSE(bytes->empty());
    const PixelPlace place = Place(*bytes, c.readSyntax);
    for (const bool bOtherLength : {false, true}) {
        SCOPED_TRACE(bOtherLength);
        DicomPrewrite prewrite;
        if (bOtherLength) {
            LDicomDS before;
            ASSERT_EQ(before.ReadDataSet(bytes->data(), place.headerOffset, c.readSyntax), 0);
            std::string head;
            ASSERT_TRUE(before.SaveHeadBefore(kSaveExplicit, place.vr, place.length + 2, head));
            ASSERT_TRUE(prewrite.Begin(Path("pre.dcm.work"), head, place.valueOffset, place.length + 2));
        } else {
            ASSERT_TRUE(Prewrite(prewrite, *bytes, c, place.length / 2));
        }
        LDicomDS whole;
        ASSERT_EQ(whole.ReadDataSet(bytes, c.readSyntax), 0);
        if (!bOtherLength) {
            ASSERT_TRUE(whole.SetStringValue(whole.FindFirstElement(nullptr, TAG_PATIENT_ID), "OTHER"));
        }
        EXPECT_EQ(prewrite.Finish(whole, kSaveExplicit, Path("pre.dcm")), LDicomDS::DS_NOT_APPLICABLE);
        EXPECT_FALSE(std::filesystem::exists(Path("pre.dcm.work")));
        EXPECT_FALSE(std::filesystem::exists(Path("pre.dcm")));
    }
}

// The work file is only ever one the prewrite made itself: whatever is at its path stays, and what
// it made goes when it is dropped.
TEST_F(PrewriteTest, BeginsOnlyWhereNothingIsAndAbandonsWhatItMade) {
    WriteBytes(Path("taken"), {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(Path("target"), Path("link"));
    for (const char* name : {"taken", "link"}) {
        DicomPrewrite prewrite;
        EXPECT_FALSE(prewrite.Begin(Path(name), "head", 0, 4)) << name;
        EXPECT_FALSE(prewrite.Append(reinterpret_cast<const uint8_t*>("abcd"), 4)) << name;
        LDicomDS ds;
        EXPECT_EQ(prewrite.Finish(ds, kSaveExplicit, Path("out.dcm")), LDicomDS::DS_NOT_APPLICABLE) << name;
    }
    EXPECT_EQ(ReadBytes(Path("taken")), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::exists(Path("target")));
    {
        DicomPrewrite prewrite;
        ASSERT_TRUE(prewrite.Begin(Path("work"), "head", 0, 4));
        EXPECT_TRUE(std::filesystem::exists(Path("work")));
        EXPECT_FALSE(prewrite.Append(reinterpret_cast<const uint8_t*>("abcde"), 5));  // past the length begun with
    }
    EXPECT_FALSE(std::filesystem::exists(Path("work")));
}

// A write or a rename that fails leaves neither the work file nor the target.
TEST_F(PrewriteTest, AFailedWriteOrRenameLeavesNothing) {
    const HeldPixelCase& c = kPlainCase;
    const auto bytes = Body(c);
    ASSERT_FALSE(bytes->empty());
    const uint32_t length = Place(*bytes, c.readSyntax).length;
    struct Failure {
        const char* name;
        size_t appended;   // the bytes of the value appended before Finish
        bool fullDisk;     // else the target is a folder that the file cannot be renamed over
    };
    for (const Failure& f : {Failure{"while appending", length, true}, Failure{"while finishing", 0, true},
                             Failure{"renaming", length / 2, false}}) {
        SCOPED_TRACE(f.name);
        std::filesystem::create_directories(Path("folder/inside"));
        const std::string target = Path(f.fullDisk ? "out.dcm" : "folder");
        int finished = 0;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (f.fullDisk)
                limit = std::make_unique<FileSizeLimit>(length / 2);
            DicomPrewrite prewrite;
            bool bAppendFailed = false;
            ASSERT_TRUE(Prewrite(prewrite, *bytes, c, f.appended, &bAppendFailed));
            EXPECT_EQ(bAppendFailed, f.appended == length && f.fullDisk);
            LDicomDS whole;
            ASSERT_EQ(whole.ReadDataSet(bytes, c.readSyntax), 0);
            finished = prewrite.Finish(whole, kSaveExplicit, target);
        }
        EXPECT_EQ(finished, LDicomDS::DS_ERROR_FILE);
        EXPECT_FALSE(std::filesystem::exists(Path("pre.dcm.work")));
        EXPECT_EQ(std::filesystem::exists(target), !f.fullDisk);
        EXPECT_TRUE(std::filesystem::exists(Path("folder/inside")));
    }
}

// A full disk fails the file whether the bytes were gathered or written at once.
TEST(FileSinkTest, AFullDiskFailsTheFile) {
    const std::vector<unsigned char> piece(100 * 1024, 0x5A);
    for (const size_t length : {size_t(12), piece.size()}) {
        DicomFileSink sink("/dev/full");
        ASSERT_TRUE(sink.good());
        sink.write(piece.data(), offile_off_t(length));
        EXPECT_FALSE(sink.Close()) << length;
        EXPECT_FALSE(sink.good()) << length;
    }
}

// Implicit VR little endian: an SQ nested depth times, each level one item.
std::vector<unsigned char> Nested(int depth) {
    std::vector<unsigned char> out;
    // Puts the lowest byte first, as little endian needs; tag does the same for group and element
    // separately.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](uint16_t g, uint16_t e) {
        out.push_back(uint8_t(g)), out.push_back(uint8_t(g >> 8));
        out.push_back(uint8_t(e)), out.push_back(uint8_t(e >> 8));
    };
    for (int i = 0; i < depth; ++i) {
        // The length 0xFFFFFFFF means undefined, so sequence and item run until their delimiters
        // and no level has to know the size of what it contains. Opening a level takes 16 bytes.
        tag(0x0008, 0x1115), put32(0xFFFFFFFF);  // Referenced Series Sequence
        tag(0xFFFE, 0xE000), put32(0xFFFFFFFF);
    }
    // The innermost element is a patient ID of 12 bytes: tag, length and four characters.
    tag(0x0010, 0x0020), put32(4), out.insert(out.end(), {'D', 'E', 'E', 'P'});
    // Closes each level from the inside out, the item before its sequence, with 16 more bytes.
    // Nested(8) is therefore 8 x 32 + 12 = 268 bytes long.
    for (int i = 0; i < depth; ++i) {
        tag(0xFFFE, 0xE00D), put32(0);
        tag(0xFFFE, 0xE0DD), put32(0);
    }
    return out;
}

TEST_F(DatasetTest, ReadDataSetRefusesTooDeepOrBrokenBodiesAndKeepsContents) {
    LDicomDS ds;
    // Eight levels must be accepted; they are also the contents that every failed read below has
    // to leave in place.
    const std::vector<unsigned char> fine = Nested(8);
    ASSERT_EQ(ds.ReadDataSet(fine.data(), fine.size(), kImplicit), 0);
    ASSERT_NE(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x1115)), nullptr);

    // Slightly over the limit and otherwise well formed, so the depth alone is the reason for the
    // refusal.
    const std::vector<unsigned char> deep = Nested(LDicomDS::kMaxNestingDepth + 8);
    EXPECT_EQ(ds.ReadDataSet(deep.data(), deep.size(), kImplicit), LDicomDS::DS_ERROR_LIMIT);
    const std::vector<unsigned char> hostile = Nested(100000);  // would exhaust the stack of a recursive parser
    EXPECT_EQ(ds.ReadDataSet(hostile.data(), hostile.size(), kImplicit), LDicomDS::DS_ERROR_LIMIT);

    // Half of 268 bytes is 134: the eight levels take 128 to open, so the cut falls in the length
    // field of the innermost element, with every sequence still open.
    std::vector<unsigned char> cut(fine.begin(), fine.begin() + fine.size() / 2);
    EXPECT_NE(ds.ReadDataSet(cut.data(), cut.size(), kImplicit), 0);
    // A patient ID that claims 0x00FFFFF0 bytes, almost 16 MiB, with two bytes behind it. The
    // length has to be held against what is left of the buffer.
    const unsigned char overlong[] = {0x10, 0x00, 0x20, 0x00, 0xF0, 0xFF, 0xFF, 0x00, 'A', 'B'};
    EXPECT_EQ(ds.ReadDataSet(overlong, sizeof overlong, kImplicit), LDicomDS::DS_ERROR_FORMAT);
    // The bytes are the ones accepted at the start, so the unknown syntax is the only thing to
    // refuse.
    EXPECT_EQ(ds.ReadDataSet(fine.data(), fine.size(), "1.2.3.4"), LDicomDS::DS_ERROR_UNSUPPORTED);
    EXPECT_NE(ds.FindFirstElement(nullptr, MakeTag(0x0008, 0x1115)), nullptr);  // nothing partial
}

// One way to spoil a file. make gets the bytes of a good file and returns the bad ones; it is a
// plain function pointer, so the lambdas in the table cannot capture anything. A null make writes
// no file at all.
struct BadFile {
    const char* name;
    std::vector<unsigned char> (*make)(const std::vector<unsigned char>& good);
    bool bHeaderIntact = false;  // the elements before the pixels still load
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Joins the data set fixture with the table of bad files; name serves both as the test name and as
// the file name.
class BadInputTest : public DatasetTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadInputTest, LoadFailsAndLeavesThePreviousContents) {
    TestImage sample;
    sample.strPatientID = "KEEP";
    ASSERT_FALSE(WriteTestImage(Path("good.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("good.dcm")), 0);
    const std::string bad = Path(GetParam().name);
    if (GetParam().make)
        WriteBytes(bad, GetParam().make(ReadBytes(Path("good.dcm"))));
    // The full load and the load that leaves values in the file both run on the data set that
    // already has contents, so each could do damage that the checks at the end would show.
    EXPECT_NE(ds.LoadDS(bad, 0x200), 0);
    EXPECT_NE(ds.LoadDSValuesOnUse(bad), 0);
    bool pixels = false;
    if (GetParam().bHeaderIntact) {
        // With the header intact this load succeeds and would replace what ds holds, so it gets a
        // data set of its own.
        LDicomDS header;
        EXPECT_EQ(header.LoadDSHeader(bad, &pixels), 0);
        EXPECT_EQ(Text(header, TAG_PATIENT_ID), "KEEP");
        EXPECT_TRUE(pixels);
    } else {
        EXPECT_NE(ds.LoadDSHeader(bad, &pixels), 0);
    }
    EXPECT_EQ(Text(ds, TAG_PATIENT_ID), "KEEP");
    LBitmapBase bitmap;
    // The earlier pixels must still decode after all the failed loads, which shows that more than
    // the header elements was kept.
    EXPECT_EQ(ds.GetImage(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadFile{"missing", nullptr},
        BadFile{"empty", [](const std::vector<unsigned char>&) { return std::vector<unsigned char>(); }},
        BadFile{"truncated_pixels",
                [](const std::vector<unsigned char>& g) {
                    // The pixel value ends the file, so dropping 100 bytes cuts into it while all
                    // elements before it stay complete.
                    return std::vector<unsigned char>(g.begin(), g.end() - 100);
                },
                true},
        BadFile{"too_deep", [](const std::vector<unsigned char>&) { return Nested(100000); }},
        BadFile{"truncated_in_meta",
                [](const std::vector<unsigned char>& g) {
                    // Preamble and prefix take 132 bytes, so 18 bytes of the meta header are left
                    // and it breaks off early.
                    return std::vector<unsigned char>(g.begin(), g.begin() + 150);
                }},
        BadFile{"preamble_only",
                [](const std::vector<unsigned char>& g) {
                    return std::vector<unsigned char>(g.begin(), g.begin() + 132);
                }},
        BadFile{"text",
                [](const std::vector<unsigned char>&) {
                    // The text is 42 bytes long, shorter than the preamble, so there is no place
                    // where a DICM prefix could be looked for.
                    const std::string t = "[RECEIVER]\nLocalAE=STATION\nLocalPort=1205\n";
                    return std::vector<unsigned char>(t.begin(), t.end());
                }},
        BadFile{"dicm_then_garbage",
                [](const std::vector<unsigned char>& g) {
                    std::vector<unsigned char> b(g.begin(), g.begin() + 132);
                    // The start is that of a real file, and the rest is a fixed pattern, 11, 48,
                    // 85 and so on modulo 256, so every run sees the same bytes.
                    for (int i = 0; i < 300; ++i)
                        b.push_back(uint8_t(i * 37 + 11));
                    return b;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatasetTest, ValuesOnUseAreReadFromTheFileWhileItStays) {
    TestImage sample;
    sample.nRows = 64;  // pixel data long enough to be left in the file
    sample.nColumns = 64;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDSValuesOnUse(Path("in.dcm")), 0);
    EXPECT_EQ(Text(ds, TAG_PATIENT_ID), sample.strPatientID);
    // The pixel value was left in the input file, so this save has to fetch it from there.
    ASSERT_EQ(ds.SaveDS(Path("out.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0);
    EXPECT_EQ(ReadWithDcmdata(Path("out.dcm")).pixels, TestImagePixels(sample));

    // The file gone before its pixel data was used: the save fails, nothing is made up.
    LDicomDS early;
    // The load itself succeeds because the file is still there; it is removed before anything has
    // asked for the pixel value.
    ASSERT_EQ(early.LoadDSValuesOnUse(Path("in.dcm")), 0);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("in.dcm"))));
    EXPECT_NE(early.SaveDS(Path("early.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0);
    // The save must not leave a file without its pixels behind, not even one with a complete
    // header.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("early.dcm"))));
}

// The header load in each syntax: what lies before the pixels, however long, and never the pixels.
// A load that leaves values in the file reads no more when the pixels end the file, and the data
// set it gives saves as the whole load's does.
TEST_F(DatasetTest, HeaderLoadReadsTheElementsBeforeThePixelsOnly) {
    struct Row {
        const char* name;
        const char* syntax;  // "native", or the compression
        std::function<void(TestImage&)> change;
        size_t nLongValue;  // bytes of an element just before the pixels, 0 for none
        bool bAfter = false;  // an element after the pixels
    };
    const Row rows[] = {
        {"explicit", "native", [](TestImage&) {}, 0},
        {"implicit", "native", [](TestImage& i) { i.strTransferSyntax = kImplicit; }, 0},
        {"big endian", "native", [](TestImage& i) { i.strTransferSyntax = kBigEndian; }, 0},
        {"bare body", "native", [](TestImage& i) { i.bWithMeta = false, i.strTransferSyntax = kImplicit; }, 0},
        {"encapsulated", "jpeg-ls", [](TestImage&) {}, 0},
        {"no pixel data", "native", [](TestImage& i) { i.bPixelData = false; }, 0},
        {"long elements before the pixels", "native", [](TestImage&) {}, size_t(3) << 20},
        {"an element after the pixels", "native", [](TestImage&) {}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestImage sample;
        sample.nRows = sample.nColumns = 512;
        row.change(sample);
        std::string path = MakeFile(sample, row.syntax);
        ASSERT_FALSE(path.empty());
        if (row.nLongValue || row.bAfter) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(path.c_str()).good());
            const std::vector<Uint8> document(row.nLongValue, 0x5A);
            if (row.nLongValue) {
                ASSERT_TRUE(file.getDataset()->putAndInsertUint8Array(DCM_EncapsulatedDocument, document.data(),
                                                                      unsigned(document.size())).good());
            }
            if (row.bAfter) {
                ASSERT_TRUE(file.getDataset()->putAndInsertString(DcmTag(0x7FE1, 0x0010, EVR_LO), "AFTER").good());
            }
            ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        }
        LDicomDS ds;
        bool pixels = !sample.bPixelData;
        ASSERT_EQ(ds.LoadDSHeader(path, &pixels), 0);
        EXPECT_EQ(pixels, sample.bPixelData);
        EXPECT_EQ(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), nullptr);
        EXPECT_EQ(Text(ds, TAG_PATIENT_ID), sample.strPatientID);
        EXPECT_EQ(Text(ds, TAG_ROWS), "512");
        const DicomElement* document = ds.FindFirstElement(nullptr, MakeTag(0x0042, 0x0011));
        EXPECT_EQ(document ? document->GetLength() : 0, row.nLongValue);
        if (std::string(row.syntax) != "native") {
            EXPECT_EQ(ds.GetTransferSyntax(), kJpegLs);
        }
        LDicomDS whole, onUse;
        ASSERT_EQ(whole.LoadDS(path), 0);
        ASSERT_EQ(onUse.LoadDSValuesOnUse(path), 0);
        ASSERT_EQ(whole.SaveDS(Path("whole.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0);
        ASSERT_EQ(onUse.SaveDS(Path("on-use.dcm"), LDicomDS::SAVE_EXPLICIT_LE), 0);
        EXPECT_EQ(ReadBytes(Path("on-use.dcm")), ReadBytes(Path("whole.dcm")));
    }
}

TEST_F(DatasetTest, ResetEmptiesAndSaveFailureLeavesNoFile) {
    TestImage sample;
    ASSERT_FALSE(WriteTestImage(Path("in.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("in.dcm")), 0);
    EXPECT_NE(ds.SaveDS(Path("no/such/folder/out.dcm"), 0x65), 0);
    EXPECT_NE(ds.SaveDS("", 0x65), 0);
    // The path can be written to, so it is the flag value 0x12 that has to be refused, and before
    // any file is made.
    EXPECT_NE(ds.SaveDS(Path("x.dcm"), 0x12), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("x.dcm"))));
    ds.ResetDS();
    // The reset has to empty the data set and the meta header alike, so one element of each is
    // looked up.
    EXPECT_EQ(ds.FindFirstElement(nullptr, TAG_PATIENT_ID), nullptr);
    EXPECT_EQ(ds.FindFirstElement(nullptr, TAG_TRANSFER_SYNTAX_UID), nullptr);
}

}  // namespace
