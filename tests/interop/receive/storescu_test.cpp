// DCMTK's echoscu, storescu and findscu use the station as they would any storage SCP.
#include "rcvstation.h"
#include "receive/filing.h"
#include "tests/support/processrunner.h"
#include "tests/support/wirebytes.h"
#include "toolkit/ldicomds.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QFile>
#include <QRegularExpression>

#include <fstream>
#include <iterator>

namespace {

class StorescuTest : public RcvListeningTest {};

TEST_F(StorescuTest, EchoscuGetsSuccess)
{
    QString strOutput;
    EXPECT_EQ(RunProcess("echoscu", {"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(m_nPort)}, &strOutput), 0)
        << strOutput.toStdString();
    EXPECT_TRUE(m_owner.Saw("Receive C-ECHO Request"));
    EXPECT_TRUE(m_owner.Saw("Sent C-ECHO Response"));
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
}

TEST_F(StorescuTest, ASetOfThreeLandsAsSentAndIsAnnouncedOnce)
{
    std::vector<std::string> arrUIDs;
    const std::vector<std::string> arrFiles = MakeSet(3, "img", &arrUIDs);
    QString strOutput;
    ASSERT_EQ(RunProcess("storescu", StorescuArguments(arrFiles), &strOutput), 0) << strOutput.toStdString();
    ASSERT_TRUE(PumpUntil([this] { return !m_owner.m_arrComplete.empty(); }));
    for (size_t i = 0; i < arrFiles.size(); ++i) {
        SCOPED_TRACE(arrUIDs[i]);
        const QString strStored = QString::fromStdString(Received(arrUIDs[i]));
        ASSERT_TRUE(QFile::exists(strStored));
        const QString strSent = RcvDumpDataSet(QString::fromStdString(arrFiles[i]));
        EXPECT_FALSE(strSent.isEmpty());
        EXPECT_EQ(RcvDumpDataSet(strStored), strSent);
    }
    PumpUntil([] { return false; }, 300); // nothing more may arrive
    EXPECT_EQ(m_owner.m_arrComplete, std::vector<int>{3});
    EXPECT_FALSE(m_owner.Receiving());
}

TEST_F(StorescuTest, CompressedProposalsLandDecodedToTheSamePixels)
{
    struct Row {
        const char* pszName;
        QString strCompressor;
        QStringList arrCompressorOptions;
        QStringList arrStorescuOptions;
        int nBits;
    };
    const Row rows[] = {
        {"JPEG lossless", "dcmcjpeg", {"+e1"}, {"-xs"}, 16},
        {"JPEG baseline", "dcmcjpeg", {"+eb", "+un"}, {"-xy"}, 8},
        {"JPEG-LS lossless", "dcmcjpls", {"+el"}, {"-xt"}, 16},
    };
    int nSeed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        const std::string strNative = JoinPath(m_strSend, std::string(row.pszName) + ".native.dcm");
        const std::string strUID = WriteTestImage(strNative, RcvCrImage(200, 180, ++nSeed, row.nBits));
        ASSERT_FALSE(strUID.empty());
        const QString strCompressed = QString::fromStdString(strNative + ".compressed.dcm");
        QString strOutput;
        ASSERT_EQ(RunProcess(row.strCompressor,
                         QStringList(row.arrCompressorOptions) << QString::fromStdString(strNative) << strCompressed,
                         &strOutput), 0) << strOutput.toStdString();
        ASSERT_EQ(RunProcess("storescu", StorescuArguments({strCompressed.toStdString()},
                                                       QStringList(row.arrStorescuOptions) << "-v"),
                         &strOutput), 0) << strOutput.toStdString();
        // The station accepted the compressed syntax: storescu sent the object as it was.
        EXPECT_FALSE(strOutput.contains(QRegularExpression("Converting transfer syntax: .* -> .*Endian")))
            << strOutput.toStdString();
        const QString strStored = QString::fromStdString(Received(strUID));
        ASSERT_TRUE(QFile::exists(strStored));
        // What arrived is the compressed object; decoded, both must be the same data set.
        const QString strDecoded = strCompressed + ".decoded.dcm";
        const QString strDecoder = row.strCompressor == "dcmcjpls" ? "dcmdjpls" : "dcmdjpeg";
        ASSERT_EQ(RunProcess(strDecoder, {strCompressed, strDecoded}, &strOutput), 0) << strOutput.toStdString();
        const QString strStoredDecoded = strStored + ".decoded.dcm";
        ASSERT_EQ(RunProcess(strDecoder, {strStored, strStoredDecoded}, &strOutput), 0) << strOutput.toStdString();
        EXPECT_EQ(RcvDumpDataSet(strStoredDecoded), RcvDumpDataSet(strDecoded));
        QFile::remove(strStoredDecoded);
    }
}

std::vector<char> FileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StorescuTest, LargeImagesAreFiledByteForByteAsTheSaveWritesThem)
{
    // Large enough that the pixel value arrives in many pieces while it is being written.
    struct Row {
        const char* pszName;
        int nBits;
        E_TransferSyntax xfer;
        QString strProposal;
        bool bSequence;  // an item sequence of undefined length before the pixels
        bool bAfter;     // an element after the pixels
    };
    const Row rows[] = {
        {"16 bit, explicit", 16, EXS_LittleEndianExplicit, "-xe", false, false},
        {"16 bit, implicit", 16, EXS_LittleEndianImplicit, "-xi", false, false},
        {"8 bit, explicit", 8, EXS_LittleEndianExplicit, "-xe", false, false},
        {"8 bit, implicit", 8, EXS_LittleEndianImplicit, "-xi", false, false},
        {"a sequence before the pixels, explicit", 16, EXS_LittleEndianExplicit, "-xe", true, false},
        {"a sequence before the pixels, implicit", 16, EXS_LittleEndianImplicit, "-xi", true, false},
        {"an element after the pixels", 16, EXS_LittleEndianExplicit, "-xe", false, true},
    };
    int nSeed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        std::unique_ptr<DcmDataset> pImage = MakeTestDataSet(RcvCrImage(2400, 2000, ++nSeed, row.nBits));
        ASSERT_TRUE(pImage);
        if (row.bSequence) {
            for (const char* pszCode : {"A1", "B2"}) {
                DcmItem* pItem = nullptr;
                ASSERT_TRUE(pImage->findOrCreateSequenceItem(DCM_ProcedureCodeSequence, pItem, -2).good());
                pItem->putAndInsertString(DCM_CodeValue, pszCode);
                pItem->putAndInsertString(DCM_CodingSchemeDesignator, "99TEST");
            }
        }
        if (row.bAfter) {
            ASSERT_TRUE(pImage->putAndInsertString(DcmTag(0x7FE1, 0x0010, EVR_LO), "TEST CREATOR").good());
            ASSERT_TRUE(pImage->putAndInsertString(DcmTag(0x7FE1, 0x1001, EVR_LO), "after").good());
        }
        OFString strUID;
        pImage->findAndGetOFString(DCM_SOPInstanceUID, strUID);
        const std::string strSent = JoinPath(m_strSend, std::to_string(nSeed) + ".dcm");
        DcmFileFormat file(pImage.get());
        ASSERT_TRUE(file.saveFile(strSent.c_str(), EXS_LittleEndianExplicit, EET_UndefinedLength).good());

        QString strOutput;
        ASSERT_EQ(RunProcess("storescu", StorescuArguments({strSent}, {row.strProposal}), &strOutput), 0)
            << strOutput.toStdString();

        // What the save writes of the data set as it came on the wire.
        auto pWire = std::make_shared<std::vector<uint8_t>>(DataSetBytes(*pImage, row.xfer));
        LDicomDS expected;
        ASSERT_EQ(expected.ReadDataSet(pWire, DcmXfer(row.xfer).getXferID()), 0);
        StampStation(&expected);
        const std::string strExpected = JoinPath(m_strWork, "expected.dcm");
        ASSERT_EQ(expected.SaveDS(strExpected, LDicomDS::SAVE_EXPLICIT_LE), 0);
        const std::vector<char> arrExpected = FileBytes(strExpected);
        ASSERT_GT(arrExpected.size(), 4500000u);
        EXPECT_TRUE(FileBytes(Received(strUID.c_str())) == arrExpected);
        EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
    }
}

TEST_F(StorescuTest, FindscuQueriesAreRefusedInTheAssociationAccept)
{
    for (const char* pszModel : {"-S", "-W"}) {  // study root, modality worklist
        SCOPED_TRACE(pszModel);
        QString strOutput;
        // Silence would run into findscu's own time-out, and then into this one.
        EXPECT_NE(RunProcess("findscu", {pszModel, "-aec", "ZUDERAZOZARIRU", "-to", "10", "-k", "0010,0010",
                                         "127.0.0.1", QString::number(m_nPort)},
                             &strOutput, 20000),
                  0);
        EXPECT_TRUE(strOutput.contains("No Acceptable Presentation Contexts")) << strOutput.toStdString();
    }
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
}

TEST_F(StorescuTest, AWrongCalledTitleIsRejected)
{
    std::vector<std::string> arrUIDs;
    const std::vector<std::string> arrFiles = MakeSet(1, "img", &arrUIDs);
    QString strOutput;
    EXPECT_NE(RunProcess("storescu", StorescuArguments(arrFiles, {}, "SOMEONE-ELSE"), &strOutput), 0);
    EXPECT_TRUE(strOutput.contains("Called AE Title Not Recognized", Qt::CaseInsensitive)) << strOutput.toStdString();
    EXPECT_TRUE(m_owner.Saw("Associate Reject sent - Invalid Called AE Title"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Received(arrUIDs[0]))));
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
}

#ifdef __linux__
TEST_F(StorescuTest, ADeviceIsToldWhenNothingCouldBeStored)
{
    m_settings.strReceiveDir = "/proc/plavex-receive-test/CR_1205"; // no one may write here
    const std::vector<std::string> arrFiles = MakeSet(1);
    QString strOutput;
    RunProcess("storescu", StorescuArguments(arrFiles, {"-v"}), &strOutput);
    EXPECT_TRUE(strOutput.contains("Received Store Response (Refused: OutOfResources)")) << strOutput.toStdString();
    EXPECT_FALSE(strOutput.contains("Success", Qt::CaseInsensitive));
}
#endif

TEST_F(StorescuTest, TwoDevicesAtOnceBothLand)
{
    std::vector<std::string> arrFirstUIDs, arrSecondUIDs;
    const std::vector<std::string> arrFirst = MakeSet(2, "a", &arrFirstUIDs);
    const std::vector<std::string> arrSecond = MakeSet(2, "b", &arrSecondUIDs);
    // Small PDUs make the two transfers interleave.
    ProcessRunner first("storescu", StorescuArguments(arrFirst, {"--max-pdu", "4096"}));
    ProcessRunner second("storescu", StorescuArguments(arrSecond, {"--max-pdu", "4096"}));
    EXPECT_EQ(first.Wait(), 0) << first.Output().toStdString();
    EXPECT_EQ(second.Wait(), 0) << second.Output().toStdString();
    for (const auto* pUIDs : {&arrFirstUIDs, &arrSecondUIDs})
        for (const std::string& strUID : *pUIDs)
            EXPECT_TRUE(QFile::exists(QString::fromStdString(Received(strUID)))) << strUID;
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
}

} // namespace
