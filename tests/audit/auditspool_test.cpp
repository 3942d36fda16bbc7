// The spool keeps messages across a restart of the station, oldest first, and drops the oldest
// when full.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "audit/auditspool.h"

TEST(AuditSpool, KeepsOrderAcrossARestartAndDropsTheOldestWhenFull)
{
    QTemporaryDir dir;
    const std::string folder = (dir.path() + "/audit-spool").toStdString();
    bool written = false;
    {
        AuditSpool spool(folder, 3);
        for (const char* m : {"one", "two", "three"}) EXPECT_EQ(spool.Add(m, written), 0u);
        EXPECT_TRUE(written);
        EXPECT_EQ(spool.Add("four", written), 1u) << "full: the oldest goes";
    }
    // What a write cut short left is no message.
    std::ofstream(folder + "/0000000000000099.syslog.part") << "cut";
    AuditSpool again(folder, 3);
    EXPECT_EQ(again.Count(), 3u);
    for (const char* m : {"two", "three", "four"}) {
        ASSERT_EQ(again.Oldest().value_or(""), m);
        again.RemoveOldest();
    }
    EXPECT_FALSE(again.Oldest());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(again.Add("five", written), 0u);
    EXPECT_EQ(AuditSpool(folder).Oldest().value_or(""), "five") << "numbers go on after a restart";
}
