// What the station gives up is kept for a while, then removed; never deleted where it lies.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/cplavexapp.h"
#include "app/retention.h"
#include "app/settings.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

class Retention : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.path().toStdString();
        m_settings = CPlavexApp::DerivePaths(m_root);
        ASSERT_TRUE(CPlavexApp::ReadReceivePaths(m_settings));  // receives into <root>/dcm/CR_1205
        fs::create_directories(m_settings.strReceiveDir);
        fs::create_directories(JoinPath(m_root, "dcm/outbox/1.2.3"));
        for (const char* name : {"A.dcm", "B.dcm"})
            WriteBytes(JoinPath(m_settings.strReceiveDir, name), name);
        WriteBytes(JoinPath(m_root, "dcm/outbox/1.2.3/P1.dcm"), "stitched");
    }
    std::string In(const std::string& name) const { return JoinPath(m_settings.strReceiveDir, name); }
    QTemporaryDir m_dir;
    std::string m_root;
    StationSettings m_settings;
};

std::time_t At(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

TEST_F(Retention, FilesAndFoldersMoveIntoOneFolderNamedForTheMomentAndTheReason)
{
    const std::time_t now = At(2026, 12, 18, 21, 5, 9);
    bool ok = false;
    const std::string folder =
        Retain(m_settings, {In("A.dcm"), JoinPath(m_root, "dcm/outbox/1.2.3"), In("missing.dcm")}, "sent", 3, &ok, now);
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, JoinPath(DiscardedRoot(m_settings), "20261218-210509-sent"));
    EXPECT_EQ(ReadBytes(JoinPath(folder, "A.dcm")), "A.dcm");
    EXPECT_EQ(ReadBytes(JoinPath(folder, "1.2.3/P1.dcm")), "stitched");
    EXPECT_FALSE(fs::exists(In("A.dcm")));
    EXPECT_TRUE(fs::exists(In("B.dcm"))) << "only what was named";
    EXPECT_NE(ReadBytes(m_settings.strLogPath).find(folder), std::string::npos) << "the program log names the folder";

    // A second discard in the same second keeps its own folder.
    EXPECT_EQ(Retain(m_settings, {In("B.dcm")}, "sent", 3, &ok, now), folder + "-2");
}

TEST_F(Retention, KeepDaysZeroDeletesAtOnce)
{
    bool ok = false;
    EXPECT_EQ(Retain(m_settings, {In("A.dcm"), JoinPath(m_root, "dcm/outbox/1.2.3")}, "cancelled", 0, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs::exists(In("A.dcm")));
    EXPECT_FALSE(fs::exists(JoinPath(m_root, "dcm/outbox/1.2.3")));
    EXPECT_FALSE(fs::exists(DiscardedRoot(m_settings)));
}

TEST_F(Retention, FoldersOlderThanKeepDaysGoAndNothingElse)
{
    Retain(m_settings, {In("A.dcm")}, "cancelled", 3, nullptr, At(2026, 12, 14, 12, 0, 0));
    Retain(m_settings, {In("B.dcm")}, "startup", 3, nullptr, At(2026, 12, 16, 12, 0, 0));
    fs::create_directories(JoinPath(DiscardedRoot(m_settings), "notes of the site"));
    EXPECT_EQ(PurgeRetention(m_settings, 3, At(2026, 12, 18, 12, 0, 0)), 1);
    EXPECT_FALSE(fs::exists(JoinPath(DiscardedRoot(m_settings), "20261214-120000-cancelled")));
    EXPECT_TRUE(fs::exists(JoinPath(DiscardedRoot(m_settings), "20261216-120000-startup/B.dcm")));
    EXPECT_TRUE(fs::exists(JoinPath(DiscardedRoot(m_settings), "notes of the site")));

    WriteBytes(m_settings.strIniPath, "[RECEIVER]\nKeepDays=0\n");
    EXPECT_EQ(RetentionDays(m_settings), 0);
    WriteBytes(m_settings.strIniPath, "");
    EXPECT_EQ(RetentionDays(m_settings), 3);
}
