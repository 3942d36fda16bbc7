// The receive folder seen as examinations.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exam/examimage.h"
#include "exam/examinbox.h"
#include "wsimages.h"

namespace {

// Writes small DICOM files into a temporary folder and checks how ExamInbox sorts them into
// examinations. Scan reads the folder, then SettleAll or SettleFull decides which groups are
// complete; NextReady offers the first of those, and Waiting lists the others with a reason. Take
// holds an examination back from being offered, Return offers it again and Discard forgets it.
// Files added later count only after another Scan, followed by a new settling.
class Inbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_inbox.SetFolder(m_dir.path().toStdString());
    }
    // One received image of patient `patient`, study `study`.
    std::string Receive(const std::string& name, const std::string& patient, const std::string& study = "1.2.3",
                        const std::string& modality = "CR")
    {
        WsImage image;
        image.strPatientID = patient;
        image.strStudyUID = study;
        const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
        WriteTestImage(path, image);
        // WriteTestImage is relied on to write CR, so the tag is overwritten just for another
        // modality.
        if (modality != "CR")
            WsSetText(path, 0x0008, 0x0060, modality);
        return path;
    }
    // The taken examination is discarded and its files go; two more images of patient A arrive.
    void DiscardAndReceiveTwoMore(const std::vector<std::string>& paths, const char* first, const char* second)
    {
        // The files must be removed before the Scan below, or the discarded images would be found
        // again along with the new ones.
        m_inbox.Take(paths);
        m_inbox.Discard(paths);
        for (const std::string& path : paths)
            std::filesystem::remove(path);
        // Both new images have the default study and modality, so they fall into the same group as
        // the discarded set.
        Receive(first, "A");
        Receive(second, "A");
        m_inbox.Scan();
    }
    // Keeps the order of the paths, so comparing names checks the order within an examination too.
    std::vector<std::string> FileNames(const std::vector<std::string>& paths) const
    {
        std::vector<std::string> names;
        for (const std::string& p : paths)
            names.push_back(std::filesystem::path(p).filename().string());
        return names;
    }

    QTemporaryDir m_dir;
    ExamInbox m_inbox;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(Inbox, ImagesGroupByPatientStudyAndModalityAndNeverMix)
{
    // Interleaved as two devices, or one device with two patients, would send them.
    Receive("1.dcm", "ANNA");
    Receive("2.dcm", "BORIS");
    Receive("3.dcm", "ANNA");
    Receive("4.dcm", "BORIS");
    Receive("5.dcm", "ANNA", "1.2.4");  // the same patient, another study
    Receive("6.dcm", "ANNA", "1.2.3", "DX");
    m_inbox.Scan();
    m_inbox.SettleAll();
    // Six images form four groups: 1 and 3, 2 and 4, then 5 alone by its study and 6 alone by its
    // modality. Two of the groups have enough images to be ready.
    EXPECT_EQ(m_inbox.ReadyCount(), 2);
    EXPECT_EQ(FileNames(m_inbox.NextReady()), (Names{"1.dcm", "3.dcm"}));
    // NextReady only looks: it gives the same set on each call until Take removes it, and then
    // BORIS comes up.
    m_inbox.Take(m_inbox.NextReady());
    EXPECT_EQ(FileNames(m_inbox.NextReady()), (Names{"2.dcm", "4.dcm"}));
    const std::vector<ExamWaiting> waiting = m_inbox.Waiting();
    ASSERT_EQ(waiting.size(), 2u);
    for (const ExamWaiting& w : waiting) {
        EXPECT_EQ(w.strPatientID, "ANNA");
        EXPECT_EQ(w.nImages, 1);
        EXPECT_EQ(w.strReason, "only 1 image; a set needs 2 or 3");
    }
}

TEST_F(Inbox, ThreeAtAReleaseAreCompleteTwoWaitForTheDelayMoreThanThreeWaitReported)
{
    Receive("a1.dcm", "A");
    Receive("a2.dcm", "A");
    m_inbox.Scan();
    // True means that a set which could be shown is still held for the delay. A pair is not
    // offered by SettleFull; SettleAll is what releases one.
    EXPECT_TRUE(m_inbox.SettleFull());  // two: a third may come
    EXPECT_TRUE(m_inbox.NextReady().empty());
    Receive("a3.dcm", "A");
    for (const char* name : {"b1.dcm", "b2.dcm", "b3.dcm", "b4.dcm"})
        Receive(name, "B");
    m_inbox.Scan();
    // Patient A now has three and is ready. The four of B can never become a set by waiting, so no
    // delay is called for.
    EXPECT_FALSE(m_inbox.SettleFull());
    EXPECT_EQ(FileNames(m_inbox.NextReady()), (Names{"a1.dcm", "a2.dcm", "a3.dcm"}));
    ASSERT_EQ(m_inbox.Waiting().size(), 1u);
    EXPECT_EQ(m_inbox.Waiting()[0].nImages, 4);
    EXPECT_EQ(m_inbox.Waiting()[0].strReason, "4 images; a set needs 2 or 3");

    // A discarded examination is forgotten; the same patient and study arriving again starts afresh.
    DiscardAndReceiveTwoMore(m_inbox.NextReady(), "a4.dcm", "a5.dcm");
    // Had the group kept its earlier complete state, the new pair would be offered at once. True
    // and an empty NextReady show that it is waiting for a third again.
    EXPECT_TRUE(m_inbox.SettleFull());
    EXPECT_TRUE(m_inbox.NextReady().empty());
}

TEST_F(Inbox, TheStationsOwnImagesAndWhatWasTakenAreNotOffered)
{
    const std::string a = Receive("a.dcm", "A");
    const std::string b = Receive("b.dcm", "A");
    // Given the same patient and study as the two received images, so grouping alone would make it
    // the third of their set. Its image type and derivation description are what must keep it out.
    WsImage own;
    own.strPatientID = "A";
    own.strStudyUID = "1.2.3";
    own.strImageType = "DERIVED\\PRIMARY";
    const std::string ownPath = m_dir.filePath("own.dcm").toStdString();
    WriteTestImage(ownPath, own);
    WsSetText(ownPath, 0x0008, 0x2111, "Stitched from 2 images; offsets (x,y) 0,0 0,100");
    m_inbox.Scan();
    m_inbox.SettleAll();
    EXPECT_EQ(FileNames(m_inbox.NextReady()), (Names{"a.dcm", "b.dcm"}));  // not three
    m_inbox.Take({a, b});
    // The taken files are still in the folder, so this second Scan meets them again and must not
    // offer them.
    m_inbox.Scan();
    EXPECT_TRUE(m_inbox.NextReady().empty());
    EXPECT_TRUE(m_inbox.Waiting().empty());
    m_inbox.Return({a, b});
    // A returned examination is ready at once, with no new Scan or settling.
    EXPECT_EQ(m_inbox.ReadyCount(), 1);

    // The own image, of the same examination, keeps no discarded examination complete.
    DiscardAndReceiveTwoMore({a, b}, "c.dcm", "d.dcm");
    EXPECT_TRUE(m_inbox.SettleFull());
    EXPECT_TRUE(m_inbox.NextReady().empty());
}

TEST_F(Inbox, AValueLongerThanAnyExaminationValueIsReadAsMissing)
{
    struct Row {
        size_t nLength;
        bool bKept;
    };
    // DICOM values have even length, so 1026 is the next possible size after 1024 and the two rows
    // enclose the limit exactly. The last row, 1048576 bytes, shows that size alone does not make
    // the file unreadable.
    for (const Row& row : {Row{64, true}, Row{1024, true}, Row{1026, false}, Row{size_t(1) << 20, false}}) {
        SCOPED_TRACE(row.nLength);
        const std::string path = Receive("long.dcm", "A");
        const std::string name(row.nLength, 'N');
        WsSetText(path, 0x0010, 0x0010, name);
        const ExamImageInfo info = ReadExamImageInfo(path);
        EXPECT_TRUE(info.bReadable);
        EXPECT_EQ(info.strPatientName, row.bKept ? name : std::string());
        // Patient ID comes after the name in the file, so the reader has to step over the long
        // value correctly to find it.
        EXPECT_EQ(info.strPatientID, "A");
    }
}
