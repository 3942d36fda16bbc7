// Images of LDicomDS: decoding every compressed syntax, native pixel data from bitmaps.
#include <cstdlib>
#include <functional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include "tests/support/testimage.h"
#include "tests/support/processrunner.h"
#include "tests/toolkit/dataset_testenv.h"
#include "toolkit/lbitmap.h"
#include "toolkit/ldicomds.h"

namespace {

// Explicit VR little endian: the default for native samples and the syntax expected once a
// compressed data set has been made native.
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";

// One run of DecodeTest: how the sample is stored and encoded, and where its expected pixels come
// from.
struct DecodeCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* syntax;  // CompressTestImage name, or "native"
    int bitsAllocated;
    int bitsStored;
    // Lossy syntaxes are compared with what this reference decoder makes of the same
    // file; lossless ones with the fixture's own pixels. Both must agree exactly.
    const char* reference;
    // Last and with a default, so that only the cases testing another native encoding need to name
    // it.
    const char* nativeSyntax = kExplicit;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes. It has to stay in the namespace of DecodeCase.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Largest difference between the bitmap and the expected values.
int MaxDifference(const LBitmapBase& bitmap, const std::vector<uint16_t>& expected, size_t offset = 0) {
    // Reads the bitmap as width x height values without gaps between rows, so padding in an
    // odd-sized bitmap would show up as a difference. offset selects where in expected the frame
    // starts.
    const uint16_t* got = bitmap.GetPixels16();
    const size_t n = size_t(bitmap.GetWidth()) * bitmap.GetHeight();
    // Two 16-bit values differ by at most 65535, so 65536 can only mean that there was nothing to
    // compare.
    if (!got || expected.size() < offset + n)
        return 65536;
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(expected[offset + i])));
    return worst;
}

// Pixels of a file decoded by one of the DICOM tools, read with dcmdata.
std::vector<uint16_t> ReferencePixels(const std::string& tool, const std::string& in, const std::string& out) {
    QStringList args{QString::fromStdString(in), QString::fromStdString(out)};
    // gdcmconv has to be told to write uncompressed pixels; the dcmd tools decompress without an
    // option.
    if (tool == "gdcmconv")
        args.prepend("--raw");
    const bool ok = RunProcess(QString::fromStdString(tool), args, nullptr, 120000) == 0;
    DcmFileFormat file;
    // A failed tool run gives an empty vector, which the callers' size check turns into a test
    // failure.
    if (!ok || file.loadFile(out.c_str()).bad())
        return {};
    DcmDataset* ds = file.getDataset();
    Uint16 allocated = 0;
    ds->findAndGetUint16(DCM_BitsAllocated, allocated);
    // 8-bit pixels are widened to 16 bits so that both depths compare alike. The count can include
    // the padding byte of an odd-sized image.
    if (allocated == 8) {
        const Uint8* bytes = nullptr;
        unsigned long count = 0;
        ds->findAndGetUint8Array(DCM_PixelData, bytes, &count);
        return bytes ? std::vector<uint16_t>(bytes, bytes + count) : std::vector<uint16_t>();
    }
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ds->findAndGetUint16Array(DCM_PixelData, words, &count);
    // The array belongs to file, so it is copied before file goes out of scope.
    return words ? std::vector<uint16_t>(words, words + count) : std::vector<uint16_t>();
}

class DecodeTest : public DatasetTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, FrameZeroDecodesToTheNativePixels) {
    const DecodeCase& c = GetParam();
    TestImage sample;
    sample.nRows = 37;  // odd sizes catch row-stride faults
    sample.nColumns = 53;
    sample.nBitsAllocated = c.bitsAllocated;
    sample.nBitsStored = c.bitsStored;
    sample.strTransferSyntax = c.nativeSyntax;
    const std::string file = MakeFile(sample, c.syntax);
    ASSERT_FALSE(file.empty()) << c.syntax;
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(file, 0x200), 0);
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(ds.GetImageCount(pixels), 1u);
    LBitmapBase bitmap;
    ASSERT_EQ(ds.GetImage(pixels, bitmap, 0, 0, LBitmapBase::ORDER_GRAY), 0);
    EXPECT_EQ(bitmap.GetWidth(), sample.nColumns);
    EXPECT_EQ(bitmap.GetHeight(), sample.nRows);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 16);  // 8-bit sources widened
    EXPECT_EQ(bitmap.GetColorOrder(), LBitmapBase::ORDER_GRAY);
    std::vector<uint16_t> expected = TestImagePixels(sample);
    if (c.reference) {
        expected = ReferencePixels(c.reference, file, Path("reference.dcm"));
        ASSERT_GE(expected.size(), size_t(sample.nRows) * sample.nColumns);
    }
    EXPECT_EQ(MaxDifference(bitmap, expected), 0);

    // The same pixels come out of "make it native" and a save as loaded.
    ASSERT_EQ(ds.MakeNative(), 0);
    EXPECT_EQ(ds.GetTransferSyntax(), std::string(c.syntax) == "native" ? c.nativeSyntax : kExplicit);
    ASSERT_EQ(ds.SaveDS(Path("out.dcm"), 0), 0);
    LDicomDS back;
    ASSERT_EQ(back.LoadDS(Path("out.dcm")), 0);
    LBitmapBase again;
    ASSERT_EQ(back.GetImage(back.FindFirstElement(nullptr, TAG_PIXEL_DATA), again), 0);
    const size_t n = size_t(sample.nRows) * sample.nColumns;
    EXPECT_EQ(MaxDifference(again, std::vector<uint16_t>(bitmap.GetPixels16(), bitmap.GetPixels16() + n)), 0);
}

// Lossless cases carry no reference and must return the sample's own pixels. Lossy ones name the
// tool whose output they must match exactly. A new syntax needs both a name known to
// CompressTestImage and the right choice here. J2k16Full uses all 16 bits, where the other 16-bit
// cases leave the top four empty.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, DecodeTest,
    ::testing::Values(DecodeCase{"Native16", "native", 16, 12, nullptr},
                      DecodeCase{"Native8", "native", 8, 8, nullptr},
                      DecodeCase{"NativeBigEndian", "native", 16, 12, nullptr, "1.2.840.10008.1.2.2"},
                      DecodeCase{"NativeImplicit8", "native", 8, 8, nullptr, "1.2.840.10008.1.2"},
                      DecodeCase{"JpegLossless16", "jpeg-lossless", 16, 12, nullptr},
                      DecodeCase{"JpegLossless8", "jpeg-lossless", 8, 8, nullptr},
                      DecodeCase{"JpegBaseline8", "jpeg-baseline", 8, 8, "dcmdjpeg"},
                      DecodeCase{"JpegExtended12", "jpeg-extended", 16, 12, "dcmdjpeg"},
                      DecodeCase{"JpegLs16", "jpeg-ls", 16, 12, nullptr},
                      DecodeCase{"JpegLs8", "jpeg-ls", 8, 8, nullptr},
                      DecodeCase{"JpegLsNear", "jpeg-ls-near", 16, 12, "dcmdjpls"},
                      DecodeCase{"Rle16", "rle", 16, 12, nullptr},
                      DecodeCase{"Rle8", "rle", 8, 8, nullptr},
                      DecodeCase{"J2k16", "j2k", 16, 12, nullptr},
                      DecodeCase{"J2k16Full", "j2k", 16, 16, nullptr},
                      DecodeCase{"J2k8", "j2k", 8, 8, nullptr},
                      DecodeCase{"J2kLossy", "j2k-lossy", 16, 12, "gdcmconv"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every frame of a multi-frame object, each codec finding its own fragments.
TEST_F(DatasetTest, MultiFrameObjectsDecodeEachFrame) {
    TestImage sample;
    sample.nFrames = 3;
    sample.nRows = 12;
    sample.nColumns = 9;
    ASSERT_FALSE(WriteTestImage(Path("native.dcm"), sample).empty());
    const std::vector<uint16_t> expected = TestImagePixels(sample);
    const size_t frame = size_t(sample.nRows) * sample.nColumns;
    for (const char* syntax : {"rle", "jpeg-ls", "j2k", "jpeg-lossless"}) {
        SCOPED_TRACE(syntax);
        ASSERT_TRUE(CompressTestImage(Path("native.dcm"), Path("multi.dcm"), syntax));
        LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(Path("multi.dcm")), 0);
        DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
        ASSERT_EQ(ds.GetImageCount(pixels), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            LBitmapBase bitmap;
            ASSERT_EQ(ds.GetImage(pixels, bitmap, i), 0) << i;
            EXPECT_EQ(MaxDifference(bitmap, expected, frame * i), 0) << i;
        }
        LBitmapBase none;
        EXPECT_EQ(ds.GetImage(pixels, none, 3), LDicomDS::DS_ERROR_PARAMETER);
        ASSERT_EQ(ds.MakeNative(), 0);
        ASSERT_EQ(ds.GetImageCount(pixels), 3u);
        LBitmapBase last;
        ASSERT_EQ(ds.GetImage(pixels, last, 2), 0);
        EXPECT_EQ(MaxDifference(last, expected, frame * 2), 0);
    }
}

// Rewrites the first fragment, or the dataset around it, of a compressed file.
bool Tamper(const std::string& in, const std::string& out, const std::function<void(std::vector<Uint8>&)>& fragment,
            int rowsDelta = 0) {
    DcmFileFormat file;
    if (file.loadFile(in.c_str()).bad())
        return false;
    DcmDataset* ds = file.getDataset();
    // The file is saved in the syntax it came in, so no codec runs and the altered fragment
    // reaches the output as it is.
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    DcmElement* e = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, e).bad())
        return false;
    DcmPixelSequence* seq = nullptr;
    if (static_cast<DcmPixelData*>(e)->getEncapsulatedRepresentation(xfer, nullptr, seq).bad() || !seq)
        return false;
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    // Item 0 of an encapsulated pixel sequence is the offset table, so the first fragment is item
    // 1.
    if (seq->getItem(item, 1).bad() || item->getUint8Array(bytes).bad())
        return false;
    // Worked on as a copy, because the edit may change the length and putUint8Array replaces the
    // item's own buffer.
    std::vector<Uint8> data(bytes, bytes + item->getLength());
    if (fragment)
        fragment(data);
    // Fragments must have even length; without the padding the file itself would be malformed and
    // the load might fail instead of the decode.
    if (data.size() & 1)
        data.push_back(0);
    item->putUint8Array(data.data(), unsigned(data.size()));
    // Changes the header alone. A sample of 64 rows with a delta of 8 claims 72 while the stream
    // still holds 64.
    if (rowsDelta) {
        Uint16 rows = 0;
        ds->findAndGetUint16(DCM_Rows, rows);
        ds->putAndInsertUint16(DCM_Rows, Uint16(rows + rowsDelta));
    }
    return file.saveFile(out.c_str(), xfer).good();
}

// One way to damage a frame: fragment edits the first fragment's bytes, rowsDelta makes the header
// disagree with the stream. A null fragment or a delta of 0 leaves that side alone.
struct CorruptCase {
    const char* name;
    const char* syntax;
    std::function<void(std::vector<Uint8>&)> fragment;
    int rowsDelta;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptFrameTest : public DatasetTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFrameTest, GetImageAndMakeNativeFailAndChangeNothing) {
    const CorruptCase& c = GetParam();
    TestImage sample;
    sample.nRows = 64;
    sample.nColumns = 48;
    const std::string good = MakeFile(sample, c.syntax);
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(Tamper(good, Path("bad.dcm"), c.fragment, c.rowsDelta));
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("bad.dcm")), 0);  // the file is well-formed; the frame is not
    const std::string syntax = ds.GetTransferSyntax();
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    LBitmap bitmap(2, 2, 16);
    ASSERT_EQ(bitmap.Allocate(), 0);
    EXPECT_NE(ds.GetImage(pixels, bitmap), 0);
    EXPECT_EQ(bitmap.GetWidth(), 2);  // untouched
    EXPECT_NE(ds.MakeNative(), 0);
    EXPECT_EQ(ds.GetTransferSyntax(), syntax);
}

// The minimum keeps resize from lengthening a shorter fragment with zeros. For RLE, 16 bytes end
// inside the 64-byte segment header.
void Cut(std::vector<Uint8>& d) { d.resize(std::min<size_t>(d.size(), 16)); }
// Leaves the start of the stream intact, so a decoder gets past the headers before the data runs
// out.
void CutHalf(std::vector<Uint8>& d) { d.resize(d.size() / 2); }
// Keeps the length and replaces all content with a fixed sequence that starts 7, 138, 13, so a
// failure can be repeated. None of the codecs' start markers survive.
void Garbage(std::vector<Uint8>& d) {
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = Uint8(i * 131 + 7);
}

// The rows cases pass no edit function, so their streams are sound and only the header is wrong.
// RLE data carries no image size of its own: there, extra rows can be noticed only because the
// segments decode to too few bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, CorruptFrameTest,
    ::testing::Values(CorruptCase{"JpegLosslessCut", "jpeg-lossless", Cut, 0},
                      CorruptCase{"JpegBaselineGarbage", "jpeg-baseline", Garbage, 0},
                      CorruptCase{"JpegLsCut", "jpeg-ls", Cut, 0},
                      CorruptCase{"JpegLsCutHalf", "jpeg-ls", CutHalf, 0},
                      CorruptCase{"RleCut", "rle", Cut, 0},
                      CorruptCase{"RleGarbage", "rle", Garbage, 0},
                      CorruptCase{"J2kCut", "j2k", Cut, 0},
                      CorruptCase{"J2kCutHalf", "j2k", CutHalf, 0},
                      CorruptCase{"J2kGarbage", "j2k", Garbage, 0},
                      CorruptCase{"J2kMoreRowsThanStream", "j2k", nullptr, 8},
                      CorruptCase{"J2kFewerRowsThanStream", "j2k", nullptr, -8},
                      CorruptCase{"JpegLsMoreRowsThanStream", "jpeg-ls", nullptr, 8},
                      CorruptCase{"RleMoreRowsThanStream", "rle", nullptr, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes a 16-bit gray bitmap whose values rise by 3 per pixel from base, wrapped to 12 bits.
// Bitmaps of equal size with bases 1, 2 and 3 differ at each pixel, so they can stand for distinct
// frames.
LBitmap Ramp(int width, int height, uint16_t base) {
    LBitmap bitmap(width, height, 16);
    bitmap.Allocate(1);
    bitmap.ChangeViewPerspective(0);
    bitmap.GrayScale(16);
    uint16_t* p = bitmap.GetPixels16();
    // For 30 x 41 pixels from base 100 the last value is 100 + 1229 * 3 = 3787, so that ramp does
    // not wrap.
    for (int i = 0; i < width * height; ++i)
        p[i] = uint16_t((base + i * 3) & 0x0FFF);
    return bitmap;
}

// The save of a stitched image: a compressed template loses its images and takes one
// native 16-bit image of another size, and keeps the rest of its header.
TEST_F(DatasetTest, StitchedImageReplacesTheTemplatesImages) {
    TestImage sample;
    sample.strPatientID = "12345";
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(MakeFile(sample, "jpeg-ls"), 0x200), 0);
    std::string instance;
    ds.GetConvertValue(ds.FindFirstElement(nullptr, TAG_SOP_INSTANCE_UID), instance);
    const LBitmap stitched = Ramp(30, 41, 100);
    ASSERT_EQ(ds.SetConvertValue(ds.FindFirstElement(nullptr, TAG_ROWS), "41"), 0);
    ASSERT_EQ(ds.SetConvertValue(ds.FindFirstElement(nullptr, TAG_COLUMNS), "30"), 0);
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    ASSERT_EQ(ds.DeleteImage(pixels, 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(ds.GetImageCount(pixels), 0u);
    ASSERT_EQ(ds.InsertImage(pixels, stitched, 0, 0, LDicomDS::PHOTOMETRIC_MONOCHROME2, 16, 0), 0);
    ASSERT_EQ(ds.SaveDS(Path("12345.dcm"), 0), 0);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(Path("12345.dcm").c_str()).good());
    DcmDataset* out = file.getDataset();
    EXPECT_EQ(out->getOriginalXfer(), EXS_LittleEndianExplicit);
    Uint16 rows = 0, columns = 0, allocated = 0, stored = 0, high = 0;
    out->findAndGetUint16(DCM_Rows, rows);
    out->findAndGetUint16(DCM_Columns, columns);
    out->findAndGetUint16(DCM_BitsAllocated, allocated);
    out->findAndGetUint16(DCM_BitsStored, stored);
    out->findAndGetUint16(DCM_HighBit, high);
    EXPECT_EQ(rows, 41);
    EXPECT_EQ(columns, 30);
    EXPECT_EQ(allocated, 16);
    EXPECT_EQ(stored, 12);  // the template's, consistent with the received images
    EXPECT_EQ(high, 11);
    OFString s;
    out->findAndGetOFString(DCM_SOPInstanceUID, s);
    EXPECT_EQ(s, instance.c_str());
    out->findAndGetOFString(DCM_PhotometricInterpretation, s);
    EXPECT_EQ(s, "MONOCHROME2");
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(out->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    ASSERT_EQ(count, 30u * 41u);
    EXPECT_TRUE(std::equal(words, words + count, stitched.GetPixels16()));
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, s);
    EXPECT_EQ(s, kExplicit);
}

// Post-processing of a received compressed object: decode, store back native.
TEST_F(DatasetTest, SetImageStoresTheDecodedFrameNative) {
    TestImage sample;
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(MakeFile(sample, "j2k")), 0);
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    LBitmapBase bitmap;
    ASSERT_EQ(ds.GetImage(pixels, bitmap), 0);
    const int photometric = bitmap.GetColorOrder() == LBitmapBase::ORDER_GRAY ? LDicomDS::PHOTOMETRIC_MONOCHROME2
                                                                                : LDicomDS::PHOTOMETRIC_RGB;
    ASSERT_EQ(ds.SetImage(pixels, bitmap, 0, photometric, 0, 0), 0);
    ASSERT_EQ(ds.SaveDS(Path("final.dcm"), 0x65), 0);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(Path("final.dcm").c_str()).good());
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(file.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    const std::vector<uint16_t> expected = TestImagePixels(sample);
    EXPECT_EQ(std::vector<uint16_t>(words, words + count), expected);
    EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_LittleEndianExplicit);
}

TEST_F(DatasetTest, FramesInsertAndDeleteInOrderAndMismatchesAreRefused) {
    LDicomDS ds;
    DicomElement* pixels = ds.InsertElement(nullptr, false, TAG_PIXEL_DATA, VR_OW);
    ASSERT_NE(pixels, nullptr);
    const LBitmap a = Ramp(8, 6, 1), b = Ramp(8, 6, 2), c = Ramp(8, 6, 3);
    ASSERT_EQ(ds.InsertImage(pixels, a, 0), 0);
    ASSERT_EQ(ds.InsertImage(pixels, c, 1), 0);
    ASSERT_EQ(ds.InsertImage(pixels, b, 1), 0);  // between a and c
    ASSERT_EQ(ds.GetImageCount(pixels), 3u);
    std::string frames;
    ds.GetConvertValue(ds.FindFirstElement(nullptr, TAG_NUMBER_OF_FRAMES), frames);
    EXPECT_EQ(frames, "3");
    const LBitmap other = Ramp(9, 6, 0);
    EXPECT_EQ(ds.InsertImage(pixels, other, 0), LDicomDS::DS_ERROR_PARAMETER);
    EXPECT_EQ(ds.InsertImage(pixels, a, 0, 1), LDicomDS::DS_ERROR_UNSUPPORTED);
    EXPECT_EQ(ds.InsertImage(pixels, LBitmap(), 0), LDicomDS::DS_ERROR_PARAMETER);

    ASSERT_EQ(ds.DeleteImage(pixels, 1, 1), 0);
    ASSERT_EQ(ds.GetImageCount(pixels), 2u);
    LBitmapBase got;
    ASSERT_EQ(ds.GetImage(pixels, got, 1), 0);
    EXPECT_TRUE(std::equal(c.GetPixels16(), c.GetPixels16() + 48, got.GetPixels16()));
    EXPECT_EQ(ds.DeleteImage(pixels, 5, 1), LDicomDS::DS_ERROR_PARAMETER);
    // An element that is not this dataset's pixel data is no image.
    EXPECT_EQ(ds.GetImage(ds.FindFirstElement(nullptr, TAG_ROWS), got), LDicomDS::DS_ERROR_PARAMETER);
}

TEST_F(DatasetTest, EightBitRequestsKeepTheTopBits) {
    TestImage sample;
    ASSERT_FALSE(WriteTestImage(Path("native.dcm"), sample).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(Path("native.dcm")), 0);
    LBitmapBase bitmap;
    // The last argument asks for 8 bits per pixel from a 12-bit image.
    ASSERT_EQ(ds.GetImage(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap, 0, 8), 0);
    ASSERT_EQ(bitmap.GetBitsPerPixel(), 8);
    const std::vector<uint16_t> expected = TestImagePixels(sample);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(bitmap.GetHandle()[i], expected[i] >> 4) << i;
}

}  // namespace

namespace {

// As DecodeCase but without depths, since the colour test fixes them at 8 bits and three samples.
struct ColorCase {
    const char* name;
    const char* syntax;
    const char* reference;  // as in DecodeCase
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class ColorDecodeTest : public DatasetTest, public ::testing::WithParamInterface<ColorCase> {};

// Colour objects come out as 24-bit RGB, or BGR when asked, and store back as RGB.
TEST_P(ColorDecodeTest, DecodesToRgbInTheRequestedOrder) {
    const ColorCase& c = GetParam();
    TestImage sample;
    sample.nRows = 21;
    sample.nColumns = 34;
    sample.nBitsAllocated = 8;
    sample.nBitsStored = 8;
    sample.nSamplesPerPixel = 3;
    sample.strPhotometric = "RGB";
    const std::string file = MakeFile(sample, c.syntax);
    ASSERT_FALSE(file.empty()) << c.syntax;
    std::vector<uint16_t> expected = TestImagePixels(sample);
    if (c.reference)
        expected = ReferencePixels(c.reference, file, Path("reference.dcm"));
    const size_t n = size_t(sample.nRows) * sample.nColumns * 3;
    ASSERT_GE(expected.size(), n);
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(file), 0);
    DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    LBitmapBase rgb, bgr;
    ASSERT_EQ(ds.GetImage(pixels, rgb, 0, 0, LBitmapBase::ORDER_RGB), 0);
    ASSERT_EQ(ds.GetImage(pixels, bgr, 0, 0, LBitmapBase::ORDER_BGR), 0);
    ASSERT_EQ(rgb.GetBitsPerPixel(), 24);
    EXPECT_EQ(rgb.GetColorOrder(), LBitmapBase::ORDER_RGB);
    EXPECT_EQ(bgr.GetColorOrder(), LBitmapBase::ORDER_BGR);
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(int(rgb.GetHandle()[i]) - int(expected[i])));
        const size_t swapped = i - i % 3 + (2 - i % 3);
        worst = std::max(worst, std::abs(int(bgr.GetHandle()[swapped]) - int(expected[i])));
    }
    EXPECT_EQ(worst, 0);

    ASSERT_EQ(ds.SetImage(pixels, bgr, 0, LDicomDS::PHOTOMETRIC_RGB), 0);
    LBitmapBase back;
    ASSERT_EQ(ds.GetImage(pixels, back, 0, 0, LBitmapBase::ORDER_RGB), 0);
    EXPECT_TRUE(std::equal(back.GetHandle(), back.GetHandle() + n, rgb.GetHandle()));
    std::string pi;
    ds.GetConvertValue(ds.FindFirstElement(nullptr, TAG_PHOTOMETRIC_INTERPRETATION), pi);
    EXPECT_EQ(pi, "RGB");
}

// Only baseline JPEG is lossy here and needs dcmdjpeg's result as reference; the others must
// return the sample's own values.
INSTANTIATE_TEST_SUITE_P(Syntaxes, ColorDecodeTest,
                         ::testing::Values(ColorCase{"Native", "native", nullptr},
                                           ColorCase{"JpegBaseline", "jpeg-baseline", "dcmdjpeg"},
                                           ColorCase{"JpegLossless", "jpeg-lossless", nullptr},
                                           ColorCase{"JpegLs", "jpeg-ls", nullptr},
                                           ColorCase{"Rle", "rle", nullptr},
                                           ColorCase{"J2k", "j2k", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
