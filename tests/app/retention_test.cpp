// What the station gives up is kept for a while, then removed; never deleted where it lies.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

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
        g_settings.strReceiveDir = JoinPath(JoinPath(m_root, "dcm"), "CR_1205");
        g_settings.strLogPath = JoinPath(m_root, "program.log");
        g_settings.strIniPath = JoinPath(m_root, "ZuderazOzariru.ini");
        fs::create_directories(g_settings.strReceiveDir);
        fs::create_directories(JoinPath(m_root, "dcm/outbox/1.2.3"));
        for (const char* name : {"A.dcm", "B.dcm"})
            WriteBytes(JoinPath(g_settings.strReceiveDir, name), name);
        WriteBytes(JoinPath(m_root, "dcm/outbox/1.2.3/P1.dcm"), "stitched");
    }
    std::string In(const std::string& name) const { return JoinPath(g_settings.strReceiveDir, name); }
    QTemporaryDir m_dir;
    std::string m_root;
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
        Retain({In("A.dcm"), JoinPath(m_root, "dcm/outbox/1.2.3"), In("missing.dcm")}, "sent", 3, &ok, now);
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder, JoinPath(DiscardedRoot(), "20261218-210509-sent"));
    EXPECT_EQ(ReadBytes(JoinPath(folder, "A.dcm")), "A.dcm");
    EXPECT_EQ(ReadBytes(JoinPath(folder, "1.2.3/P1.dcm")), "stitched");
    EXPECT_FALSE(fs::exists(In("A.dcm")));
    EXPECT_TRUE(fs::exists(In("B.dcm"))) << "only what was named";
    EXPECT_NE(ReadBytes(g_settings.strLogPath).find(folder), std::string::npos) << "the program log names the folder";

    // A second discard in the same second keeps its own folder.
    EXPECT_EQ(Retain({In("B.dcm")}, "sent", 3, &ok, now), folder + "-2");
}

TEST_F(Retention, KeepDaysZeroDeletesAtOnce)
{
    bool ok = false;
    EXPECT_EQ(Retain({In("A.dcm"), JoinPath(m_root, "dcm/outbox/1.2.3")}, "cancelled", 0, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs::exists(In("A.dcm")));
    EXPECT_FALSE(fs::exists(JoinPath(m_root, "dcm/outbox/1.2.3")));
    EXPECT_FALSE(fs::exists(DiscardedRoot()));
}

TEST_F(Retention, FoldersOlderThanKeepDaysGoAndNothingElse)
{
    Retain({In("A.dcm")}, "cancelled", 3, nullptr, At(2026, 12, 14, 12, 0, 0));
    Retain({In("B.dcm")}, "startup", 3, nullptr, At(2026, 12, 16, 12, 0, 0));
    fs::create_directories(JoinPath(DiscardedRoot(), "notes of the site"));
    EXPECT_EQ(PurgeRetention(3, At(2026, 12, 18, 12, 0, 0)), 1);
    EXPECT_FALSE(fs::exists(JoinPath(DiscardedRoot(), "20261214-120000-cancelled")));
    EXPECT_TRUE(fs::exists(JoinPath(DiscardedRoot(), "20261216-120000-startup/B.dcm")));
    EXPECT_TRUE(fs::exists(JoinPath(DiscardedRoot(), "notes of the site")));

    WriteBytes(g_settings.strIniPath, "[RECEIVER]\nKeepDays=0\n");
    EXPECT_EQ(RetentionDays(), 0);
    WriteBytes(g_settings.strIniPath, "");
    EXPECT_EQ(RetentionDays(), 3);
}
