// The send queue's database, its state table and the day's log, without any network.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "send/csendlog.h"
#include "send/sendqueue.h"
#include "send/sendstate.h"
#include "tests/send/sendapp.h"

namespace {

SendDestination Dest(int n, const std::string& ae)
{
    return {n, ae, "127.0.0.1", 104 + n, "ZUDERAZOZARIRU"};
}

class SendQueueDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendEnsureApp();
        ASSERT_TRUE(m_queue.Open(Path()));
    }
    std::string Path() const { return m_dir.filePath("q/sendqueue.db").toStdString(); }
    QTemporaryDir m_dir;
    SendQueue m_queue;
};

} // namespace

TEST_F(SendQueueDb, EachDestinationHasItsOwnOrderAndAnImageIsDoneOnlyWhenAllHaveIt)
{
    const std::vector<SendDestination> both = {Dest(1, "A"), Dest(2, "B")};
    const int64_t first = m_queue.Enqueue("/one.dcm", "1.1", both);
    const int64_t second = m_queue.Enqueue("/two.dcm", "1.2", both);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(m_queue.CountToSend(0), 4);

    ASSERT_TRUE(m_queue.Record(m_queue.NextFor(1)->nId, JobState::Sent, 0, "Success"));
    EXPECT_EQ(m_queue.NextFor(1)->strFile, "/two.dcm") << "A goes on without waiting for B";
    EXPECT_EQ(m_queue.NextFor(2)->strFile, "/one.dcm");
    EXPECT_FALSE(m_queue.IsBatchDone(first));

    const SendJob b1 = *m_queue.NextFor(2);
    ASSERT_TRUE(m_queue.Record(b1.nId, JobState::FailedWillRetry, 0xA700, "Status 0xA700"));
    EXPECT_EQ(m_queue.NextFor(2)->nId, b1.nId) << "a failed image keeps its place";
    EXPECT_EQ(m_queue.NextFor(2)->nLastStatus, 0xA700);
    ASSERT_TRUE(m_queue.Record(b1.nId, JobState::Sent, 0xB000, "Warning"));
    EXPECT_TRUE(m_queue.IsBatchDone(first));
    EXPECT_FALSE(m_queue.HasUnfinished("/one.dcm"));
    EXPECT_TRUE(m_queue.HasUnfinished("/two.dcm"));

    // Neither a failed nor a cancelled job is offered again.
    const SendJob two = *m_queue.NextFor(1);
    ASSERT_TRUE(m_queue.Record(two.nId, JobState::Failed, -1, "Cannot load the file"));
    ASSERT_TRUE(m_queue.Record(m_queue.NextFor(2)->nId, JobState::Cancelled, -1, "Cancelled"));
    EXPECT_FALSE(m_queue.NextFor(1));
    EXPECT_FALSE(m_queue.NextFor(2));
    EXPECT_EQ(m_queue.Unfinished().size(), 1u) << "the failed job waits for the operator";
}

TEST_F(SendQueueDb, WhatIsCommittedIsSeenByOtherConnectionsAndSurvivesAKill)
{
    const int64_t batch = m_queue.Enqueue("/s.dcm", "1.2.3", {Dest(1, "A")});
    ASSERT_TRUE(m_queue.MarkSending(batch));
    SendQueue other;  // as the send thread, a save and --queue each have their own
    ASSERT_TRUE(other.Open(Path()));
    ASSERT_EQ(other.Unfinished().size(), 1u);
    EXPECT_EQ(other.Unfinished()[0].state, JobState::Sending);
    EXPECT_FALSE(other.NextFor(1)) << "in flight: not offered twice";
    EXPECT_EQ(other.ResumeInterrupted(), 1);
    EXPECT_EQ(m_queue.NextFor(1)->nAttempts, 1);
    EXPECT_EQ(m_queue.NextFor(1)->state, JobState::Pending);
}

TEST_F(SendQueueDb, TheAuditTrailKeepsEveryOutcomeVerbatim)
{
    // Text from outside (file names, status texts) goes in as bound values, never as SQL.
    const std::string file = "/in/O'Brien\"; DROP TABLE jobs; --.dcm";
    const int64_t batch = m_queue.Enqueue(file, "1.2.3", {Dest(1, "A")});
    for (int i = 0; i < 55; ++i)
        ASSERT_TRUE(m_queue.Record(batch, JobState::FailedWillRetry, i, "attempt " + std::to_string(i)));
    const std::vector<SendOutcome> last = m_queue.LastOutcomes(50);
    ASSERT_EQ(last.size(), 50u);
    EXPECT_EQ(last.front().strText, "attempt 5");
    EXPECT_EQ(last.back().strText, "attempt 54");
    EXPECT_EQ(last.back().strFile, file);
    EXPECT_EQ(last.back().strDestination, "A@127.0.0.1:105");
    EXPECT_EQ(last.back().strOutcome, "failed-will-retry");
    EXPECT_EQ(m_queue.Unfinished().size(), 1u);
}

TEST(SendState, TheTableOfEachDestination)
{
    using S = SendState;
    using E = SendEvent;
    struct Row {
        S from;
        E event;
        std::optional<S> to;
    };
    const Row rows[] = {
        {S::Idle, E::Start, S::Connecting},
        {S::Connecting, E::Connected, S::Associating},
        {S::Connecting, E::ConnectFailed, S::RetryWait},
        {S::Connecting, E::Timeout, S::RetryWait},
        {S::Associating, E::Accepted, S::Associated},
        {S::Associating, E::Rejected, S::RetryWait},
        {S::Associated, E::RequestSent, S::Transferring},
        {S::Transferring, E::Answered, S::Associated},
        {S::Transferring, E::ReleaseSent, S::Releasing},
        {S::Transferring, E::Closed, S::RetryWait},
        {S::Associated, E::ReleaseSent, S::Releasing},
        {S::Releasing, E::ReleaseAnswered, S::Idle},
        {S::Releasing, E::Closed, S::Idle},
        {S::Idle, E::Failed, S::RetryWait},
        {S::RetryWait, E::RetryDue, S::Idle},
        {S::Transferring, E::Stop, S::Stopped},
        // Events that mean nothing where they arrive are ignored.
        {S::RetryWait, E::Start, std::nullopt},
        {S::Connecting, E::Start, std::nullopt},
        {S::Idle, E::Answered, std::nullopt},
        {S::Associating, E::Answered, std::nullopt},
        {S::Stopped, E::Start, std::nullopt},
        {S::Stopped, E::RetryDue, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NextSendState(r.from, r.event), r.to)
            << SendStateName(r.from) << " + event " << static_cast<int>(r.event);

    const int delays[][2] = {{1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {7, 60000}, {40, 60000}};
    for (const auto& d : delays)
        EXPECT_EQ(RetryDelayMs(d[0]), d[1]) << d[0] << " failures";
}

TEST(SendLog, OutcomesInOneSecondEachKeepTheirLineAndNameTheArchive)
{
    QTemporaryDir dir;
    const DailySendLog log(dir.path().toStdString());
    const std::time_t now = std::time(nullptr);
    const std::string key = DailySendLog::TimeKey(now);
    ASSERT_TRUE(log.Write(RESULT_SENT, "/a.dcm", now, "ONE@127.0.0.1:104"));
    ASSERT_TRUE(log.Write(RESULT_SENT, "/a.dcm", now, "TWO@127.0.0.1:105"));
    ASSERT_TRUE(log.Write(RESULT_FAILED, "", now));
    ASSERT_TRUE(log.Write(RESULT_CANCELLED, "/b.dcm", now, "ONE@127.0.0.1:104"));
    std::ifstream in(log.LogPath(now));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[Send]\n" + key + "=/a.dcm\n" + key + "_2=/a.dcm\n"
                          "[SendArchive]\n" + key + "=ONE@127.0.0.1:104\n" + key + "_2=TWO@127.0.0.1:105\n"
                          "[SendFail]\n" + key + "=\n"
                          "[SendCancel]\n" + key + "=/b.dcm\n"
                          "[SendCancelArchive]\n" + key + "=ONE@127.0.0.1:104\n")
        << "the Log folder is made on a fresh installation";
}
