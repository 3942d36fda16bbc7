// The dialog's words: the status line for each send outcome, the lamp's tip and the patient line.
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>

#include "workstation/cdialogtemplate.h"
#include "workstation/patientheader.h"
#include "workstation/savedmark.h"
#include "workstation/sendstatusline.h"
#include "wsfixture.h"

namespace {

// Both counts that the cases don't vary are fixed here: two destinations, which gives the "of 2"
// in the expected texts, and one pending image. Among failures, the default status of -1 stands
// for no reply at all and is worded "does not answer"; the cases with a status from the archive
// are worded "refused".
SendReport Report(SendReport::Kind kind, int dest, const char* ae, int pendingAll = 1, int retryMs = 0,
                  int status = -1, const char* text = "")
{
    SendReport r;
    r.kind = kind;
    r.nDest = dest;
    r.nDestCount = 2;
    r.strAE = ae;
    r.strAddress = "127.0.0.1:104";
    r.nPending = 1;
    r.nPendingAll = pendingAll;
    r.nRetryMs = retryMs;
    r.nStatus = status;
    r.strText = text;
    return r;
}

}  // namespace

TEST(SendStatusLine, EachOutcomeInPlainWords)
{
    using K = SendReport::Kind;
    struct Case {
        const char* name;
        SendReport report;
        const char* text;
    } const cases[] = {
        {"sending", Report(K::Sending, 1, "ARCHIVE"), "Saved KIT0001 — sending to ARCHIVE (1 of 2)…"},
        {"sent to one of two", Report(K::Sent, 1, "ARCHIVE", 1), "Sent to ARCHIVE (1 of 2); 1 image still to send"},
        {"sent everywhere", Report(K::Sent, 2, "ARCHIVE2", 0), "Sent to all archives"},
        {"no answer", Report(K::Failed, 2, "ARCHIVE2", 1, 30000, -1, "Connection Failed"),
         "ARCHIVE2 does not answer — retrying in 30 s (1 image waiting)"},
        {"refused", Report(K::Failed, 1, "ARCHIVE", 2, 4000, 0xA700, "Out of resources"),
         "ARCHIVE refused the image (Out of resources) — retrying in 4 s (2 images waiting)"},
        {"never to be sent there", Report(K::Failed, 1, "ARCHIVE", 1, 0, 0x0122, "SOP class not supported"),
         "ARCHIVE refused the image (SOP class not supported) — not retried; see the send window "
         "(SOP class not supported) (1 image waiting)"},
        {"a DICOMweb refusal says itself", Report(K::Failed, 1, "CLOUD", 1, 2000, -1, "CLOUD refused the credentials (401)"),
         "CLOUD refused the credentials (401) — retrying in 2 s (1 image waiting)"},
        {"a DICOMweb request that may not be repeated",
         Report(K::Failed, 1, "CLOUD", 1, 0, -1, "CLOUD refused the request (HTTP 415 Unsupported Media Type)"),
         "CLOUD refused the request (HTTP 415 Unsupported Media Type) — not retried; see the send window (1 image waiting)"},
        {"cancelled", Report(K::Cancelled, 1, "ARCHIVE"), "Sending to ARCHIVE cancelled in the send window"},
        {"waiting at start-up", Report(K::Waiting, 2, "ARCHIVE2"), "1 image waiting for ARCHIVE2"},
        {"committed", Report(K::Committed, 1, "ARCHIVE", 0), "Committed by ARCHIVE (1 of 2)"},
        {"not committed", Report(K::NotCommitted, 1, "ARCHIVE", 1, 1000, 0x0112, "ARCHIVE did not commit it: 0x0112 no such object instance"),
         "ARCHIVE did not commit it: 0x0112 no such object instance — sending it again in 1 s"},
        {"does not commit", Report(K::NotCommitted, 1, "ARCHIVE", 1, 0, 0, "ARCHIVE does not commit"),
         "ARCHIVE does not commit — the image stays in the outbox; see the send window"},
        {"damaged queue", Report(K::QueueNotice, 0, "", 1, 0, -1, "Send queue q was damaged (file is not a database)"),
         "Send queue q was damaged (file is not a database)"},
    };
    for (const Case& c : cases) {
        SendStatusLine line;
        line.Saved("KIT0001");
        line.Report(c.report);
        EXPECT_EQ(line.Text(), c.text) << c.name;
        // From idle too, the lamp's tip carries the line it now shows.
        SendStatusLine fromIdle;
        fromIdle.Report(c.report);
        const std::string tip = fromIdle.LampTip();
        EXPECT_EQ(tip.substr(tip.size() - std::min(tip.size(), fromIdle.Text().size())), fromIdle.Text()) << c.name;
    }
}

TEST(SendStatusLine, WithoutReportsTheLampValuesSpeakAndTheTipSaysWhatTheLampMeans)
{
    SendStatusLine line;
    EXPECT_EQ(line.LampTip(), "Grey: nothing sent yet");
    line.Saved("KIT0001");
    EXPECT_EQ(line.Text(), "Saved KIT0001 — waiting to be sent");
    line.Status(3);
    EXPECT_EQ(line.Text(), "Saved KIT0001 — an archive could not be reached; the station tries again");
    EXPECT_EQ(line.LampTip(), "Orange: an archive could not take an image; the station tries again\n" + line.Text());
    line.Status(4);
    EXPECT_EQ(line.Text(), "Sent to all archives");
    // Once destinations report, their words are kept over the lamp's plain values.
    line.Report(Report(SendReport::Kind::Sending, 1, "ARCHIVE"));
    line.Status(1);
    EXPECT_EQ(line.Text(), "Sending to ARCHIVE (1 of 2)…");
    EXPECT_EQ(line.LampTip(), "Grey: an image is on its way to the archives\n" + line.Text());
}

// The saved set's mark follows its own image only, in the archives' names, to every archive.
TEST(SavedMark, SaysWhereTheLastSaveHasGot)
{
    using K = SendReport::Kind;
    auto of = [](SendReport r, const char* file) {
        r.strFile = file;
        return r;
    };
    const SendReport sending1 = of(Report(K::Sending, 1, "ARCHIVE"), "/out/b.dcm");
    const SendReport sent1 = of(Report(K::Sent, 1, "ARCHIVE"), "/out/b.dcm");
    const SendReport refused2 = of(Report(K::Failed, 2, "ARCHIVE2", 1, 4000, 0xA700, "Out of resources"), "/out/b.dcm");
    const SendReport down2 = Report(K::Failed, 2, "ARCHIVE2", 1, 30000, -1, "Connection Failed");  // no image named
    const SendReport sent2 = of(Report(K::Sent, 2, "ARCHIVE2", 0), "/out/b.dcm");
    const SendReport otherSent2 = of(Report(K::Sent, 2, "ARCHIVE2", 1), "/out/a.dcm");
    const SendReport committed2 = of(Report(K::Committed, 2, "ARCHIVE2", 0), "/out/b.dcm");
    const SendReport notCommitted2 = of(Report(K::NotCommitted, 2, "ARCHIVE2", 1, 4000, 0x0112), "/out/b.dcm");
    const SendReport refusesCommitment2 = of(Report(K::NotCommitted, 2, "ARCHIVE2", 1, 0), "/out/b.dcm");
    struct Case {
        const char* what;
        std::vector<SendReport> reports;
        bool done;
        const char* text;
    } const cases[] = {
        {"nothing said yet", {}, false, "Saved 10:42 — waiting to be sent"},
        {"on its way", {sending1}, false, "Saved 10:42 — sending to ARCHIVE…"},
        {"at one of two", {sending1, sent1}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2)"},
        {"the other refuses", {sent1, refused2}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2); ARCHIVE2 refused it, retrying"},
        {"the other is down", {sent1, down2}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2); ARCHIVE2 does not answer, retrying"},
        {"down said after it got there", {sent1, sent2, down2}, false, "Saved 10:42 — sent to ARCHIVE and ARCHIVE2 (2 of 2)"},
        {"another image's report", {sent1, otherSent2}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2)"},
        {"everywhere", {sent1, sent2}, true, "Saved 10:42 — sent to ARCHIVE and ARCHIVE2"},
        {"everywhere, nothing reported", {}, true, "Saved 10:42 — sent to every archive"},
        {"committed", {sent1, committed2}, false, "Saved 10:42 — sent to ARCHIVE and ARCHIVE2 (2 of 2), committed by ARCHIVE2"},
        {"committed, everywhere", {sent1, committed2}, true, "Saved 10:42 — sent to ARCHIVE and ARCHIVE2, committed by ARCHIVE2"},
        {"down said after it committed", {sent1, committed2, down2}, false, "Saved 10:42 — sent to ARCHIVE and ARCHIVE2 (2 of 2), committed by ARCHIVE2"},
        {"not committed", {sent1, notCommitted2}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2); ARCHIVE2 did not commit it, sending again"},
        {"does not commit", {sent1, refusesCommitment2}, false, "Saved 10:42 — sent to ARCHIVE (1 of 2); ARCHIVE2 does not commit it, kept in the outbox"},
    };
    for (const Case& c : cases) {
        SavedMark mark;
        mark.Saved("/out/a.dcm", "10:40");
        mark.Report(of(Report(K::Sent, 1, "ARCHIVE"), "/out/a.dcm"));  // the save before counts no more
        mark.Saved("/out/b.dcm", "10:42");
        for (const SendReport& r : c.reports)
            mark.Report(r);
        if (c.done)
            mark.Done("/out/b.dcm");
        EXPECT_EQ(mark.Text(), c.text) << c.what;
    }
    SavedMark mark;
    EXPECT_EQ(mark.Text(), "");
    mark.Saved("/out/b.dcm", "10:42");
    EXPECT_EQ(mark.UnchangedText("DOE, JOHN, ID 7"), "Not saved: DOE, JOHN, ID 7 is unchanged since its save at 10:42");
    EXPECT_EQ(mark.ClosedText("DOE, JOHN, ID 7"), "Closed DOE, JOHN, ID 7; its image saved at 10:42 is kept and still sent");
    mark.Done("/out/a.dcm");
    mark.Done("/out/b.dcm");
    EXPECT_EQ(mark.ClosedText("DOE, JOHN, ID 7"), "Closed DOE, JOHN, ID 7; its image saved at 10:42 is at every archive");
}

// A line stays only while it is true: idle says so, the sender's check of an archive is no
// sending, and finished work gives way when another examination is shown, unless work still waits.
TEST(SendStatusLine, AtIdleTheLineSaysSoAndFinishedWorkGivesWayToTheNextExamination)
{
    const std::string idle = "Idle \u2014 nothing to send";
    SendStatusLine line;
    EXPECT_EQ(line.Text(), idle);
    line.Status(1);  // the archive checked at start-up
    EXPECT_EQ(line.Text(), idle);
    EXPECT_EQ(line.LampTip(), "Grey: nothing to send");
    line.Status(2);
    EXPECT_EQ(line.Text(), idle);
    line.Saved("KIT0001");
    line.Status(1, 1);
    EXPECT_EQ(line.Text(), "Saved KIT0001 \u2014 sending…");
    line.NextExamination(1);
    EXPECT_EQ(line.Text(), "Saved KIT0001 \u2014 sending…") << "still true";
    line.Status(4);
    EXPECT_EQ(line.Text(), "Sent to all archives");
    line.NextExamination(0);
    EXPECT_EQ(line.Text(), idle);

    using K = SendReport::Kind;
    struct Case {
        const char* name;
        SendReport report;
        bool givesWay;
    } const cases[] = {
        {"sent everywhere", Report(K::Sent, 2, "ARCHIVE2", 0), true},
        {"cancelled, nothing else waits", Report(K::Cancelled, 1, "ARCHIVE", 0), true},
        {"sent to one of two", Report(K::Sent, 1, "ARCHIVE", 1), false},
        {"an archive that is down", Report(K::Failed, 2, "ARCHIVE2", 0, 30000), false},
    };
    for (const Case& c : cases) {
        SendStatusLine reported;
        reported.Report(c.report);
        const std::string said = reported.Text();
        reported.NextExamination(0);
        EXPECT_EQ(reported.Text(), c.givesWay ? idle : said) << c.name;
    }
}

TEST(PatientHeader, NameIdDateAndCount)
{
    // The name cases cover empty trailing components, which leave no stray spaces, and the part
    // from "=" on, which is dropped. A date of seven digits can't be split into year, month and
    // day, so it is shown as it came.
    struct Case {
        const char* name;
        const char* id;
        const char* date;
        int count;
        const char* text;
    } const cases[] = {
        {"DOE^JOHN^^^", "12345", "20261218", 3, "DOE, JOHN · ID 12345 · study 2026-12-18 · 3 images"},
        {"DOE^JOHN^A^DR^=ideographic", "7", "2026121", 2, "DOE, JOHN A DR · ID 7 · study 2026121 · 2 images"},
        {"", "", "", 1, "No patient name · no patient ID · no study date · 1 image"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatientHeaderText(c.name, c.id, c.date, c.count), c.text) << c.name;
}

using DialogWords = WsFixture;

TEST_F(DialogWords, ThePatientIsNamedAboveTheViewAndTheSendingBesideTheLamp)
{
    // The files must be in the receive folder before the dialog opens, so that it finds all three
    // at its start.
    ReceiveSet(3);
    WsDialog& dlg = OpenDialog();
    auto label = [&](int id) { return qobject_cast<QLabel*>(dlg.GetDlgItem(id))->text().toStdString(); };
    EXPECT_EQ(label(IDC_PATIENT).find("ID 12345 · "), label(IDC_PATIENT).find("ID "));
    EXPECT_NE(label(IDC_PATIENT).find("3 images"), std::string::npos) << label(IDC_PATIENT);

    // The report is handed straight to the dialog, since WsDialog starts no send thread. Its
    // pending total of 1 is also what the closing question below quotes, although this test saves
    // nothing.
    dlg.OnSendReport(Report(SendReport::Kind::Failed, 2, "ARCHIVE2", 1, 30000));
    EXPECT_EQ(label(IDC_SEND_STATUS), "ARCHIVE2 does not answer — retrying in 30 s (1 image waiting)");
    EXPECT_NE(dlg.GetDlgItem(IDC_LAMP)->toolTip().toStdString().find(label(IDC_SEND_STATUS)), std::string::npos);

    // Closing says what still waits, as the sender counts it (a previous run's images included).
    dlg.close();
    // Fatal on a wrong count, because the next check reads element 0.
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0], "Stop receiving images and close the station?\n1 saved image is still waiting "
                              "to be sent; they are sent when the station starts again.");
    EXPECT_TRUE(dlg.isVisible());  // answered No

    // This works on the same dialog only because the refused close left it open.
    dlg.ClearImages(false);
    EXPECT_EQ(label(IDC_PATIENT), "");
}

TEST_F(DialogWords, SentToAllArchivesDoesNotStayOnTheNextPatient)
{
    ReceiveSet(2);
    WsDialog& dlg = OpenDialog();
    auto line = [&] { return qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_SEND_STATUS))->text().toStdString(); };
    EXPECT_EQ(line(), "Idle \u2014 nothing to send");
    dlg.OnSendReport(Report(SendReport::Kind::Sent, 2, "ARCHIVE2", 0));
    EXPECT_EQ(line(), "Sent to all archives");
    m_bAnswer = true;
    dlg.OnOK();  // discarded; the next patient arrives
    ReceiveSet(3);
    dlg.LoadReceivedImages(m_strReceiveDir);
    ASSERT_EQ(dlg.GetView()->GetLayers().size(), 3u);
    EXPECT_EQ(line(), "Idle \u2014 nothing to send");
}
