// The capture's stream side: the work file from command to last fragment, the progress line, the
// statuses of objects it could not write, and what a cut-off object leaves behind.
#include "rcvfixture.h"

#include "receive/cdicomnetclient.h"
#include "receive/cpdatacapture.h"
#include "receive/filing.h"
#include "tests/support/capturefixtures.h"
#include "tests/support/filesizelimit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace capturefixtures;
namespace fs = std::filesystem;

namespace {

// Feeds encoded data sets into CPDataCapture in fragments of chosen sizes and compares what lands
// in the receive folder with the header and bytes expected. A test opens an object with Begin,
// pushes fragments with SendData, then asks Status for the outcome, which comes only after the
// fragment marked last. Lines reported on the way go through the peer to owner, where Reported
// searches them. The instance UID of shape names both the work file in .incoming and the filed
// image, so the path helpers fit only objects begun with that UID.
constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";

class CapturePdv : public RcvStationTest {
protected:
    void SetUp() override
    {
        RcvStationTest::SetUp();
        WriteIni("");
        peer = std::make_unique<CDicomNetClient>(m_settings);
        peer->m_pOwner = &owner;
        // Without a modality while structured reports are removed, an object is kept as it was
        // captured, under its UID: its bytes can be read back as they came.
        options.strReceiveDir = m_settings.strReceiveDir;
        options.strIniPath = m_settings.strIniPath;
        options.bRemoveSR = true;
        capture = std::make_unique<PDataCapture>(*peer);
        shape.strModality.clear();
        image = MakeTestDataSet(shape);
        body = EncodeBody(*image, EXS_LittleEndianExplicit);
    }

    void Begin(const std::string& instanceUID) { capture->BeginObject(shape.strSOPClassUID, instanceUID, kExplicitLE, options); }

    // The data set in fragments of at most piece bytes, the last marked; stops after count of them.
    void SendData(const Bytes& data, size_t piece, size_t count = SIZE_MAX)
    {
        size_t at = 0;
        // A do loop, so that empty data still sends one fragment, marked last. 250 bytes in pieces
        // of 100 go out as 100, 100 and 50, with the mark on the third; with a count of 2 the loop
        // stops before it and no mark is sent. The piece must be above zero, or the position does
        // not advance.
        do {
            const size_t n = std::min(piece, data.size() - at);
            capture->OnDataFragment(data.data() + at, n, at + n == data.size());
            at += n;
        } while (at < data.size() && --count > 0);
    }

    uint16_t Status()
    {
        // Starts at a value other than success, so a missing result is not taken for one.
        // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value.
        uint16_t status = 0xFFFF;
        EXPECT_TRUE(RcvFileFinished(*capture, *peer, status));
        return status;
    }

    bool Reported(const std::string& prefix) const
    {
        for (const auto& line : owner.m_arrLines)
            if (line.strText.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    std::string CaptureFile() const { return JoinPath(m_settings.strReceiveDir, shape.strSOPInstanceUID); }
    std::string WorkFile() const { return JoinPath(JoinPath(m_settings.strReceiveDir, ".incoming"), shape.strSOPInstanceUID); }
    // Only folders: no file, finished or not, that the set count could take for an image.
    bool NoFileInReceiveFolder() const
    {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(m_settings.strReceiveDir, ec))
            if (!entry.is_directory())
                return false;
        return true;
    }

    StationEventsRecorder owner;
    std::unique_ptr<CDicomNetClient> peer;
    std::unique_ptr<PDataCapture> capture;
    FilingOptions options;
    ImageShape shape;
    std::unique_ptr<DcmDataset> image;
    Bytes body;
};

TEST_F(CapturePdv, DataSetIsStoredByteForByteWhateverTheFragments)
{
    // A radiograph-sized one too: more than the capture keeps in memory before it writes.
    ImageShape large = shape;
    large.nRows = 1100;
    large.nColumns = 700;
    const Bytes largeBody = EncodeBody(*MakeTestDataSet(large), EXS_LittleEndianExplicit);
    const std::string header = PDataCapture::FileMetaHeader(shape.strSOPClassUID, shape.strSOPInstanceUID, kExplicitLE);
    struct Row { const Bytes& data; size_t piece; };
    const Row rows[] = {{body, 16372}, {body, 4084}, {body, 100}, {body, 1}, {body, body.size()},
                        {largeBody, 16372}, {largeBody, 4093}, {largeBody, largeBody.size()}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.data.size()) + " bytes in fragments of " + std::to_string(r.piece));
        Bytes expected(header.begin(), header.end());
        expected.insert(expected.end(), r.data.begin(), r.data.end());
        Begin(shape.strSOPInstanceUID);
        SendData(r.data, r.piece);
        EXPECT_EQ(Status(), ul::STATUS_SUCCESS);
        EXPECT_EQ(ReadBytes(CaptureFile()), expected);
        fs::remove(CaptureFile());
    }
}

TEST_F(CapturePdv, TwoCapturesOfOneInstanceAtOnceKeepTheirOwnBytes)
{
    // A device sends an image again on a second association while the first is still arriving:
    // each capture writes its own work file, and the one filed first is not written into after.
    ImageShape other = shape;
    other.nRows = 40;
    const Bytes otherBody = EncodeBody(*MakeTestDataSet(other), EXS_LittleEndianExplicit);
    const std::string header = PDataCapture::FileMetaHeader(shape.strSOPClassUID, shape.strSOPInstanceUID, kExplicitLE);
    const auto expected = [&](const Bytes& data) {
        Bytes bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    };
    PDataCapture second(*peer);
    Begin(shape.strSOPInstanceUID);
    second.BeginObject(shape.strSOPClassUID, shape.strSOPInstanceUID, kExplicitLE, options);
    SendData(body, 1000);
    ASSERT_EQ(Status(), ul::STATUS_SUCCESS);
    EXPECT_EQ(ReadBytes(CaptureFile()), expected(body));
    second.OnDataFragment(otherBody.data(), otherBody.size(), true);
    uint16_t status = 0xFFFF;
    ASSERT_TRUE(RcvFileFinished(second, *peer, status));
    EXPECT_EQ(status, ul::STATUS_SUCCESS);
    EXPECT_EQ(ReadBytes(CaptureFile()), expected(otherBody)) << "the image sent again replaces the first, whole";
    EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
}

TEST_F(CapturePdv, CaptureFileReadsAsPs310WithItsMetaInformation)
{
    Begin(shape.strSOPInstanceUID);
    SendData(body, 1000);
    ASSERT_EQ(Status(), ul::STATUS_SUCCESS);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(CaptureFile().c_str()).good());
    DcmMetaInfo* meta = file.getMetaInfo();
    OFString value;
    meta->findAndGetOFString(DCM_MediaStorageSOPClassUID, value);
    EXPECT_EQ(value, shape.strSOPClassUID.c_str());
    meta->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, value);
    EXPECT_EQ(value, shape.strSOPInstanceUID.c_str());
    meta->findAndGetOFString(DCM_TransferSyntaxUID, value);
    EXPECT_EQ(value, kExplicitLE);
    meta->findAndGetOFString(DCM_ImplementationVersionName, value);
    EXPECT_EQ(value, LDICOM_IMPLEMENTATION_VERSION);
    const Uint8* version = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(meta->findAndGetUint8Array(DCM_FileMetaInformationVersion, version, &count).good());
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(version[0], 0x00);
    EXPECT_EQ(version[1], 0x01);
    file.getDataset()->findAndGetOFString(DCM_PatientID, value);
    EXPECT_EQ(value, "AB123");
}

TEST_F(CapturePdv, ProgressLineGrowsByOneStarPerDataPiece)
{
    Begin(shape.strSOPInstanceUID);
    // A third of the body plus one byte makes three fragments: 1000 bytes would go as 334, 334 and
    // 332. Without the extra byte they would need a fourth, of one byte.
    SendData(body, body.size() / 3 + 1);
    std::vector<size_t> progress;
    for (const auto& line : owner.m_arrLines)
        if (line.nCode == RECEIVE_CODE_PROGRESS)
            progress.push_back(line.strText.size());
    EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 0}));  // "*", "**", "***", then ""
}

// The peer offers every data set to the capture; only "Receive Type" 1 takes it. The settings are
// read once per object, when it is answered.
TEST_F(CapturePdv, TheModeDecidesWhoTakesTheDataSet)
{
    DicomDataSink& sink = *peer;
    ul::Command command;
    command.nCommandField = ul::C_STORE_RQ;
    command.strClassUID = shape.strSOPClassUID;
    command.strInstanceUID = shape.strSOPInstanceUID;
    command.bDataSet = true;
    EXPECT_FALSE(sink.BeginDataSet(1, command, kExplicitLE));
    EXPECT_TRUE(NoFileInReceiveFolder());

    WriteIni("[CONTROL]\nReceive Type=1\n[RECEIVER]\nDelayTime=25\n");
    EXPECT_EQ(peer->m_nDelayTime, 0);
    peer->OnReceiveCStoreRequest(1, 1, shape.strSOPClassUID, "1.2.3", 0, "", 0, nullptr);
    EXPECT_EQ(peer->m_nDelayTime, 25);
    ASSERT_TRUE(sink.BeginDataSet(1, command, kExplicitLE));
    EXPECT_TRUE(fs::exists(WorkFile()));
    sink.AbandonDataSet();
    EXPECT_TRUE(NoFileInReceiveFolder());
}

TEST_F(CapturePdv, AnObjectCutShortLeavesNoFile)
{
    struct Row { const char* name; std::function<void()> end; };
    const Row rows[] = {
        {"abort or lost connection", [&] { capture->Abandon(); }},
        {"peer gone", [&] { capture = std::make_unique<PDataCapture>(*peer); }},
        {"next command", [&] { Begin("1.2.3.9"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Begin(shape.strSOPInstanceUID);
        SendData(body, 100, 3);
        ASSERT_TRUE(fs::exists(WorkFile()));
        r.end();
        capture->Abandon();
        EXPECT_TRUE(NoFileInReceiveFolder());
        EXPECT_TRUE(Reported("=> [Error: Incomplete Object Dropped] "));
        uint16_t status;
        EXPECT_FALSE(RcvFileFinished(*capture, *peer, status));
        owner.m_arrLines.clear();
    }
}

TEST_F(CapturePdv, ObjectsTheCaptureCannotWriteAreAnsweredWithFailure)
{
    struct Row { const char* name; std::string receiveDir, instanceUID; uint16_t status; const char* report; };
    const Row rows[] = {
        {"no folder", JoinPath(JoinPath(m_strWork, "file"), "CR_1205"), shape.strSOPInstanceUID,
         ul::STATUS_OUT_OF_RESOURCES, "=> [Error: Cannot Write File] "},
        {"no file name", m_settings.strReceiveDir, "../1.2", ul::STATUS_CANNOT_UNDERSTAND,
         "=> [Error: Cannot Capture Object] "},
    };
    std::ofstream(JoinPath(m_strWork, "file")) << "not a folder";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FilingOptions elsewhere = options;
        elsewhere.strReceiveDir = r.receiveDir;
        capture->BeginObject(shape.strSOPClassUID, r.instanceUID, kExplicitLE, elsewhere);
        SendData(body, 16372);
        EXPECT_EQ(Status(), r.status);
        EXPECT_TRUE(Reported(r.report));
        EXPECT_TRUE(NoFileInReceiveFolder());
    }
}

TEST_F(CapturePdv, AWriteThatFailsOffTheLoopIsToldWhenTheObjectIsFiled)
{
    // The station's writes run later, on the filing thread; here they run when the test says.
    std::vector<std::function<void()>> writes;
    capture = std::make_unique<PDataCapture>(*peer,
                                              [&](std::function<void()> write) { writes.push_back(std::move(write)); });
    Begin(shape.strSOPInstanceUID);
    SendData(body, 16372);
    ASSERT_FALSE(writes.empty());
    {
        const FileSizeLimit full(64);
        for (const auto& write : writes)
            write();
    }
    EXPECT_EQ(Status(), ul::STATUS_OUT_OF_RESOURCES);
    EXPECT_TRUE(Reported("=> [Error: Cannot Write File] "));
    EXPECT_TRUE(NoFileInReceiveFolder());
}

TEST_F(CapturePdv, ToolkitErrorIsReported)
{
    // The code 18 must come through unchanged as the code of the line, here with no data at all.
    peer->OnReceive(18, 0x04, nullptr, 0);
    ASSERT_FALSE(owner.m_arrLines.empty());
    EXPECT_EQ(owner.m_arrLines[0].strText, "Receive");
    EXPECT_EQ(owner.m_arrLines[0].nCode, 18);
}

}  // namespace
