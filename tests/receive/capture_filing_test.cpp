// The capture's filing side: names, renumbering, conversion, edits, structured reports, and the
// captured objects that cannot be filed.
#include "rcvfixture.h"

#include "receive/capturefiling.h"
#include "receive/cdicomnetclient.h"
#include "receive/cpdatacapture.h"
#include "receive/filing.h"
#include "receive/filingreport.h"
#include "tests/support/capturefixtures.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>

#include <memory>

using namespace capturefixtures;
namespace fs = std::filesystem;

namespace {

class CaptureFiling : public RcvStationTest {
protected:
    static void SetUpTestSuite()
    {
        // The tests compress their own objects, and chooseRepresentation fails for JPEG and RLE
        // without a registered encoder.
        DJEncoderRegistration::registerCodecs();
        DcmRLEEncoderRegistration::registerCodecs();
    }

    void SetUp() override
    {
        RcvStationTest::SetUp();
        WriteIni("[NameRule]\nFilename=16\n");
        peer = std::make_unique<CDicomNetClient>(m_settings);
        peer->m_pOwner = &owner;
        capture = std::make_unique<PDataCapture>(*peer);
        options.strReceiveDir = m_settings.strReceiveDir;
        options.strIniPath = m_settings.strIniPath;
    }

    // Hands the data set's bytes over as the toolkit does and returns the status its response
    // must carry.
    uint16_t StoreBody(const Bytes& body, const std::string& transferSyntax)
    {
        capture->BeginObject(shape.strSOPClassUID, shape.strSOPInstanceUID, transferSyntax, options);
        for (size_t at = 0; at < body.size(); at += 4084)
            capture->OnDataFragment(body.data() + at, std::min<size_t>(4084, body.size() - at), at + 4084 >= body.size());
        uint16_t status = 0xFFFF;
        EXPECT_TRUE(RcvFileFinished(*capture, *peer, status));
        return status;
    }

    uint16_t Store(DcmDataset& ds, E_TransferSyntax ts = EXS_LittleEndianExplicit)
    {
        // The instance UID is copied into the member shape because StoreBody announces it from
        // there and the tests build the expected paths from it. The class UID still comes from the
        // member shape, so a data set of another class would be announced wrongly.
        OFString uid;
        ds.findAndGetOFString(DCM_SOPInstanceUID, uid);
        shape.strSOPInstanceUID = uid.c_str();
        return StoreBody(EncodeBody(ds, ts), DcmXfer(ts).getXferID());
    }

    // The parameter hides the member of the same name. Of the member, just the instance UID is
    // brought in line, by the overload called here.
    uint16_t Store(const ImageShape& shape, E_TransferSyntax ts = EXS_LittleEndianExplicit)
    {
        std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
        return Store(*ds, ts);
    }

    std::string In(const std::string& relative) const { return m_settings.strReceiveDir + "/" + relative; }

    // Searches the lines gathered since the list was last cleared, so loops that reuse one fixture
    // clear it between rows.
    bool Reported(const std::string& prefix) const
    {
        for (const auto& line : owner.m_arrLines)
            if (line.strText.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    StationEventsRecorder owner;
    std::unique_ptr<CDicomNetClient> peer;
    std::unique_ptr<PDataCapture> capture;
    FilingOptions options;
    ImageShape shape;
};

std::string ReadText(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Text(DcmItem& item, const DcmTagKey& key)
{
    // Several values come back joined by backslashes, with padding removed by DCMTK's default
    // normalising. A missing element gives an empty string.
    OFString value;
    item.findAndGetOFStringArray(key, value);
    return value.c_str();
}

// The value as stored, leading spaces included.
std::string RawText(DcmItem& item, const DcmTagKey& key)
{
    // Stays null for a missing element, in which case the result is empty. OFFalse below switches
    // off the normalising that would strip the spaces the edit test looks for.
    DcmElement* element = nullptr;
    OFString value;
    if (item.findAndGetElement(key, element).good())
        element->getOFStringArray(value, OFFalse);
    return value.c_str();
}

TEST_F(CaptureFiling, ObjectIsFiledUnderItsRuleNamesAndLogged)
{
    WriteIni("[NameRule]\nFilename=16\nExamID=12\n");
    peer->m_nUseLogFile = 1;
    peer->OpenLogFile();
    EXPECT_EQ(Store(shape), 0);
    const std::string final = In("AB123_20261218/AB123_CR.dcm");
    ASSERT_TRUE(fs::exists(final));
    EXPECT_FALSE(fs::exists(In(shape.strSOPInstanceUID)));  // the capture file is gone
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(final.c_str()).good());
    EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
    EXPECT_EQ(Text(*file.getDataset(), DCM_PatientID), "AB123");
    EXPECT_TRUE(Reported("[Received...] AB123_CR.dcm"));

    shape.strSOPInstanceUID += ".2";
    shape.strModality = "DX";
    EXPECT_EQ(Store(shape), 0);
    EXPECT_EQ(ReadText(m_settings.strLogPath),
              "\r\n\r\n[Received Folder: AB123_20261218]\r\n"
              "   Received File: " + final + "(" + In(".incoming/1.2.826.0.1.3680043.2.1143.1") + ")\r\n"
              "   Received File: " + In("AB123_20261218/AB123_DX.dcm") + "(" + In(".incoming/" + shape.strSOPInstanceUID) +
                  ")\r\n");
}

// Nothing to change in an explicit VR little endian object: the final file is the capture file,
// the device's bytes behind the station's meta information. An edit makes it a saved copy.
TEST_F(CaptureFiling, AnUnchangedExplicitObjectIsFiledAsItCame)
{
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    const Bytes body = EncodeBody(*ds, EXS_LittleEndianExplicit);
    const std::string header =
        PDataCapture::FileMetaHeader(shape.strSOPClassUID, shape.strSOPInstanceUID, DcmXfer(EXS_LittleEndianExplicit).getXferID());
    Bytes expected(header.begin(), header.end());
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(StoreBody(body, DcmXfer(EXS_LittleEndianExplicit).getXferID()), 0);
    EXPECT_EQ(ReadBytes(In("AB123_CR.dcm")), expected);

    WriteIni("[NameRule]\nFilename=16\n[Manufacture]\ngroup=0008\nitem=0070\nTagValue=ACME\n");
    EXPECT_EQ(StoreBody(body, DcmXfer(EXS_LittleEndianExplicit).getXferID()), 0);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(In("AB123_CR.dcm").c_str()).good());
    EXPECT_EQ(RawText(*file.getDataset(), DCM_Manufacturer), "ACME");
}

// An image that went on into its work file past the memory budget moves into place as it came,
// and the audit trail hears whose it is as of any other.
TEST_F(CaptureFiling, ASpilledObjectMovedIntoPlaceNamesItsInstanceForTheAuditTrail)
{
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    CapturedObject object;
    object.bToFile = object.bSpilled = true;
    object.strClassUID = shape.strSOPClassUID;
    object.strInstanceUID = shape.strSOPInstanceUID;
    object.strTransferSyntax = DcmXfer(EXS_LittleEndianExplicit).getXferID();
    object.options = options;
    object.strWorkFile = IncomingFolder(options.strReceiveDir) + "/spilled";
    fs::create_directories(IncomingFolder(options.strReceiveDir));
    const std::string header = PDataCapture::FileMetaHeader(object.strClassUID, object.strInstanceUID, object.strTransferSyntax);
    const Bytes body = EncodeBody(*ds, EXS_LittleEndianExplicit);
    WriteText(object.strWorkFile, header + std::string(body.begin(), body.end()));
    const Bytes file = ReadBytes(object.strWorkFile);

    FilingReport report;
    EXPECT_EQ(FileSpilledObject(object, report), 0);
    EXPECT_EQ(ReadBytes(In(InstanceFileName(shape.strSOPInstanceUID))), file);
    EXPECT_EQ(report.instance.strInstanceUID, shape.strSOPInstanceUID);
    EXPECT_EQ(report.instance.strPatientID, Text(*ds, DCM_PatientID));
    EXPECT_EQ(report.instance.strStudyUID, Text(*ds, DCM_StudyInstanceUID));
    EXPECT_FALSE(report.instance.strStudyUID.empty());
}

TEST_F(CaptureFiling, TagKeysChooseFormatAndTrimTheFields)
{
    // Left alone keeps that many leading characters: 20261218 with 4 becomes 2026. Left and Right
    // together cut characters off both ends: AB123 loses 2 on the left and 1 on the right, which
    // leaves the folder name 12.
    WriteIni("[TAG]\nExtraField=0x00100010\nStudyDate Left=4\nPatientID Left=2\nPatientID Right=1\n"
                   "[NameRule]\nFilename=x4526\nExamID=1\n");
    EXPECT_EQ(Store(shape), 0);
    // Patient name without its "^", series 5 and instance 12 zero-padded, the study year.
    EXPECT_TRUE(fs::exists(In("12/DoeJane_005_0012_2026_CR.dcm")));
}

TEST_F(CaptureFiling, OverwriteRenumbersUntilANameIsFree)
{
    WriteIni("[NameRule]\nFilename=156\n");
    ASSERT_EQ(Store(shape), 0);
    ASSERT_TRUE(fs::exists(In("AB123_0012_CR.dcm")));

    shape.strSOPInstanceUID += ".2";
    EXPECT_EQ(Store(shape), 0);  // without "overwrite" the name is reused
    EXPECT_FALSE(fs::exists(In("AB123_0013_CR.dcm")));

    options.bOverwrite = true;
    shape.strSOPInstanceUID += ".3";
    EXPECT_EQ(Store(shape), 0);
    shape.strSOPInstanceUID += ".4";
    EXPECT_EQ(Store(shape), 0);
    EXPECT_TRUE(fs::exists(In("AB123_0013_CR.dcm")));
    EXPECT_TRUE(fs::exists(In("AB123_0014_CR.dcm")));
}

TEST_F(CaptureFiling, CompressedObjectsBecomeNativeEveryFrame)
{
    struct Row { const char* name; E_TransferSyntax ts; };
    const Row rows[] = {
        {"JPEG lossless", EXS_JPEGProcess14SV1},
        {"RLE", EXS_RLELossless},
        {"big endian", EXS_BigEndianExplicit},
        {"implicit", EXS_LittleEndianImplicit},
    };
    // With several frames, a conversion that handled just the first one would fail the comparison
    // of the pixel arrays.
    shape.nFrames = 3;
    // Pixel data long enough to stay in the work file until the conversion reads it.
    shape.nRows = 64;
    // 64 rows by 48 columns by 3 frames makes 9216 pixels.
    shape.nColumns = 48;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<DcmDataset> original = MakeTestDataSet(shape);
        // A copy is converted for sending, so the original keeps its native pixels as the
        // reference.
        std::unique_ptr<DcmDataset> sent(new DcmDataset(*original));
        ASSERT_TRUE(sent->chooseRepresentation(r.ts, nullptr).good());
        ASSERT_TRUE(sent->canWriteXfer(r.ts));  // the codec really made that representation
        ASSERT_EQ(Store(*sent, r.ts), 0);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(In("AB123_CR.dcm").c_str()).good());
        DcmDataset* got = file.getDataset();
        EXPECT_EQ(got->getOriginalXfer(), EXS_LittleEndianExplicit);
        // Both pointers refer to memory inside the data sets, so original and file must outlive
        // the comparison.
        const Uint16 *a = nullptr, *b = nullptr;
        unsigned long na = 0, nb = 0;
        ASSERT_TRUE(original->findAndGetUint16Array(DCM_PixelData, a, &na).good());
        ASSERT_TRUE(got->findAndGetUint16Array(DCM_PixelData, b, &nb).good());
        // Has to stop the test on a mismatch, because std::equal reads na values from b.
        ASSERT_EQ(na, nb);
        EXPECT_TRUE(std::equal(a, a + na, b));
        EXPECT_EQ(Text(*got, DCM_PhotometricInterpretation), "MONOCHROME2");
        // Without this, a row whose object was not filed could pass by loading the previous row's
        // file.
        fs::remove(In("AB123_CR.dcm"));
    }
}

TEST_F(CaptureFiling, UndecodableFrameKeepsTheCaptureFile)
{
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEGProcess14SV1, nullptr).good());
    // The damage is done to the encoded bytes and keeps their number, so the element lengths
    // around the frame still fit.
    Bytes body = EncodeBody(*ds, EXS_JPEGProcess14SV1);
    // Destroy the frame's start-of-image and frame header markers.
    for (size_t i = 0; i + 1 < body.size(); ++i)
        if (body[i] == 0xFF && (body[i + 1] == 0xD8 || body[i + 1] == 0xC3))
            body[i] = body[i + 1] = 0x00;
    EXPECT_EQ(StoreBody(body, DcmXfer(EXS_JPEGProcess14SV1).getXferID()), 0);  // the object's bytes are on disk
    // A kept capture file moves out of the work folder and lies directly in the receive folder
    // under its bare instance UID, without the .dcm ending.
    EXPECT_TRUE(fs::exists(In(shape.strSOPInstanceUID)));
    EXPECT_FALSE(fs::exists(In("AB123_CR.dcm")));
    EXPECT_TRUE(Reported("[Error] Cannot Decode Pixel Data : "));
    EXPECT_TRUE(Reported("=> [Kept Capture File] "));
}

TEST_F(CaptureFiling, AKeptObjectThatCannotBePutInPlaceIsRefusedNotLeftInTheWorkFolder)
{
    // The work folder is emptied at start-up: an object answered "stored" must not stay there.
    options.bRemoveSR = true;
    shape.strModality.clear();  // kept, not filed
    const std::string blocker = In(shape.strSOPInstanceUID);
    fs::create_directories(blocker + "/taken");  // its final name is a non-empty folder
    EXPECT_EQ(Store(shape), 0xA700);
    EXPECT_FALSE(fs::exists(In(std::string(INCOMING_FOLDER) + "/" + shape.strSOPInstanceUID)));
    EXPECT_TRUE(Reported("=> [Error: Cannot Write File] "));
    EXPECT_FALSE(Reported("=> [Kept Capture File] "));
}

TEST_F(CaptureFiling, StructuredReportRemoval)
{
    struct Row {
        const char* name;
        int removeSR;
        const char* modality;  // null: no modality element
        bool filed, captureKept;
        const char* report;
    };
    const Row rows[] = {
        {"SR removed", 1, "SR", false, false, "- [Success] Deleted File, Because of SR"},
        {"image kept", 1, "CR", true, false, "[Received...] AB123_CR.dcm"},
        {"no modality", 1, nullptr, false, true, "There is no TAG_MODALITY Field in File"},
        {"removal off", 0, "SR", true, false, "[Received...] AB123_SR.dcm"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        options.bRemoveSR = r.removeSR != 0;
        shape.strModality = r.modality ? r.modality : "";
        const std::string name = std::string("AB123_") + shape.strModality + ".dcm";
        EXPECT_EQ(Store(shape), 0);
        EXPECT_EQ(fs::exists(In(name)), r.filed);
        EXPECT_EQ(fs::exists(In(shape.strSOPInstanceUID)), r.captureKept);
        EXPECT_TRUE(Reported(r.report));
        fs::remove_all(m_settings.strReceiveDir);
        owner.m_arrLines.clear();
    }
}

TEST_F(CaptureFiling, EditsChangeOrInsertElements)
{
    struct Row { const char* name; const char* sections; const char* manufacturer; const char* bodyPart; bool editError; };
    // DICOM values have even length: ACME fits with 4 characters, while ACMEX and CHEST have 5 and
    // get a space in front to make 6. Group and item are hexadecimal with or without 0x. In the
    // last row the malformed first section also stops the valid [Extra] edit after it, so the body
    // part stays empty.
    const Row rows[] = {
        {"even value", "[Manufacture]\ngroup=0x0008\nitem=0070\nTagValue=ACME\n", "ACME", "", false},
        {"odd value gets a leading space", "[Manufacture]\ngroup=0008\nitem=0x0070\nTagValue=ACMEX\n", " ACMEX", "", false},
        {"inserted as CS", "[Extra]\ngroup=0018\nitem=0015\nTagValue=CHEST\n", "", " CHEST", false},
        {"a missing key skips the edit", "[Manufacture]\ngroup=0008\nTagValue=ACME\n", "", "", false},
        {"malformed tag stops the edits", "[Manufacture]\ngroup=00zz\nitem=0070\nTagValue=ACME\n"
                                          "[Extra]\ngroup=0018\nitem=0015\nTagValue=CHEST\n", "", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WriteIni(std::string("[NameRule]\nFilename=16\n") + r.sections);
        // An edit that fails or is skipped does not cost the object: it is still answered with 0
        // and filed.
        EXPECT_EQ(Store(shape), 0);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(In("AB123_CR.dcm").c_str()).good());
        DcmDataset* got = file.getDataset();
        EXPECT_EQ(RawText(*got, DCM_Manufacturer), r.manufacturer);
        EXPECT_EQ(RawText(*got, DCM_BodyPartExamined), r.bodyPart);
        EXPECT_EQ(Reported("[Error] File Edit : "), r.editError);
        // Otherwise an error line from one row would count for the next.
        owner.m_arrLines.clear();
    }
}

TEST_F(CaptureFiling, HostileValuesStayInsideTheReceiveFolder)
{
    WriteIni("[NameRule]\nFilename=16\nExamID=1\n");
    struct Row { std::string patientID; std::string expected; };
    const Row rows[] = {
        {"..\\..\\evil", ""},  // one value or three: either way inside
        {"..", "__/.._CR.dcm"},
        {std::string(300, 'P'), std::string(200, 'P') + "/" + std::string(196, 'P') + ".dcm"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.patientID.substr(0, 20));
        shape.strPatientID = r.patientID;
        EXPECT_EQ(Store(shape), 0);
        if (!r.expected.empty()) {
            EXPECT_TRUE(fs::exists(In(r.expected)));
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(m_strWork))
        if (entry.is_regular_file() && entry.path() != m_settings.strIniPath && entry.path() != m_settings.strLogPath) {
            EXPECT_EQ(entry.path().string().rfind(m_settings.strReceiveDir + "/", 0), 0u) << entry.path();
        }
}

TEST_F(CaptureFiling, WithoutAFilenameRuleTheObjectIsConvertedUnderItsInstanceUID)
{
    // ExamID still names the folder, AB123, while the file falls back to the instance UID with
    // .dcm added.
    WriteIni("[NameRule]\nExamID=1\n");
    std::unique_ptr<DcmDataset> original = MakeTestDataSet(shape);
    std::unique_ptr<DcmDataset> sent(new DcmDataset(*original));
    ASSERT_TRUE(sent->chooseRepresentation(EXS_JPEGProcess14SV1, nullptr).good());
    EXPECT_EQ(Store(*sent, EXS_JPEGProcess14SV1), 0);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(In("AB123/" + shape.strSOPInstanceUID + ".dcm").c_str()).good());
    EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
    const Uint16 *a = nullptr, *b = nullptr;
    unsigned long na = 0, nb = 0;
    ASSERT_TRUE(original->findAndGetUint16Array(DCM_PixelData, a, &na).good());
    ASSERT_TRUE(file.getDataset()->findAndGetUint16Array(DCM_PixelData, b, &nb).good());
    // The length test comes first and keeps std::equal from reading past the end of b.
    EXPECT_TRUE(na == nb && std::equal(a, a + na, b));
    EXPECT_TRUE(Reported("[Received...] " + shape.strSOPInstanceUID + ".dcm"));
    // The converted file differs from the capture file by its folder and ending, so this checks
    // that the bare capture file is gone as well.
    EXPECT_FALSE(fs::exists(In(shape.strSOPInstanceUID)));
}

}  // namespace
