// The examination model on its own: order, alignment proposal, stitch and the derived image.
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/testimage.h"
#include "tests/support/phantom.h"
#include "tests/support/processrunner.h"
#include "toolkit/ldicomuid.h"
#include "exam/examset.h"
#include "wsimages.h"

namespace {

// Tests ExamSet without the dialog, on files written to a temporary folder. Load takes the paths
// in whatever order they come, refuses those that do not form one examination, sorts the rest from
// top to bottom and, when its second argument is true, works out an alignment proposal. Stitch and
// Save then build the picture from the current placements. Most checks compare the result with a
// phantom whose true order and pixels are known, or read the saved file back with DCMTK.
class ExamSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }

    static PhantomParams Params(unsigned seed, int plates)
    {
        PhantomParams params;
        params.nPlates = plates;
        params.nSeed = seed;
        // Even seeds draw the ruler and odd ones do not, so a loop over seeds covers both.
        params.bRuler = seed % 2 == 0;
        return params;
    }

    QTemporaryDir m_dir;
};

// Joins multiple values with backslashes, as in "0.15\0.15". A missing tag gives an empty string,
// so comparing with the expected text fails without a separate check of the status.
std::string Text(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    item->findAndGetOFStringArray(tag, value);
    return value.c_str();
}

}  // namespace

TEST_F(ExamSetTest, APhantomCutIntoPlatesLoadsInItsTrueOrderAtTheProposalAndStitchesValuesAsReceived)
{
    // A fixed seed makes a failure repeatable. The generator lives outside the loop, so each round
    // goes on with new numbers and does not start the same sequence again.
    std::mt19937 shuffle(7);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // Seeds 3 and 6 use two plates, the other six use three.
        const int plates = seed % 3 == 0 ? 2 : 3;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(plates) + " plates");
        const PhantomSet set = MakePhantom(Params(seed, plates));
        std::vector<std::string> files = WsWritePlates(m_dir.path().toStdString(), set);
        // WsWritePlates returns the paths from top to bottom; the copy keeps that order before the
        // shuffle destroys it.
        const std::vector<std::string> truth = files;
        std::shuffle(files.begin(), files.end(), shuffle);

        ExamSet exam;
        std::string error;
        ASSERT_TRUE(exam.Load(files, true, &error)) << error;
        ASSERT_TRUE(exam.GetProposal().bConfident) << exam.GetProposal().dConfidence;
        for (int id = 0; id < plates; ++id) {
            EXPECT_EQ(exam.GetImage(id).info.strPath, truth[id]) << "image " << id;
            EXPECT_EQ(exam.GetPlacement(id), exam.GetProposal().placements[id]);
        }
        // Row 0 of the output is the top plate's first row, wherever the plates lie sideways.
        int width = 0, height = 0;
        const std::vector<uint16_t> out = exam.Stitch(&width, &height);
        ASSERT_FALSE(out.empty());
        // The leftmost plate defines column 0 of the output, so this is how far the top plate is
        // indented. With x at 0, -4 and 3 the smallest is -4 and left is 4. For two plates the
        // last index is 1 again, which avoids asking for a third placement.
        const int left = exam.GetPlacement(0).x - std::min({exam.GetPlacement(0).x, exam.GetPlacement(1).x,
                                                            exam.GetPlacement(plates - 1).x});
        // The bound keeps both reads in the first row: with width 110, 100 plate columns and left
        // 5, c runs from 0 to 94.
        for (int c = 0; c + left < std::min(width, set.nColumns); ++c)
            ASSERT_EQ(out[size_t(c + left)], set.plates[0].pixels[size_t(c)]) << "column " << c;
        // The values the output may contain: those of the plates as received, and 0 where no plate
        // covers a pixel.
        const std::set<uint16_t> received = [&] {
            std::set<uint16_t> values{0};  // gaps at the sides
            for (const PhantomPlate& p : set.plates)
                values.insert(p.pixels.begin(), p.pixels.end());
            return values;
        }();
        // Looks at one pixel in 97. A value outside the set would mean that pixels were blended or
        // rescaled at a seam instead of copied.
        for (size_t i = 0; i < out.size(); i += 97)
            ASSERT_TRUE(received.count(out[i])) << "pixel " << i << " was made up";
    }
}

TEST_F(ExamSetTest, PlatesThatDoNotOverlapAreProposedButNotConfident)
{
    PhantomParams params = Params(3, 2);
    params.dMinOverlap = params.dMaxOverlap = -0.1;
    const PhantomSet set = MakePhantom(params);
    std::vector<std::string> files;
    for (int k = 0; k < 2; ++k) {
        PhantomSet one = set;
        one.plates = {set.plates[k]};
        WsImage base;
        base.strInstanceNumber = std::to_string(2 - k);  // the device counts from the bottom
        files.push_back(WsWritePlates(m_dir.path().toStdString(), one, base)[0]);
    }
    ExamSet exam;
    ASSERT_TRUE(exam.Load(files, true, nullptr));
    EXPECT_TRUE(exam.GetProposal().bComputed);
    EXPECT_FALSE(exam.GetProposal().bConfident);
    ASSERT_EQ(exam.GetProposal().seams.size(), 1u);
    EXPECT_FALSE(exam.GetProposal().seams[0].bConfident);
    // Shown where the best guess puts them, for the operator to judge; bands only on demand.
    EXPECT_TRUE(exam.PlaceAtProposal());
    exam.PlaceAsBands();
    EXPECT_EQ(exam.GetPlacement(1).y - exam.GetPlacement(0).y, set.nRows);
}

TEST_F(ExamSetTest, FilesThatDoNotMakeOneStitchableExaminationAreRefusedNamingTheFile)
{
    struct Case {
        const char* what;
        std::function<void(WsImage&)> second;
        const char* reason;
    };
    const Case cases[] = {
        {"another patient", [](WsImage& i) { i.strPatientID = "999"; }, "another patient, study or modality"},
        {"another study", [](WsImage& i) { i.strStudyUID = "1.2.3.4"; }, "another patient, study or modality"},
        {"8 bits", [](WsImage& i) { i.nBitsAllocated = i.nBitsStored = 8; }, "not a 16-bit grey image"},
        {"colour", [](WsImage& i) { i.strPhotometric = "RGB"; }, "not a 16-bit grey image"},
        {"no pixels", [](WsImage& i) { i.bPixelData = false; }, "no image in the file"},
        {"the same image", [](WsImage& i) { i.strSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.7"; },
         "the same image as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WsImage first, second;
        first.strSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.7";
        c.second(second);
        WriteTestImage(Path("a.dcm"), first);
        WriteTestImage(Path("b.dcm"), second);
        ExamSet exam;
        std::string error;
        EXPECT_FALSE(exam.Load({Path("a.dcm"), Path("b.dcm")}, false, &error));
        EXPECT_EQ(exam.GetCount(), 0);
        EXPECT_NE(error.find(Path("b.dcm")), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    ExamSet exam;
    std::string error;
    EXPECT_FALSE(exam.Load({Path("a.dcm"), Path("missing.dcm")}, false, &error));
    EXPECT_NE(error.find("missing.dcm: not a readable DICOM file"), std::string::npos) << error;
    EXPECT_FALSE(exam.Load({Path("a.dcm")}, false, &error));
    EXPECT_NE(error.find("2 or 3 images"), std::string::npos) << error;
    EXPECT_FALSE(exam.Load({Path("a.dcm"), Path("a.dcm")}, true, &error));
    EXPECT_NE(error.find("the same image as"), std::string::npos) << error;
}

TEST_F(ExamSetTest, EverySaveIsANewDerivedInstanceOfOneStitchedSeriesAndTheRestOfTheTemplateStays)
{
    std::vector<std::string> sources;
    for (int i = 0; i < 2; ++i) {
        WsImage image;
        image.strInstanceNumber = std::to_string(i + 1);
        image.strImageType = "ORIGINAL\\PRIMARY\\";
        sources.push_back(WriteTestImage(Path(std::string(1, char('a' + i)) + ".dcm"), image));
    }
    // What a device adds that the station must keep.
    WsSetText(Path("b.dcm"), 0x0028, 0x0030, "0.15\\0.15");    // Pixel Spacing
    WsSetText(Path("b.dcm"), 0x0018, 0x1164, "0.143\\0.143");  // Imager Pixel Spacing
    WsSetText(Path("b.dcm"), 0x0020, 0x0011, "4");             // Series Number
    WsSetText(Path("b.dcm"), 0x0008, 0x103E, "Whole spine");
    ExamSet exam;
    std::string loadError;
    ASSERT_TRUE(exam.Load({Path("b.dcm"), Path("a.dcm")}, false, &loadError)) << loadError;
    std::vector<std::string> saved;
    std::set<std::string> uids;
    for (int save = 0; save < 2; ++save) {
        const std::string uid = ExamSet::NewInstanceUID();
        saved.push_back(Path("out" + std::to_string(save) + ".dcm"));
        std::string error;
        ASSERT_TRUE(exam.Save(saved.back(), uid, &error)) << error;
        uids.insert(uid);
    }
    EXPECT_EQ(uids.size(), 2u);

    std::string series, seriesTime;
    for (size_t index = 0; index < saved.size(); ++index) {
        const std::string& path = saved[index];
        SCOPED_TRACE(path);
        DcmFileFormat f;
        ASSERT_TRUE(f.loadFile(path.c_str()).good());
        DcmDataset* ds = f.getDataset();
        const std::string uid = Text(ds, DCM_SOPInstanceUID);
        EXPECT_TRUE(uids.count(uid));
        EXPECT_TRUE(LDicomUID::IsOwn(uid));
        EXPECT_LE(uid.size(), 64u);
        EXPECT_EQ(Text(f.getMetaInfo(), DCM_MediaStorageSOPInstanceUID), uid);
        EXPECT_EQ(Text(ds, DCM_ImageType), "DERIVED\\PRIMARY\\");
        EXPECT_EQ(Text(ds, DCM_DerivationDescription), "Stitched from 2 images; offsets (x,y) 0,0 0,100");
        EXPECT_EQ(Text(ds, DCM_SeriesNumber), "1004");
        EXPECT_EQ(Text(ds, DCM_SeriesDescription), "Stitched Whole spine");
        EXPECT_EQ(Text(ds, DCM_InstanceNumber), std::to_string(index + 1));  // the next in its series
        EXPECT_EQ(Text(ds, DCM_ContentDate).size(), 8u);
        EXPECT_EQ(Text(ds, DCM_ContentTime).size(), 6u);
        EXPECT_EQ(Text(ds, DCM_PixelSpacing), "0.15\\0.15");
        EXPECT_EQ(Text(ds, DCM_ImagerPixelSpacing), "0.143\\0.143");
        EXPECT_EQ(Text(ds, DCM_Rows), "200");
        const std::string thisSeries = Text(ds, DCM_SeriesInstanceUID);
        EXPECT_NE(thisSeries, "1.2.826.0.1.3680043.2.1143.4242.1");  // not the received series
        const std::string thisSeriesTime = Text(ds, DCM_SeriesDate) + Text(ds, DCM_SeriesTime);
        if (series.empty()) {
            series = thisSeries;
            seriesTime = thisSeriesTime;
        }
        EXPECT_EQ(thisSeries, series);  // a re-save stays in the stitched series
        EXPECT_EQ(thisSeriesTime, seriesTime);  // which began at the first save
        DcmSequenceOfItems* sequence = nullptr;
        ASSERT_TRUE(ds->findAndGetSequence(DCM_SourceImageSequence, sequence).good() && sequence);
        ASSERT_EQ(sequence->card(), 2u);
        for (unsigned long i = 0; i < 2; ++i) {
            EXPECT_EQ(Text(sequence->getItem(i), DCM_ReferencedSOPClassUID), UID_ComputedRadiographyImageStorage);
            EXPECT_EQ(Text(sequence->getItem(i), DCM_ReferencedSOPInstanceUID), sources[i]);  // top to bottom
        }
        // Read back as the receive folder would meet it: the station's own, never a partial.
        EXPECT_TRUE(IsStationImage(ReadExamImageInfo(path)));
    }
    EXPECT_FALSE(IsStationImage(ReadExamImageInfo(Path("a.dcm"))));
}

TEST_F(ExamSetTest, TheValidatorFindsNoErrorOrWarningInTheSavedImageBeyondTheTemplatesOwn)
{
    if (QStandardPaths::findExecutable("dciodvfy").isEmpty())
        GTEST_SKIP() << "dciodvfy not installed";
    auto findings = [](const std::string& path) {
        QString output;
        RunProcess("dciodvfy", {QString::fromStdString(path)}, &output, 60000);
        std::set<std::string> lines;
        std::istringstream in(output.toStdString());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Error", 0) == 0 || line.rfind("Warning", 0) == 0)
                lines.insert(line);
        return lines;
    };
    for (const char* photometric : {"MONOCHROME2", "MONOCHROME1"}) {
        SCOPED_TRACE(photometric);
        const std::string folder = Path(photometric);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        const PhantomSet set = MakePhantom(Params(5, 3));
        WsImage base;
        base.strImageType = "ORIGINAL\\PRIMARY";
        base.strPhotometric = photometric;
        const std::vector<std::string> files = WsWritePlates(folder, set, base);
        ExamSet exam;
        ASSERT_TRUE(exam.Load(files, true, nullptr));
        const std::string saved = folder + "/stitched.dcm";
        ASSERT_TRUE(exam.Save(saved, ExamSet::NewInstanceUID(), nullptr));

        const std::set<std::string> templateFindings = findings(files.back());
        for (const std::string& e : findings(saved))
            EXPECT_TRUE(templateFindings.count(e)) << "new in the saved image: " << e;
    }
}

TEST_F(ExamSetTest, TheSavedImageSaysHowItWasMadeAndItsCanvasIsBlackPaddingInEitherPhotometric)
{
    struct Case {
        const char* photometric;
        uint16_t canvas;                 // black at 12 bits stored
        const char* receivedSeriesDate;  // empty: the template has none
    };
    const Case cases[] = {
        {"MONOCHROME2", 0, "19990101"},
        {"MONOCHROME1", 4095, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photometric);
        // Two plates (12 bits stored, values never 0 or 4095), the lower one 8 columns to the
        // right: canvas beside each of them.
        std::vector<std::string> files;
        for (int i = 0; i < 2; ++i) {
            WsImage image;
            image.strPhotometric = c.photometric;
            image.strInstanceNumber = std::to_string(i + 1);
            image.pixel = [i](int r, int col) { return WsPattern(i + 1, r, col); };
            files.push_back(Path(std::string(c.photometric) + "-" + std::to_string(i) + ".dcm"));
            WriteTestImage(files.back(), image);
        }
        if (*c.receivedSeriesDate) {
            WsSetText(files[1], 0x0008, 0x0021, c.receivedSeriesDate);  // Series Date
            WsSetText(files[1], 0x0008, 0x0031, "101010");             // Series Time
        }
        ExamSet exam;
        std::string error;
        ASSERT_TRUE(exam.Load(files, false, &error)) << error;
        exam.SetPlacement(1, {8, 100});
        const std::string saved = Path(std::string(c.photometric) + "-stitched.dcm");
        ASSERT_TRUE(exam.Save(saved, ExamSet::NewInstanceUID(), &error)) << error;

        DcmFileFormat f;
        ASSERT_TRUE(f.loadFile(saved.c_str()).good());
        DcmDataset* ds = f.getDataset();
        DcmSequenceOfItems* sequence = nullptr;
        DcmItem* item = nullptr;
        ASSERT_TRUE(ds->findAndGetSequence(DCM_DerivationCodeSequence, sequence).good() && sequence);
        EXPECT_EQ(sequence->card(), 1u);
        ASSERT_TRUE(ds->findAndGetSequenceItem(DCM_DerivationCodeSequence, item, 0).good());
        EXPECT_EQ(Text(item, DCM_CodeValue), "113090");
        EXPECT_EQ(Text(item, DCM_CodingSchemeDesignator), "DCM");
        EXPECT_EQ(Text(item, DCM_CodeMeaning), "Image stitching");
        ASSERT_TRUE(ds->findAndGetSequence(DCM_SourceImageSequence, sequence).good() && sequence);
        ASSERT_EQ(sequence->card(), 2u);
        for (unsigned long i = 0; i < 2; ++i) {
            SCOPED_TRACE("source " + std::to_string(i));
            DcmItem* source = sequence->getItem(i);
            EXPECT_EQ(Text(source, DCM_SpatialLocationsPreserved), "NO");
            DcmSequenceOfItems* purposes = nullptr;
            ASSERT_TRUE(source->findAndGetSequence(DCM_PurposeOfReferenceCodeSequence, purposes).good() && purposes);
            ASSERT_EQ(purposes->card(), 1u);
            EXPECT_EQ(Text(purposes->getItem(0), DCM_CodeValue), "121322");
            EXPECT_EQ(Text(purposes->getItem(0), DCM_CodingSchemeDesignator), "DCM");
            EXPECT_EQ(Text(purposes->getItem(0), DCM_CodeMeaning), "Source image for image processing operation");
        }

        // The stitched series' date and time are the save's, as the content's are.
        EXPECT_EQ(Text(ds, DCM_SeriesDate).size(), 8u);
        EXPECT_EQ(Text(ds, DCM_SeriesTime).size(), 6u);
        EXPECT_EQ(Text(ds, DCM_SeriesDate), Text(ds, DCM_ContentDate));
        EXPECT_EQ(Text(ds, DCM_SeriesTime), Text(ds, DCM_ContentTime));

        // Pixel Padding Value: US as Pixel Representation 0 says, the value of every canvas pixel.
        EXPECT_EQ(Text(ds, DCM_PhotometricInterpretation), c.photometric);
        EXPECT_EQ(Text(ds, DCM_BitsStored), "12");
        EXPECT_EQ(Text(ds, DCM_PixelRepresentation), "0");
        DcmElement* padding = nullptr;
        ASSERT_TRUE(ds->findAndGetElement(DCM_PixelPaddingValue, padding).good() && padding);
        EXPECT_EQ(padding->getVR(), EVR_US);
        Uint16 paddingValue = 0;
        ASSERT_TRUE(ds->findAndGetUint16(DCM_PixelPaddingValue, paddingValue).good());
        EXPECT_EQ(paddingValue, c.canvas);
        EXPECT_FALSE(ds->tagExists(DCM_PixelPaddingRangeLimit));

        ASSERT_EQ(Text(ds, DCM_Columns), "88");
        ASSERT_EQ(Text(ds, DCM_Rows), "200");
        const std::vector<uint16_t> pixels = WsReadPixels(saved);
        ASSERT_EQ(pixels.size(), 88u * 200u);
        int width = 0, height = 0;
        EXPECT_EQ(exam.Stitch(&width, &height), pixels);
        size_t canvas = 0;
        for (int r = 0; r < 200; ++r)
            for (int col = 0; col < 88; ++col) {
                const int plate = r < 100 ? 0 : 1;
                const int left = plate == 0 ? 0 : 8;
                const uint16_t value = pixels[size_t(r) * 88 + size_t(col)];
                if (col < left || col >= left + 80) {
                    ASSERT_EQ(value, c.canvas) << "canvas at row " << r << ", column " << col;
                    ++canvas;
                } else {
                    ASSERT_EQ(value, WsPattern(plate + 1, r % 100, col - left)) << "row " << r << ", column " << col;
                }
            }
        EXPECT_EQ(canvas, 2u * 100u * 8u);
    }
}

// Merged points split the overlap of two images at their row, in the arrangement; each point
// is the image's own pixel, so it moves with its image.
TEST_F(ExamSetTest, TwoImagesSplitAtTheMergedPointRowWhereverTheyLie)
{
    for (int i = 0; i < 2; ++i) {
        WsImage image;
        image.nRows = 200;
        image.nColumns = 64;
        image.strInstanceNumber = std::to_string(i + 1);
        const uint16_t value = i == 0 ? 1000 : 3000;
        image.pixel = [value](int, int) { return value; };
        WriteTestImage(Path(i == 0 ? "top.dcm" : "bottom.dcm"), image);
    }
    ExamSet exam;
    ASSERT_TRUE(exam.Load({Path("top.dcm"), Path("bottom.dcm")}, false, nullptr));
    // The lower image moved 40 columns over, so its point is at (10, 20) of its own pixels.
    exam.MoveImage(0, {0, 0});
    exam.MoveImage(1, {40, 100});
    exam.SetReferencePoint(0, ExamPixel{50, 120});
    exam.SetReferencePoint(1, ExamPixel{10, 20});
    int width = 0, height = 0;
    const std::vector<uint16_t> out = exam.Stitch(&width, &height);
    ASSERT_GE(height, 300);
    auto at = [&](int row) { return out[size_t(row) * size_t(width) + 45]; };
    EXPECT_EQ(at(119), 1000);  // the overlap's middle (150) is not where it splits
    EXPECT_EQ(at(120), 3000);
}
