// The examination model on its own: order, alignment proposal, stitch and the derived image.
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
#include "workstation/exam/examset.h"
#include "wsimages.h"

namespace {

class ExamSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }

    static PhantomParams Params(unsigned seed, int plates)
    {
        PhantomParams params;
        params.nPlates = plates;
        params.nSeed = seed;
        params.bRuler = seed % 2 == 0;
        return params;
    }

    QTemporaryDir m_dir;
};

std::string Text(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    item->findAndGetOFStringArray(tag, value);
    return value.c_str();
}

}  // namespace

TEST_F(ExamSetTest, APhantomCutIntoPlatesLoadsInItsTrueOrderAtTheProposalAndStitchesValuesAsReceived)
{
    std::mt19937 shuffle(7);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const int plates = seed % 3 == 0 ? 2 : 3;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(plates) + " plates");
        const PhantomSet set = MakePhantom(Params(seed, plates));
        std::vector<std::string> files = WsWritePlates(m_dir.path().toStdString(), set);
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
        const int left = exam.GetPlacement(0).x - std::min({exam.GetPlacement(0).x, exam.GetPlacement(1).x,
                                                            exam.GetPlacement(plates - 1).x});
        for (int c = 0; c + left < std::min(width, set.nColumns); ++c)
            ASSERT_EQ(out[size_t(c + left)], set.plates[0].pixels[size_t(c)]) << "column " << c;
        const std::set<uint16_t> received = [&] {
            std::set<uint16_t> values{0};  // gaps at the sides
            for (const PhantomPlate& p : set.plates)
                values.insert(p.pixels.begin(), p.pixels.end());
            return values;
        }();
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WsImage first, second;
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

    std::string series;
    for (const std::string& path : saved) {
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
        EXPECT_EQ(Text(ds, DCM_InstanceNumber), "1");
        EXPECT_EQ(Text(ds, DCM_ContentDate).size(), 8u);
        EXPECT_EQ(Text(ds, DCM_ContentTime).size(), 6u);
        EXPECT_EQ(Text(ds, DCM_PixelSpacing), "0.15\\0.15");
        EXPECT_EQ(Text(ds, DCM_ImagerPixelSpacing), "0.143\\0.143");
        EXPECT_EQ(Text(ds, DCM_Rows), "200");
        const std::string thisSeries = Text(ds, DCM_SeriesInstanceUID);
        EXPECT_NE(thisSeries, "1.2.826.0.1.3680043.2.1143.4242.1");  // not the received series
        if (series.empty())
            series = thisSeries;
        EXPECT_EQ(thisSeries, series);  // a re-save stays in the stitched series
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

TEST_F(ExamSetTest, TheValidatorFindsNoErrorInTheSavedImageBeyondTheTemplatesOwn)
{
    if (QStandardPaths::findExecutable("dciodvfy").isEmpty())
        GTEST_SKIP() << "dciodvfy not installed";
    const PhantomSet set = MakePhantom(Params(5, 3));
    WsImage base;
    base.strImageType = "ORIGINAL\\PRIMARY";
    const std::vector<std::string> files = WsWritePlates(m_dir.path().toStdString(), set, base);
    ExamSet exam;
    ASSERT_TRUE(exam.Load(files, true, nullptr));
    ASSERT_TRUE(exam.Save(Path("stitched.dcm"), ExamSet::NewInstanceUID(), nullptr));

    auto errors = [](const std::string& path) {
        QString output;
        RunProcess("dciodvfy", {QString::fromStdString(path)}, &output, 60000);
        std::set<std::string> lines;
        std::istringstream in(output.toStdString());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Error", 0) == 0)
                lines.insert(line);
        return lines;
    };
    const std::set<std::string> templateErrors = errors(files.back());
    for (const std::string& e : errors(Path("stitched.dcm")))
        EXPECT_TRUE(templateErrors.count(e)) << "new in the saved image: " << e;
}
