// Examinations arriving at a running station from real peers: storescu sending two patients in
// one association or in overlapping ones, and a set saved twice into Orthanc.
#include <QDir>
#include <QRegularExpression>
#include <filesystem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <fstream>

#include "app/settings.h"
#include "rcvsupport.h"
#include "sendpeers.h"
#include "tests/support/phantom.h"
#include "workstation/cplavexdlg.h"
#include "wsfixture.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"

namespace {

class ExamArrival : public WsFixture {
protected:
    void SetUp() override
    {
        WsFixture::SetUp();
        m_storescu = QStandardPaths::findExecutable("storescu");
    }
    void TearDown() override
    {
        m_pStation.reset();
        WsFixture::TearDown();
    }
    // The real station: listening, its send thread and all, sending to `archivePort` when set.
    CPlavexDlg& Start(int archivePort = 0)
    {
        std::ofstream ini(m_settings.strIniPath);
        if (archivePort > 0)
            ini << "[DSEND]\nCnt=1\n[DSEND_1]\nServerAE=ORTHANC\nServerIP=127.0.0.1\nServerPort=" << archivePort
                << "\nLocalAE=ZUDERAZOZARIRU\n";
        m_pStation = std::make_unique<CPlavexDlg>(m_settings);
        m_pStation->OnInitDialog();
        return *m_pStation;
    }
    // n images of one patient, written outside the receive folder for storescu to send.
    QStringList Exam(const std::string& patient, int n)
    {
        QStringList files;
        for (int i = 0; i < n; ++i) {
            WsImage image;
            image.strPatientID = patient;
            image.strStudyUID = "1.2.826.0.1.3680043.2.1143." + std::to_string(patient.size()) + "." +
                                std::to_string(static_cast<unsigned char>(patient[0]));
            image.pixel = [i](int r, int c) { return WsPattern(i, r, c); };
            const std::string path = JoinPath(m_settings.strWorkDir, patient + std::to_string(i) + ".dcm");
            WriteTestImage(path, image);
            files << QString::fromStdString(path);
        }
        return files;
    }
    QStringList Storescu(const QStringList& files) const
    {
        return QStringList{"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(m_settings.nLocalPort)} + files;
    }
    // Every layer shown is of this patient.
    static bool AllOf(CPlavexDlg& dlg, const std::string& patient)
    {
        if (!dlg.GetExam())
            return false;
        for (int id = 0; id < dlg.GetExam()->GetCount(); ++id)
            if (dlg.GetExam()->GetImage(id).info.strPatientID != patient)
                return false;
        return true;
    }

    QString m_storescu;
    std::unique_ptr<CPlavexDlg> m_pStation;
};

}  // namespace

TEST_F(ExamArrival, AFullSpineSetFromStorescuOpensAlignedInOrderAndSavesAsTheValidatorAccepts)
{
    if (m_storescu.isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";
    m_settings.nAutoAlign = 1;
    CPlavexDlg& dlg = Start();
    PhantomParams params;
    params.nSeed = 11;
    params.bRuler = true;
    WsImage base;
    base.strImageType = "ORIGINAL\\PRIMARY";
    const std::vector<std::string> plates = WsWritePlates(m_settings.strWorkDir, MakePhantom(params), base);
    // Sent bottom first: neither the arrival nor the names (UUID-derived UIDs) give the order.
    ProcessRunner scu(m_storescu, Storescu({QString::fromStdString(plates[2]), QString::fromStdString(plates[0]),
                                      QString::fromStdString(plates[1])}));
    ASSERT_EQ(scu.Wait(30000), 0) << scu.Output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExam() != nullptr; }, 10000));
    ASSERT_TRUE(dlg.GetExam()->GetProposal().bConfident);
    for (int id = 0; id < 3; ++id) {
        // Received files are named by their SOP Instance UID, as the plates were.
        EXPECT_EQ(dlg.GetExam()->GetImage(id).info.strFileName, std::filesystem::path(plates[id]).filename().string());
        const QRect shown = dlg.GetView()->LayerRect(id);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ((ExamPlacement{shown.x(), shown.y()}), dlg.GetExam()->GetProposal().placements[id]);
    }
    EXPECT_EQ(dlg.GetExamStatusText(), "");

    dlg.OnSave();  // untouched
    if (QStandardPaths::findExecutable("dciodvfy").isEmpty())
        return;
    auto errors = [](const std::string& path) {
        QString output;
        RunProcess("dciodvfy", {QString::fromStdString(path)}, &output);
        QStringList lines = output.split('\n').filter(QRegularExpression("^Error"));
        lines.sort();
        return lines;
    };
    const QStringList received = errors(plates[2]);  // the bottom image, as sent
    for (const QString& e : errors(dlg.GetSavedPath()))
        EXPECT_TRUE(received.contains(e)) << "new in the saved image: " << e.toStdString();
}

TEST_F(ExamArrival, TwoPatientsInterleavedInOneAssociationAreShownOneAfterTheOther)
{
    if (m_storescu.isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";
    CPlavexDlg& dlg = Start();
    const QStringList anna = Exam("ANNA", 2), boris = Exam("BORIS", 2);
    ProcessRunner scu(m_storescu, Storescu({anna[0], boris[0], anna[1], boris[1]}));
    ASSERT_EQ(scu.Wait(30000), 0) << scu.Output().toStdString();
    // Two images each: shown after the delay, the first to arrive first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExam() != nullptr; }, CPlavexDlg::kLoadDelayMs + 10000));
    EXPECT_EQ(dlg.GetExam()->GetCount(), 2);
    EXPECT_TRUE(AllOf(dlg, "ANNA"));
    EXPECT_EQ(dlg.GetExamStatusText(), "Waits to be shown: TEST, PATIENT, ID BORIS, 2 images");
    m_bAnswer = true;  // Cancel, and Yes to discarding it
    dlg.OnOK();
    ASSERT_NE(dlg.GetExam(), nullptr);
    EXPECT_EQ(dlg.GetExam()->GetCount(), 2);
    EXPECT_TRUE(AllOf(dlg, "BORIS"));
}

TEST_F(ExamArrival, OverlappingAssociationsOfTwoPatientsNeverMix)
{
    if (m_storescu.isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";
    CPlavexDlg& dlg = Start();
    ProcessRunner first(m_storescu, Storescu(Exam("CARL", 3)));
    ProcessRunner second(m_storescu, Storescu(Exam("DORA", 3)));
    ASSERT_EQ(first.Wait(30000), 0) << first.Output().toStdString();
    ASSERT_EQ(second.Wait(30000), 0) << second.Output().toStdString();
    // Whichever was complete first is shown; the other is named as it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExamStatusText().rfind("Waits to be shown: ", 0) == 0; }, 10000))
        << dlg.GetExamStatusText();
    ASSERT_NE(dlg.GetExam(), nullptr);
    EXPECT_EQ(dlg.GetExam()->GetCount(), 3);
    const std::string shown = dlg.GetExam()->GetPatientID();
    EXPECT_TRUE(AllOf(dlg, shown));
    m_bAnswer = true;
    dlg.OnOK();
    ASSERT_NE(dlg.GetExam(), nullptr);
    EXPECT_EQ(dlg.GetExam()->GetCount(), 3);
    EXPECT_TRUE(AllOf(dlg, shown == "CARL" ? "DORA" : "CARL"));
}

TEST_F(ExamArrival, TwoSavesOfOneSetReachOrthancAsTwoInstancesOfOneSeries)
{
    if (QStandardPaths::findExecutable("Orthanc").isEmpty())
        GTEST_SKIP() << "Orthanc not installed";
    const int dicom = FreePort(), http = FreePort();
    auto orthanc = StartOrthanc(QString::fromStdString(m_folder.Path("orthanc")), dicom, http);
    ASSERT_TRUE(orthanc->IsReady());
    ReceiveSet(2);
    CPlavexDlg& dlg = Start(dicom);
    ASSERT_NE(dlg.GetExam(), nullptr);
    QTest::qWait(1000);  // the sender greets its archive first
    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    dlg.OnSave();
    const std::string firstUid = dlg.GetStitchedInstanceUID();
    dlg.GetView()->SelectLayer(1);
    dlg.GetView()->MoveSelectedLayer(0, -20);  // a correction
    dlg.OnSave();
    auto instances = [&] { return QJsonDocument::fromJson(OrthancGet(http, "/instances")).array(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return instances().size() == 2; }, 60000)) << instances().size();
    EXPECT_EQ(QJsonDocument::fromJson(OrthancGet(http, "/series")).array().size(), 1);
    EXPECT_NE(firstUid, dlg.GetStitchedInstanceUID());
    // Once both have gone everywhere, the set is done and its files go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReceivedFiles().empty(); }, 30000));
}
