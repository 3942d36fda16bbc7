// What the queue keeps for custody: the commitment a job waits for, a database of an older
// station, and a damaged database set aside and rebuilt from the outbox. SQLite, no network.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/format.h"
#include "send/commitment.h"
#include "send/queuerecovery.h"
#include "send/sendqueue.h"
#include "tests/send/sendapp.h"
#include "tests/support/stationfolder.h"

namespace fs = std::filesystem;

namespace {

SendDestination Dest(int n, const std::string& ae) { return {n, ae, "127.0.0.1", 104 + n, "ZUDERAZOZARIRU"}; }

// A saved image waiting in the outbox, as a save leaves it.
std::string OutboxImage(const StationFolder& folder, const std::string& uid)
{
    const fs::path dir = fs::path(folder.settings.SaveRoot()) / "outbox" / uid;
    fs::create_directories(dir);
    std::ofstream(dir / "torvane.dcm") << "image";
    return (dir / "torvane.dcm").string();
}

// The tables as the station wrote them before commitment, with one job and its history.
void WriteOlderQueue(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older-station");
        db.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* sql : {
                 "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, batch INTEGER NOT NULL,"
                 " sop_instance_uid TEXT NOT NULL, file TEXT NOT NULL, destination INTEGER NOT NULL,"
                 " ae TEXT NOT NULL, host TEXT NOT NULL, port INTEGER NOT NULL, local_ae TEXT NOT NULL,"
                 " state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
                 " last_status INTEGER NOT NULL DEFAULT -1, last_text TEXT NOT NULL DEFAULT '',"
                 " queued_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
                 "CREATE INDEX jobs_by_destination ON jobs (destination, state, id)",
                 "CREATE TABLE outcomes (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL,"
                 " job INTEGER NOT NULL, destination TEXT NOT NULL, sop_instance_uid TEXT NOT NULL,"
                 " file TEXT NOT NULL, outcome TEXT NOT NULL, status INTEGER NOT NULL, text TEXT NOT NULL)",
                 "INSERT INTO jobs (batch, sop_instance_uid, file, destination, ae, host, port, local_ae, state,"
                 " attempts, queued_at, updated_at) VALUES (1, '1.5', '/old.dcm', 1, 'A', '127.0.0.1', 105,"
                 " 'ZUDERAZOZARIRU', 'failed-will-retry', 2, '2026-12-01 10:00:00', '2026-12-01 10:05:00')",
                 "INSERT INTO outcomes (at, job, destination, sop_instance_uid, file, outcome, status, text)"
                 " VALUES ('2026-12-01 10:05:00', 1, 'A@127.0.0.1:105', '1.5', '/old.dcm', 'failed-will-retry',"
                 " 42754, 'Status 0xA702')"})
            ASSERT_TRUE(q.exec(sql)) << sql;
        db.close();
    }
    QSqlDatabase::removeDatabase("older-station");
}

} // namespace

TEST(SendCustody, AnImageLeavesTheOutboxOnlyOnceEveryArchiveThatCommitsHasCommittedIt)
{
    SendEnsureApp();
    StationFolder folder;
    SendQueue queue;
    ASSERT_TRUE(queue.Open(SendQueuePath(folder.settings)));
    const int64_t first = queue.Enqueue("/one.dcm", "1.1", {Dest(1, "PLAIN"), Dest(2, "COMMITS")});
    const int64_t second = queue.Enqueue("/two.dcm", "1.2", {Dest(2, "COMMITS")});
    const int64_t third = queue.Enqueue("/three.dcm", "1.3", {Dest(2, "COMMITS")});
    ASSERT_TRUE(queue.Record(first, JobState::Sent, 0, "Success"));
    ASSERT_TRUE(queue.RecordCommitting(first + 1, 0, "9.1", 1000));
    ASSERT_TRUE(queue.RecordCommitting(second, 0, "9.2", 1000));
    ASSERT_TRUE(queue.RecordCommitting(third, 0, "9.3", 5000));
    EXPECT_FALSE(queue.IsBatchDone(first)) << "stored is not committed";
    EXPECT_FALSE(queue.NextFor(2)) << "waiting for its report, not sent again";
    EXPECT_EQ(queue.Unfinished().size(), 3u);

    // The report comes on a new association, after a restart: another connection, the same file.
    CommitmentReport report{"9.1", {"1.1"}, {}};
    EXPECT_EQ(ApplyCommitmentReport(folder.settings, report),
              "Storage Commitment report for transaction 9.1: 1 committed, 0 not committed");
    EXPECT_TRUE(queue.IsBatchDone(first));
    EXPECT_EQ(queue.Job(first + 1)->state, JobState::Committed);

    // A failure names its reason and the image goes again.
    report = {"9.2", {}, {{"1.2", 0x0112}}};
    ApplyCommitmentReport(queue, report);
    EXPECT_EQ(queue.NextFor(2)->nId, second);
    EXPECT_EQ(queue.Job(second)->strLastText, "COMMITS did not commit it: 0x0112 no such object instance");
    EXPECT_FALSE(queue.IsBatchDone(second));

    // Nothing waits for an unknown transaction: answered and told, nothing changes.
    report = {"9.9", {"1.3"}, {}};
    EXPECT_NE(ApplyCommitmentReport(queue, report).find("matches nothing waiting"), std::string::npos);
    EXPECT_EQ(queue.Job(third)->state, JobState::Committing);

    // No report by its time: a failed attempt, sent again.
    EXPECT_EQ(ExpireCommitments(queue, 4999, 4000), 0);
    EXPECT_EQ(ExpireCommitments(queue, 5000, 4000), 1);
    EXPECT_EQ(queue.Job(third)->state, JobState::FailedWillRetry);
    EXPECT_EQ(queue.Job(third)->strLastText, "No commitment report from COMMITS within 4000 ms");
    const std::vector<SendOutcome> outcomes = queue.LastOutcomes(3);
    EXPECT_EQ(outcomes[0].strOutcome, "committed");
    EXPECT_EQ(outcomes[1].strOutcome, kNotCommitted);
    EXPECT_EQ(outcomes[2].strOutcome, kNotCommitted);

    // A report taken on the receive thread just after the send thread expired the job and sent it
    // again: it is no longer waiting, and a late "committed" must not free the outbox entry.
    ASSERT_TRUE(queue.MarkSending(third));
    const size_t outcomesBefore = queue.LastOutcomes(99).size();
    EXPECT_EQ(queue.RecordCommitment(third, "9.3", JobState::Committed, 0, "Committed by COMMITS"), 0);
    EXPECT_EQ(queue.Job(third)->state, JobState::Sending);
    EXPECT_EQ(queue.LastOutcomes(99).size(), outcomesBefore) << "nothing recorded for it";
    ASSERT_TRUE(queue.RecordCommitting(third, 0, "9.4", 1000));
    EXPECT_EQ(queue.RecordCommitment(third, "9.3", JobState::Committed, 0, "stale"), 0) << "another transaction";
    EXPECT_EQ(queue.RecordCommitment(third, "9.4", JobState::Committed, 0, "Committed by COMMITS"), 1);

    // A report that cannot be recorded is told as such (the archive is answered with a failure
    // and sends it again); one that matches nothing is recorded as it is.
    bool recorded = false;
    ApplyCommitmentReport(queue, {"9.9", {"1.3"}, {}}, &recorded);
    EXPECT_TRUE(recorded);
    StationFolder broken;
    fs::create_directories(SendQueuePath(broken.settings) + "/inside");
    EXPECT_NE(ApplyCommitmentReport(broken.settings, {"9.1", {"1.1"}, {}}, &recorded).find("cannot be recorded"),
              std::string::npos);
    EXPECT_FALSE(recorded);
}

TEST(SendCustody, AQueueOfTheStationBeforeKeepsItsJobsAndHistory)
{
    SendEnsureApp();
    StationFolder folder;
    const std::string path = SendQueuePath(folder.settings);
    ASSERT_NO_FATAL_FAILURE(WriteOlderQueue(path));

    for (int open = 0; open < 2; ++open) {  // brought up to date once, then found so
        SendQueue queue;
        std::string error;
        ASSERT_TRUE(queue.Open(path, &error)) << error;
        ASSERT_TRUE(queue.Check(&error)) << error;
        const std::optional<SendJob> job = queue.NextFor(1);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->strFile, "/old.dcm");
        EXPECT_EQ(job->nAttempts, 2);
        EXPECT_EQ(queue.LastOutcomes(9).size(), 1u + 2u * open) << "the history before is kept";
        ASSERT_TRUE(queue.RecordCommitting(job->nId, 0, "9.7", 1));
        EXPECT_EQ(queue.AwaitingCommitment("9.7").size(), 1u);
        ASSERT_TRUE(queue.Record(job->nId, JobState::FailedWillRetry, -1, "again"));
    }
    // Two stations' connections opening the same old queue at once: one migrates, the other
    // finds it done (the other here holds the write lock, then migrates while this one waits).
    StationFolder twice;
    const std::string twicePath = SendQueuePath(twice.settings);
    ASSERT_NO_FATAL_FAILURE(WriteOlderQueue(twicePath));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-station");
        db.setDatabaseName(QString::fromStdString(twicePath));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("PRAGMA journal_mode=WAL") && q.exec("BEGIN IMMEDIATE"));
        bool opened = false;
        std::string error;
        std::thread second([&] {
            SendQueue queue;
            opened = queue.Open(twicePath, &error);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the second waits for the lock
        for (const char* sql : {"ALTER TABLE jobs ADD COLUMN commit_uid TEXT NOT NULL DEFAULT ''",
                                "ALTER TABLE jobs ADD COLUMN commit_due INTEGER NOT NULL DEFAULT 0",
                                "PRAGMA user_version = 1", "COMMIT"})
            EXPECT_TRUE(q.exec(sql)) << sql;
        second.join();
        EXPECT_TRUE(opened) << error;
        db.close();
    }
    QSqlDatabase::removeDatabase("other-station");
}

TEST(SendCustody, ADamagedQueueIsNamedSetAsideAndRebuiltFromTheOutbox)
{
    SendEnsureApp();
    struct Damage {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* reason;  // SQLite's words, or ours for what is no file at all
    };
    const Damage damages[] = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(8192, 'x'); }, "file is not a database"},
        {"truncated",
         [](const std::string& p) {
             // A real queue with history, cut in the middle of its pages.
             {
                 SendQueue full;
                 ASSERT_TRUE(full.Open(p));
                 for (int i = 0; i < 300; ++i)
                     full.Enqueue("/f" + std::to_string(i) + ".dcm", std::string(200, '1'), {Dest(1, "A")});
             }
             fs::remove(p + "-wal");
             fs::remove(p + "-shm");
             fs::resize_file(p, fs::file_size(p) / 2);
         },
         "malformed"},
        {"a directory", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "it is not a file"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        StationFolder folder;
        const std::string path = SendQueuePath(folder.settings);
        fs::create_directories(fs::path(path).parent_path());
        const std::string image = OutboxImage(folder, "1.2.3");
        damage.make(path);

        // A reader beside the station names it and moves nothing; the station's next start does.
        std::string notice;
        {
            SendQueue reader;
            EXPECT_FALSE(InspectStationQueue(folder.settings, reader, &notice));
            EXPECT_NE(notice.find(damage.reason), std::string::npos) << notice;
            EXPECT_NE(notice.find("will keep it aside and start a new one at its next start"), std::string::npos)
                << notice;
            EXPECT_TRUE(fs::exists(path));
            EXPECT_FALSE(fs::exists(path + ".damaged-" + TimeStamp(1767520800)));
        }
        SendQueue queue;
        ASSERT_TRUE(OpenStationQueue(folder.settings, queue, &notice, 1767520800));
        const std::string aside = path + ".damaged-" + TimeStamp(1767520800);
        EXPECT_NE(notice.find(damage.reason), std::string::npos) << notice;
        EXPECT_NE(notice.find("kept as " + aside), std::string::npos) << notice;
        EXPECT_NE(notice.find("1 outbox image(s) queued again"), std::string::npos) << notice;
        EXPECT_TRUE(fs::exists(aside)) << "the damaged file is kept for whoever looks into it";
        ASSERT_EQ(queue.Unfinished().size(), 1u);
        EXPECT_EQ(queue.Unfinished()[0].strFile, image);
        EXPECT_EQ(queue.Unfinished()[0].strInstanceUID, "1.2.3");

        // The new queue is sound: the next start finds nothing to say.
        SendQueue next;
        ASSERT_TRUE(OpenStationQueue(folder.settings, next, &notice));
        EXPECT_EQ(notice, "");
        EXPECT_EQ(next.Unfinished().size(), 1u) << "queued once, not again";
    }
}
