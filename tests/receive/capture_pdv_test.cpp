#include "receive/cpdatacapture.h"
#include "tests/receive/capture_host.h"
#include "tests/support/capturefixtures.h"
#include "toolkit/ldicomassociate.h"

#include <gtest/gtest.h>

#include <memory>

using namespace capturefixtures;

namespace {

constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";

class CapturePdv : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.receiveDir = dir.str("CR_1205");
        ini = dir.str("station.ini");
        WriteText(ini, "");
        // Without a modality while structured reports are removed, an object is kept as it was
        // captured, under its UID: its bytes can be read back as they came.
        capture->m_nRemoveSR = 1;
        shape.omitModality = true;
        image.reset(MakeImage(shape));
        body = EncodeBody(*image, EXS_LittleEndianExplicit);
        command = CStoreCommand(shape.classUID, shape.instanceUID);
    }

    void Send(const std::vector<Bytes>& pdus)
    {
        for (const Bytes& pdu : pdus)
            capture->OnReceive(0, 0x04, pdu.data(), uint32_t(pdu.size()));
    }

    std::string CaptureFile() const { return host.receiveDir + "/" + shape.instanceUID; }
    std::string WorkFile() const { return host.receiveDir + "/.incoming/" + shape.instanceUID; }
    // Only folders: no file, finished or not, that the set count could take for an image.
    bool NoFileInReceiveFolder() const
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(host.receiveDir, ec))
            if (!entry.is_directory())
                return false;
        return true;
    }

    TempDir dir;
    std::string ini;
    FakeCaptureHost host;
    std::unique_ptr<CPDataCapture> capture = std::make_unique<CPDataCapture>(host, dir.str("station.ini"));
    ImageSpec shape;
    std::unique_ptr<DcmDataset> image;
    Bytes body;
    Bytes command;
};

TEST_F(CapturePdv, DataSetIsStoredByteForByteWhateverThePacking)
{
    struct Row { const char* name; size_t piece; size_t perPdu; };
    const Row rows[] = {
        {"one PDV per PDU", 16372, 1},
        {"small PDUs", 4084, 1},
        {"several PDVs per PDU", 100, 3},
        {"command and every data piece in one PDU", 64, 100000},
        {"one-byte pieces, command fragmented", 1, 7},
    };
    const std::string header = CPDataCapture::FileMetaHeader(shape.classUID, shape.instanceUID, kExplicitLE);
    Bytes expected(header.begin(), header.end());
    expected.insert(expected.end(), body.begin(), body.end());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Send(MessagePdus(1, command, body, r.piece, r.perPdu));
        EXPECT_EQ(ReadBytes(CaptureFile()), expected);
        uint16_t status = 0xFFFF;
        EXPECT_TRUE(capture->TakeResult(shape.instanceUID, status));
        EXPECT_EQ(status, CPDataCapture::STATUS_SUCCESS);
        std::filesystem::remove(CaptureFile());
    }
}

TEST_F(CapturePdv, CaptureFileReadsAsPs310WithItsMetaInformation)
{
    Send(MessagePdus(1, command, body, 1000, 2));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(CaptureFile().c_str()).good());
    DcmMetaInfo* meta = file.getMetaInfo();
    OFString value;
    meta->findAndGetOFString(DCM_MediaStorageSOPClassUID, value);
    EXPECT_EQ(value, shape.classUID.c_str());
    meta->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, value);
    EXPECT_EQ(value, shape.instanceUID.c_str());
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
    Send(MessagePdus(1, command, body, body.size() / 3 + 1, 1));
    EXPECT_EQ(host.progress, (std::vector<size_t>{1, 2, 3, 0}));  // "*", "**", "***", then ""
    EXPECT_TRUE(host.Reported("[Received...] "));
}

TEST_F(CapturePdv, NothingIsWrittenForMessagesThatAreNoStoreRequest)
{
    Send(MessagePdus(1, CEchoCommand(), {}, 16372, 1));
    // Data pieces without a store request before them belong to no object.
    Send(MessagePdus(1, {}, body, 16372, 1));
    host.receiveType = 0;
    Send(MessagePdus(1, command, body, 16372, 1));
    EXPECT_FALSE(std::filesystem::exists(host.receiveDir) && !std::filesystem::is_empty(host.receiveDir));
    uint16_t status;
    EXPECT_FALSE(capture->TakeResult(shape.instanceUID, status));
}

TEST_F(CapturePdv, AnObjectCutShortLeavesNoFile)
{
    const std::vector<Bytes> pdus = MessagePdus(1, command, body, 100, 1);
    ASSERT_GT(pdus.size(), 3u);
    struct Row { const char* name; std::function<void()> end; };
    const Bytes abortPdu{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    const Row rows[] = {
        {"A-ABORT", [&] { capture->OnReceive(0, 0x07, abortPdu.data(), uint32_t(abortPdu.size())); }},
        {"connection gone", [&] {
             capture = std::make_unique<CPDataCapture>(host, ini);
             capture->m_nRemoveSR = 1;
         }},
        {"next command", [&] { Send({PDataPdu({{1, 3, CStoreCommand(shape.classUID, "1.2.3.9")}})}); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Send({pdus[0], pdus[1], pdus[2]});
        ASSERT_TRUE(std::filesystem::exists(WorkFile()));
        r.end();
        EXPECT_TRUE(NoFileInReceiveFolder());
        EXPECT_TRUE(host.Reported("=> [Error: Incomplete Object Dropped] "));
        uint16_t status;
        EXPECT_FALSE(capture->TakeResult(shape.instanceUID, status));
        capture->OnReceive(0, 0x07, abortPdu.data(), uint32_t(abortPdu.size()));
        host.lines.clear();
    }
}

TEST_F(CapturePdv, UnwritableFolderIsAnsweredWithFailure)
{
    WriteText(dir.str("file"), "not a folder");
    host.receiveDir = dir.str("file/CR_1205");
    Send(MessagePdus(1, command, body, 16372, 1));
    uint16_t status = 0;
    ASSERT_TRUE(capture->TakeResult(shape.instanceUID, status));
    EXPECT_EQ(status, CPDataCapture::STATUS_OUT_OF_RESOURCES);
    EXPECT_TRUE(host.Reported("=> [Error: Cannot Write File] "));
}

TEST_F(CapturePdv, MorePiecesThanTheTableHoldsAreAnsweredWithFailure)
{
    Bytes many(size_t(CPDataCapture::MAX_CHUNKS) + 1, 0x20);
    Send(MessagePdus(1, command, many, 1, size_t(CPDataCapture::MAX_CHUNKS) + 2));
    uint16_t status = 0;
    ASSERT_TRUE(capture->TakeResult(shape.instanceUID, status));
    EXPECT_EQ(status, CPDataCapture::STATUS_OUT_OF_RESOURCES);
    EXPECT_TRUE(host.Reported("=> [Error: Too Many Data Pieces] "));
    EXPECT_TRUE(NoFileInReceiveFolder());
}

TEST_F(CapturePdv, MalformedPduDropsTheObjectWithoutPause)
{
    WriteText(ini, "[RECEIVER]\nDelayTime=5\n");
    const std::vector<Bytes> pdus = MessagePdus(1, command, body, 100, 1);
    Send({pdus[0], pdus[1]});
    host.pauses.clear();
    Bytes broken = pdus[2];
    broken[9] = 0xFF;  // the PDV item claims more bytes than the PDU holds
    Send({broken});
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_TRUE(NoFileInReceiveFolder());
    // The rest of the object is ignored, and nothing is answered for it.
    Send(std::vector<Bytes>(pdus.begin() + 3, pdus.end()));
    uint16_t status;
    EXPECT_FALSE(capture->TakeResult(shape.instanceUID, status));
    EXPECT_TRUE(NoFileInReceiveFolder());
}

TEST_F(CapturePdv, DelayTimePausesReadingAfterEveryPdu)
{
    const Bytes associate{0x01, 0, 0, 0, 0, 2, 0, 1};
    capture->OnReceive(0, 0x01, associate.data(), uint32_t(associate.size()));
    EXPECT_TRUE(host.pauses.empty());  // 0 by default: no pause

    WriteText(ini, "[RECEIVER]\nDelayTime=25\n");
    capture->OnReceive(0, 0x01, associate.data(), uint32_t(associate.size()));
    host.receiveType = 0;
    Send(MessagePdus(1, command, body, 16372, 1));
    EXPECT_EQ(host.pauses, (std::vector<int>{25, 25, 25}));
}

TEST_F(CapturePdv, ToolkitErrorIsReportedAndThePduStillTaken)
{
    const std::vector<Bytes> pdus = MessagePdus(1, command, body, 16372, 1);
    capture->OnReceive(18, 0x04, pdus[0].data(), uint32_t(pdus[0].size()));
    Send({pdus[1]});
    ASSERT_FALSE(host.lines.empty());
    EXPECT_EQ(host.lines[0].text, "Receive");
    EXPECT_EQ(host.lines[0].code, 18);
    uint16_t status = 0xFFFF;
    EXPECT_TRUE(capture->TakeResult(shape.instanceUID, status));
    EXPECT_EQ(status, 0);
}

}  // namespace
