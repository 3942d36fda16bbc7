#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "app/cdir.h"
#include "tests/app/testfiles.h"

namespace {

std::vector<std::string> Names(const CDir& dir)
{
    std::vector<std::string> names;
    for (int i = 0; i < dir.GetFileCount(); ++i) names.push_back(dir.GetFileName(i));
    return names;
}

class DirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path().toStdString();
        for (const char* name : {"b2.dcm", "aab.dcm", "B1.dcm", "a_b.dcm", ".hidden"}) WriteBytes(root + "/" + name, "x");
        std::filesystem::create_directory(root + "/Sub");
    }
    QTemporaryDir tmp;
    std::string root;
};

TEST_F(DirTest, FilesInAscendingNameOrderWithoutCaseFoldersApart)
{
    CDir dir;
    ASSERT_EQ(dir.List(root), 0);
    // Upper-case collation, as NTFS orders a search: '_' sorts after the letters.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{".hidden", "aab.dcm", "a_b.dcm", "B1.dcm", "b2.dcm"}));
    EXPECT_EQ(dir.GetFileName(dir.GetFileCount()), "");
    EXPECT_EQ(dir.GetFileName(-1), "");
}

TEST_F(DirTest, FolderTextIsTrimmedAndATrailingSeparatorChangesNothing)
{
    CDir plain, withSeparator, padded;
    ASSERT_EQ(plain.List(root), 0);
    ASSERT_EQ(withSeparator.List(root + "/"), 0);
    ASSERT_EQ(padded.List("  " + root + " \t"), 0);
    EXPECT_EQ(Names(plain), Names(withSeparator));
    EXPECT_EQ(Names(plain), Names(padded));
}

TEST_F(DirTest, UnlistableFolderGivesMinusOneAndNoNames)
{
    for (const std::string& folder : {std::string(), std::string("   "), root + "/absent", root + "/b2.dcm"}) {
        SCOPED_TRACE(folder);
        CDir dir;
        EXPECT_EQ(dir.List(folder), -1);
        EXPECT_EQ(dir.GetFileCount(), 0);
    }
}

TEST_F(DirTest, EmptyFolderAndRepeatedListing)
{
    CDir empty;
    EXPECT_EQ(empty.List(root + "/Sub"), 0);
    EXPECT_EQ(empty.GetFileCount(), 0);

    // The lists are not emptied by a listing, only by Clear.
    CDir dir;
    dir.List(root);
    dir.List(root);
    EXPECT_EQ(dir.GetFileCount(), 10);
    dir.Clear();
    EXPECT_EQ(dir.GetFileCount(), 0);
}

}  // namespace
