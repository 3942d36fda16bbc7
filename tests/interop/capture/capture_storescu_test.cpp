// storescu sends to a listening endpoint of the station in capture mode ("Receive Type" 1): the
// stored data set must be the bytes the device sent, the final file native explicit VR little
// endian with the decoded pixels, named and renumbered by the rules.
#include "app/cplavexapp.h"
#include "tests/interop/receive/rcvstation.h"
#include "tests/support/capturefixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/rcvrawpeer.h"
#include "toolkit/ldicomds.h"

#include <future>

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>

#include <memory>

#include <QElapsedTimer>
#include <QTimer>

using namespace capturefixtures;
namespace fs = std::filesystem;

namespace {

struct Syntax {
    const char* name;
    const char* uid;
    const char* compress;  // command (words split at spaces) with %IN% and %OUT%, "opj_compress", or null: native
    const char* propose;   // storescu option
    int bits;
    bool lossy;
};

const Syntax kSyntaxes[] = {
    {"implicit", "1.2.840.10008.1.2", "dcmconv +ti %IN% %OUT%", "-xi", 16, false},
    {"explicit", "1.2.840.10008.1.2.1", nullptr, "-xe", 16, false},
    {"big endian", "1.2.840.10008.1.2.2", "dcmconv +tb %IN% %OUT%", "-xb", 16, false},
    {"JPEG lossless", "1.2.840.10008.1.2.4.70", "dcmcjpeg +e1 %IN% %OUT%", "-xs", 16, false},
    {"JPEG baseline", "1.2.840.10008.1.2.4.50", "dcmcjpeg +eb +un %IN% %OUT%", "-xy", 8, true},
    {"JPEG-LS", "1.2.840.10008.1.2.4.80", "dcmcjpls %IN% %OUT%", "-xt", 16, false},
    {"RLE", "1.2.840.10008.1.2.5", "dcmcrle %IN% %OUT%", "-xr", 16, false},
    {"JPEG 2000", "1.2.840.10008.1.2.4.90", "opj_compress", "-xv", 16, false},
};

bool RunTool(const std::string& command)
{
    QStringList words = QString::fromStdString(command).split(' ');
    const QString program = words.takeFirst();
    return RunProcess(program, words, nullptr, 120000) == 0;
}

std::string Fill(std::string command, const std::string& in, const std::string& out)
{
    command.replace(command.find("%IN%"), 4, in);
    command.replace(command.find("%OUT%"), 5, out);
    return command;
}

std::unique_ptr<DcmFileFormat> Load(const std::string& path)
{
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(path.c_str()).bad())
        return nullptr;
    return file;
}

// Pixel values of a native file, whatever the bit depth.
std::vector<int> Pixels(DcmDataset& ds)
{
    std::vector<int> out;
    Uint16 bits = 16;
    ds.findAndGetUint16(DCM_BitsAllocated, bits);
    unsigned long n = 0;
    if (bits == 8) {
        const Uint8* p = nullptr;
        if (ds.findAndGetUint8Array(DCM_PixelData, p, &n).good())
            out.assign(p, p + n);
    } else {
        const Uint16* p = nullptr;
        if (ds.findAndGetUint16Array(DCM_PixelData, p, &n).good())
            out.assign(p, p + n);
    }
    return out;
}

// The encapsulated fragments of a compressed file, each as its bytes.
std::vector<Bytes> Fragments(DcmDataset& ds)
{
    std::vector<Bytes> out;
    DcmElement* element = nullptr;
    if (ds.findAndGetElement(DCM_PixelData, element).bad())
        return out;
    auto* pixels = static_cast<DcmPixelData*>(element);
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax xfer = ds.getOriginalXfer();
    if (pixels->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence)
        return out;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).good() && item->getUint8Array(bytes).good())
            out.emplace_back(bytes, bytes + item->getLength());
    }
    return out;
}

// Every file below the receive folder, hidden work folder included.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (!entry.is_directory())
            out.push_back(fs::relative(entry.path(), folder).string());
    return out;
}

class CaptureStorescu : public RcvListeningTest {
protected:
    void SetUp() override
    {
        // As in the station, the application object (which starts the toolkit) comes first.
        theApp();
        RcvListeningTest::SetUp();
    }

    void Settings(const std::string& extra)
    {
        WriteIni("[CONTROL]\nReceive Type=1\n" + extra);
    }

    // Makes the fixture in the syntax. The reference pixels are the original's, or for a lossy
    // syntax the sent file as dcmdjpeg decodes it.
    std::string MakeSent(const Syntax& s, std::string& reference)
    {
        ImageShape shape;
        shape.nRows = 256;
        shape.nColumns = 200;
        shape.nBitsAllocated = s.bits;
        shape.nBitsStored = s.bits == 8 ? 8 : 12;
        std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
        const std::string native = dir.str("native.dcm");
        SaveFile(*ds, native, EXS_LittleEndianExplicit);
        std::string sent = native;
        if (s.compress && std::string(s.compress) == "opj_compress") {
            sent = dir.str("sent.dcm");
            EXPECT_TRUE(SaveJpeg2000File(*ds, sent, dir));
        } else if (s.compress) {
            sent = dir.str("sent.dcm");
            EXPECT_TRUE(RunTool(Fill(s.compress, native, sent))) << s.compress;
        }
        reference = native;
        if (s.lossy) {
            reference = dir.str("reference.dcm");
            EXPECT_TRUE(RunTool("dcmdjpeg " + sent + " " + reference));
        }
        return sent;
    }

    // Runs storescu to the endpoint while the event loop serves the station's side.
    void Send(const std::string& file, const std::string& propose, int maxPdu)
    {
        QString output;
        const int code = RunProcess("storescu",
                                StorescuArguments({file}, {"-R", QString::fromStdString(propose), "--max-pdu",
                                                           QString::number(maxPdu)}),
                                &output, 60000);
        EXPECT_EQ(code, 0) << output.toStdString();
        PumpUntil([] { return false; }, 50);  // the station sees the connection end
    }

    std::string In(const std::string& relative) const { return m_settings.strReceiveDir + "/" + relative; }

    // One device sends one object in the current mode; the status it was answered with.
    int StoreRaw(const ImageShape& shape, const std::string& transferSyntax, const Bytes& body)
    {
        int status = -1;
        auto device = std::async(std::launch::async, [&] {
            RcvRawPeer peer;
            if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, shape.strSOPClassUID, {transferSyntax}}}) != 2)
                return false;
            peer.SendStore(1, 1, shape.strSOPClassUID, shape.strSOPInstanceUID, body, 8192);
            status = peer.ReadStatus();
            return peer.Release();
        });
        PumpUntil([&] { return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
        EXPECT_TRUE(device.get());
        PumpUntil([this] { return !m_owner.Receiving(); }, 5000);
        return status;
    }

    TempDir dir;
};

TEST_F(CaptureStorescu, EverySyntaxIsStoredAsSentAndFiledNative)
{
    for (const Syntax& s : kSyntaxes) {
        for (int maxPdu : {4096, 131072}) {
            SCOPED_TRACE(std::string(s.name) + ", max PDU " + std::to_string(maxPdu));
            std::string reference;
            const std::string sent = MakeSent(s, reference);
            auto sentFile = Load(sent);
            auto referenceFile = Load(reference);
            ASSERT_TRUE(sentFile && referenceFile);

            // An object that is not filed (no modality while structured reports are removed) stays
            // as it was captured, under its UID: the bytes as sent.
            const std::string unnamed = dir.str("unnamed.dcm");
            fs::copy_file(sent, unnamed, fs::copy_options::overwrite_existing);
            ASSERT_TRUE(RunTool("dcmodify -nb -e (0008,0060) " + unnamed));
            auto unnamedFile = Load(unnamed);
            ASSERT_TRUE(unnamedFile);
            Settings("Remove SR=1\n");
            Send(unnamed, s.propose, maxPdu);
            const std::string capturePath = In(ImageShape().strSOPInstanceUID);
            auto captured = Load(capturePath);
            if (!captured)
                for (const auto& line : m_owner.m_arrLines)
                    std::cerr << "station: " << line.strText.substr(0, 100) << "\n";
            ASSERT_TRUE(captured) << capturePath;
            OFString ts;
            captured->getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, ts);
            EXPECT_EQ(ts, s.uid);
            EXPECT_EQ(captured->getDataset()->compare(*unnamedFile->getDataset()), 0);
            if (s.compress && std::string(s.uid).rfind("1.2.840.10008.1.2.4", 0) == 0) {
                EXPECT_EQ(Fragments(*captured->getDataset()), Fragments(*sentFile->getDataset()));
            }
            fs::remove(capturePath);

            const std::vector<int> want = Pixels(*referenceFile->getDataset());
            // Native under its instance UID when no "Filename" rule names it.
            Settings("");
            Send(sent, s.propose, maxPdu);
            auto plain = Load(In(ImageShape().strSOPInstanceUID + ".dcm"));
            ASSERT_TRUE(plain);
            EXPECT_EQ(plain->getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
            EXPECT_EQ(Pixels(*plain->getDataset()).size(), want.size());
            fs::remove_all(m_settings.strReceiveDir);

            // Named by the rules, made native.
            Settings("[NameRule]\nFilename=16\nExamID=12\n");
            Send(sent, s.propose, maxPdu);
            const std::string finalPath = In("AB123_20261218/AB123_CR.dcm");
            auto final = Load(finalPath);
            ASSERT_TRUE(final) << finalPath;
            EXPECT_EQ(final->getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
            EXPECT_FALSE(fs::exists(capturePath));
            const std::vector<int> got = Pixels(*final->getDataset());
            ASSERT_EQ(got.size(), want.size());
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(got[i] - want[i]));
            // Two conforming baseline decoders may round one step apart.
            EXPECT_LE(worst, s.lossy ? 1 : 0);
            fs::remove_all(m_settings.strReceiveDir);
        }
    }
}

TEST_F(CaptureStorescu, OverwriteRenumbersTheImageNumber)
{
    std::string reference;
    const std::string sent = MakeSent(kSyntaxes[1], reference);
    Settings("[NameRule]\nFilename=156\n[storage]\noverwrite=1\n");
    Send(sent, "-xe", 16384);
    Send(sent, "-xe", 16384);
    Send(sent, "-xe", 16384);
    EXPECT_TRUE(fs::exists(In("AB123_0012_CR.dcm")));
    EXPECT_TRUE(fs::exists(In("AB123_0013_CR.dcm")));
    EXPECT_TRUE(fs::exists(In("AB123_0014_CR.dcm")));
}

TEST_F(CaptureStorescu, DelayTimePacesTheDeviceWhileTheStationGoesOn)
{
    constexpr int kDelay = 40;
    ImageShape shape;
    shape.nRows = 64;
    shape.nColumns = 64;  // 8 KB of pixels: a few data PDUs of 4 KB
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    const std::string sent = dir.str("paced.dcm");
    SaveFile(*ds, sent, EXS_LittleEndianExplicit);
    Settings("[RECEIVER]\nDelayTime=" + std::to_string(kDelay) + "\n[NameRule]\nFilename=16\n");

    // Each P-DATA PDU of the object reports one progress line; a timer runs beside them.
    std::vector<std::string> events;
    std::vector<qint64> pieceTimes;
    QElapsedTimer clock;
    clock.start();
    m_owner.m_onLine = [&](const StationEventsRecorder::Line& line) {
        if (line.nCode == RECEIVE_CODE_PROGRESS) {
            events.push_back("piece");
            pieceTimes.push_back(clock.elapsed());
        }
    };
    QTimer ticker;
    ticker.setInterval(kDelay / 4);
    QObject::connect(&ticker, &QTimer::timeout, [&] { events.push_back("tick"); });
    ticker.start();
    Send(sent, "-xe", 4096);
    ticker.stop();
    m_owner.m_onLine = nullptr;

    EXPECT_TRUE(fs::exists(In("AB123_CR.dcm")));
    ASSERT_GE(pieceTimes.size(), 3u);
    // A piece's line comes after the piece is taken apart and written, which a loaded machine can
    // stretch by a few milliseconds (the first piece also opens the work file); unpaced, the
    // pieces would come well under a millisecond apart.
    for (size_t i = 1; i < pieceTimes.size(); ++i)
        EXPECT_GE(pieceTimes[i] - pieceTimes[i - 1], kDelay * 3 / 4) << "piece " << i << " came before the pause ended";
    // The station's own events went on during every pause.
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_FALSE(events[i] == "piece" && events[i - 1] == "piece") << "no tick before event " << i;
}

TEST_F(CaptureStorescu, TwoDevicesAtOnceKeepTheirPiecesApart)
{
    Settings("[NameRule]\nFilename=15\n");
    std::vector<std::string> files[2];
    for (int device = 0; device < 2; ++device) {
        for (int image = 1; image <= 2; ++image) {
            ImageShape shape;
            shape.nRows = 300;
            shape.nColumns = 260;
            shape.strPatientID = "P" + std::to_string(device);
            shape.strInstanceNumber = std::to_string(image);
            shape.strSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.2." + std::to_string(device) + "." + std::to_string(image);
            std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
            files[device].push_back(dir.str(shape.strPatientID + "_" + shape.strInstanceNumber + ".dcm"));
            SaveFile(*ds, files[device].back(), EXS_LittleEndianExplicit);
        }
    }
    // Small PDUs make the two transfers interleave.
    ProcessRunner first("storescu", StorescuArguments(files[0], {"--max-pdu", "4096"}));
    ProcessRunner second("storescu", StorescuArguments(files[1], {"--max-pdu", "4096"}));
    EXPECT_EQ(first.Wait(), 0) << first.Output().toStdString();
    EXPECT_EQ(second.Wait(), 0) << second.Output().toStdString();
    for (const char* name : {"P0_0001.dcm", "P0_0002.dcm", "P1_0001.dcm", "P1_0002.dcm"}) {
        auto file = Load(In(name));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(Pixels(*file->getDataset()).size(), 300u * 260u) << name;
    }
    EXPECT_EQ(FilesBelow(m_settings.strReceiveDir).size(), 4u);
}

TEST_F(CaptureStorescu, AnAbortBetweenDataPiecesLeavesNothingPartial)
{
    Settings("[NameRule]\nFilename=15\n");
    ImageShape shape;
    shape.nRows = 300;
    shape.nColumns = 260;
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    const Bytes body = EncodeBody(*ds, EXS_LittleEndianExplicit);
    const std::string secondUID = shape.strSOPInstanceUID + ".2";
    int firstStatus = -1;
    auto device = std::async(std::launch::async, [&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, shape.strSOPClassUID, {"1.2.840.10008.1.2.1"}}}) != 2)
            return false;
        peer.SendStore(1, 1, shape.strSOPClassUID, shape.strSOPInstanceUID, body, 8192);
        firstStatus = peer.ReadStatus();
        peer.SendStore(1, 2, shape.strSOPClassUID, secondUID, body, 8192, body.size() / 2);
        return peer.SendAbort();
    });
    PumpUntil([&] { return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    ASSERT_TRUE(device.get());
    PumpUntil([this] { return !m_owner.Receiving(); }, 5000);
    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(FilesBelow(m_settings.strReceiveDir), (std::vector<std::string>{"AB123_0012.dcm"}));
}




// Compressed pixel data declared in a native transfer syntax, as one real device sends it: the
// object cannot be understood, in either mode, and nothing of it is kept.
TEST_F(CaptureStorescu, CompressedPixelDataInANativeSyntaxIsRefusedInBothModes)
{
    DcmRLEEncoderRegistration::registerCodecs();
    ImageShape shape;
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_RLELossless, nullptr).good());
    const Bytes body = EncodeBody(*ds, EXS_RLELossless);  // explicit VR little endian, encapsulated
    for (int mode : {0, 1}) {
        SCOPED_TRACE("Receive Type " + std::to_string(mode));
        WriteIni("[CONTROL]\nReceive Type=" + std::to_string(mode) + "\n[NameRule]\nFilename=16\n");
        EXPECT_EQ(StoreRaw(shape, "1.2.840.10008.1.2.1", body), 0xC000);
        EXPECT_EQ(FilesBelow(m_settings.strReceiveDir), std::vector<std::string>{});
        EXPECT_TRUE(m_owner.Saw("=> [Error: Malformed Object] " +
                                (mode == 0 ? shape.strSOPInstanceUID + ".dcm" : shape.strSOPInstanceUID)));
    }
}

// An object the station refuses is sent again by the device: no file of it may stay behind.
TEST_F(CaptureStorescu, ARefusedObjectLeavesNoFile)
{
    Settings("[NameRule]\nFilename=16\n");
    ImageShape shape;
    std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
    Bytes body = EncodeBody(*ds, EXS_LittleEndianExplicit);
    // A value length that runs past the end: the data set does not parse.
    body.insert(body.end(), {0x10, 0x00, 0x10, 0x00, 'P', 'N', 0x40, 0x00, 'D', 'o'});
    EXPECT_EQ(StoreRaw(shape, "1.2.840.10008.1.2.1", body), 0xC000);
    EXPECT_EQ(FilesBelow(m_settings.strReceiveDir), std::vector<std::string>{});
}

// The ordinary mode has the toolkit parse every data set; capture mode writes the bytes and the
// toolkit's parser never sees them (the file is loaded once, for naming and conversion).
TEST_F(CaptureStorescu, CaptureNeverHandsTheDataSetToTheParser)
{
    std::string reference;
    const std::string sent = MakeSent(kSyntaxes[1], reference);
    struct Row { int mode; uint64_t parses; };
    for (const Row r : {Row{0, 1}, Row{1, 0}}) {
        SCOPED_TRACE("Receive Type " + std::to_string(r.mode));
        WriteIni("[CONTROL]\nReceive Type=" + std::to_string(r.mode) + "\n[NameRule]\nFilename=16\n");
        const uint64_t before = LDicomDS::GetReadCount();
        Send(sent, "-xe", 16384);
        EXPECT_EQ(LDicomDS::GetReadCount() - before, r.parses);
        EXPECT_EQ(FilesBelow(m_settings.strReceiveDir).size(), 1u);
        fs::remove_all(m_settings.strReceiveDir);
    }
}

// "Receive Type" is read again with every C-STORE request, so it can change between two objects
// of one association: whichever mode took an object answers for it, and files it once.
TEST_F(CaptureStorescu, AModeChangeBetweenObjectsFilesEachObjectOnce)
{
    struct Row {
        int first, second;
    };
    for (const Row r : {Row{1, 0}, Row{0, 1}}) {
        SCOPED_TRACE("mode " + std::to_string(r.first) + " then " + std::to_string(r.second));
        WriteIni("[CONTROL]\nReceive Type=" + std::to_string(r.first) + "\n[NameRule]\nFilename=15\n");
        std::error_code ec;
        fs::remove_all(m_settings.strReceiveDir, ec);
        std::vector<ImageShape> shapes(2);
        std::vector<Bytes> bodies;
        for (size_t i = 0; i < shapes.size(); ++i) {
            shapes[i].nRows = 64;
            shapes[i].nColumns = 48;
            shapes[i].strInstanceNumber = std::to_string(i + 1);
            shapes[i].strSOPInstanceUID += "." + std::to_string(r.first) + "." + std::to_string(i + 1);
            std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shapes[i]);
            bodies.push_back(EncodeBody(*ds, EXS_LittleEndianExplicit));
        }
        std::vector<int> statuses;
        auto device = std::async(std::launch::async, [&] {
            RcvRawPeer peer;
            if (!peer.Connect(m_nPort) ||
                peer.Associate("ZUDERAZOZARIRU", {{1, shapes[0].strSOPClassUID, {"1.2.840.10008.1.2.1"}}}) != 2)
                return false;
            for (size_t i = 0; i < shapes.size(); ++i) {
                if (i == 1)  // the station has answered the first object: the next follows the new mode
                    WriteIni("[CONTROL]\nReceive Type=" + std::to_string(r.second) + "\n[NameRule]\nFilename=15\n");
                peer.SendStore(1, uint16_t(i + 1), shapes[i].strSOPClassUID, shapes[i].strSOPInstanceUID, bodies[i], 8192);
                statuses.push_back(peer.ReadStatus());
            }
            return peer.Release();
        });
        PumpUntil([&] { return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
        ASSERT_TRUE(device.get());
        PumpUntil([this] { return !m_owner.Receiving(); }, 5000);
        EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
        const std::vector<std::string> expected =
            r.first == 1 ? std::vector<std::string>{"AB123_0001.dcm", "AB123_0002.dcm"}
                         : std::vector<std::string>{shapes[0].strSOPInstanceUID + ".dcm", shapes[1].strSOPInstanceUID + ".dcm"};
        std::vector<std::string> filed;
        for (const std::string& name : Entries(m_settings.strReceiveDir))
            if (name[0] != '.')  // the hidden folder of files still being written
                filed.push_back(name);
        EXPECT_EQ(filed, expected);
    }
}

}  // namespace
