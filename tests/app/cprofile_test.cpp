#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/cprofile.h"
#include "tests/app/testfiles.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    std::string Path(const char* name = "test.ini") const { return (dir.path() + "/" + name).toStdString(); }
    QTemporaryDir dir;
};

// A new file gets the platform's line breaks.
std::string NativeLines(std::string text)
{
#ifdef _WIN32
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, 1, '\r');
#endif
    return text;
}

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string def;
    std::string expected;
};

TEST_F(ProfileTest, GetStringFollowsTheProfileRulesAndNeverWrites)
{
    const std::string long600(600, 'x');
    const ReadCase cases[] = {
        {"plain", "[RECEIVER]\nLocalAE=STATION\n", "RECEIVER", "LocalAE", "d", "STATION"},
        {"names without case", "[receiver]\nLOCALAE=STATION\n", "Receiver", "localae", "d", "STATION"},
        {"blanks trimmed", "  [ RECEIVER ]  \n \t LocalAE  =  two words \t\n", "RECEIVER", "LocalAE", "d", "two words"},
        {"lookup names trimmed", "[RECEIVER]\nLocalAE=A\n", " RECEIVER ", " LocalAE ", "d", "A"},
        {"CRLF lines", "[RECEIVER]\r\nLocalAE=A\r\nModality=DX\r\n", "RECEIVER", "LocalAE", "d", "A"},
        {"byte-order mark", "\xEF\xBB\xBF[RECEIVER]\nLocalAE=A\n", "RECEIVER", "LocalAE", "d", "A"},
        {"double quotes removed", "[S]\nK=\" quoted \"\n", "S", "K", "d", " quoted "},
        {"single quotes removed", "[S]\nK='x'\n", "S", "K", "d", "x"},
        {"unmatched quotes kept", "[S]\nK=\"x'\n", "S", "K", "d", "\"x'"},
        {"inner quotes kept", "[S]\nK=a \"b\" c\n", "S", "K", "d", "a \"b\" c"},
        {"lone quote kept", "[S]\nK=\"\n", "S", "K", "d", "\""},
        {"value with equals", "[S]\nK=a=b\n", "S", "K", "d", "a=b"},
        {"empty value is not the default", "[S]\nK=\n", "S", "K", "d", ""},
        {"missing key", "[S]\nOther=1\n", "S", "K", "default", "default"},
        {"missing section", "[T]\nK=1\n", "S", "K", "default", "default"},
        {"key of another section", "[S]\nA=1\n[T]\nK=2\n", "S", "K", "default", "default"},
        {"prefix of a section name", "[SS]\nK=1\n", "S", "K", "default", "default"},
        {"comment line", "[S]\n;K=commented\n", "S", "K", "default", "default"},
        {"indented comment", "[S]\n   ; K=commented\nK=real\n", "S", "K", "d", "real"},
        {"line without equals", "[S]\nK\n", "S", "K", "default", "default"},
        {"first duplicate key", "[S]\nK=first\nK=second\n", "S", "K", "d", "first"},
        {"first duplicate section", "[S]\nA=1\n[S]\nK=second\n", "S", "K", "default", "default"},
        {"no final line break", "[S]\nK=last", "S", "K", "d", "last"},
        {"default loses trailing blanks", "", "S", "K", "def  ", "def"},
        {"stored value cut to 511", "[S]\nK=" + long600 + "\n", "S", "K", "d", std::string(511, 'x')},
        {"quoted long value cut after quotes go", "[S]\nK=\"" + long600 + "\"\n", "S", "K", "d",
         std::string(511, 'x')},
        {"default cut to 511", "", "S", "K", long600, std::string(511, 'x')},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(), c.file);
        CProfile profile(Path());
        EXPECT_EQ(profile.GetString(c.section, c.key, c.def), c.expected);
        EXPECT_EQ(ReadBytes(Path()), c.file) << "a read changed the file";
    }
}

// Settings of absurd size: megabytes in one value, one line or one key are cut as any long value
// is, and the keys around them still read, from the file and from a snapshot of it alike.
TEST_F(ProfileTest, ValuesLinesAndKeysOfMegabytesAreCut)
{
    const std::string huge(8u << 20, 'x');
    const struct {
        const char* name;
        std::string entry;
        std::string expected;  // [S] K
    } cases[] = {
        {"long value", "K=" + huge + "y", std::string(511, 'x')},
        {"long quoted value", "K=\"" + huge + "\"", std::string(511, 'x')},
        {"long value, blanks at its end", "K=" + huge + "   ", std::string(511, 'x')},
        {"long line without equals", huge + "\nK=after", "after"},
        {"long key", huge + "=1\nK=after", "after"},
        {"long section name", "K=before\n[" + huge + "]\nK=other", "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(), "[S]\nBefore=1\n" + c.entry + "\nLast=2\n");
        const CProfile profile(Path());
        for (const CProfile& read : {profile, profile.Snapshot()}) {
            EXPECT_EQ(read.GetString("S", "K", "d"), c.expected);
            EXPECT_EQ(read.GetInt("S", "Before", 0), 1);
        }
        EXPECT_EQ(profile.GetString(huge, "K", "d"), "d") << "a name that long never matches";
    }
}

// A snapshot answers from the file as it was when it was taken.
TEST_F(ProfileTest, SnapshotKeepsTheVersionItRead)
{
    WriteBytes(Path(), "[S]\nK=1\n");
    const CProfile snapshot = CProfile(Path()).Snapshot();
    WriteBytes(Path(), "[S]\nK=2\n");
    EXPECT_EQ(snapshot.GetInt("S", "K", 0), 1);
    EXPECT_EQ(CProfile(Path()).GetInt("S", "K", 0), 2);
}

TEST_F(ProfileTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    CProfile profile(Path("absent.ini"));
    EXPECT_EQ(profile.GetString("RECEIVER", "LocalAE", "ZUDERAZOZARIRU"), "ZUDERAZOZARIRU");
    EXPECT_EQ(profile.GetInt("RECEIVER", "LocalPort", 1205), 1205);
    EXPECT_FALSE(std::filesystem::exists(Path("absent.ini")));
    // A folder in the file's place reads as a missing file.
    EXPECT_EQ(CProfile(dir.path().toStdString()).GetString("S", "K", "d"), "d");
}

TEST_F(ProfileTest, GetIntReadsSignAndLeadingDigits)
{
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"104", 104},  {"+7", 7},    {"-1", -1},         {"12abc", 12}, {"abc", 0},   {"1.9", 1},
        {" 42 ", 42},  {"'8'", 8},   {"4294967297", 1},  {"0x10", 0},   {"- 5", 0},   {"007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteBytes(Path(), std::string("[S]\nN=") + c.value + "\n");
        EXPECT_EQ(CProfile(Path()).GetInt("s", "n", 99), c.expected);
    }
    WriteBytes(Path(), "[S]\nN=\nM=\"\"\n");
    EXPECT_EQ(CProfile(Path()).GetInt("S", "N", 99), 99) << "empty value";
    EXPECT_EQ(CProfile(Path()).GetInt("S", "M", 99), 99) << "empty after quotes";
    EXPECT_EQ(CProfile(Path()).GetInt("S", "Absent", -3), -3);
}

TEST_F(ProfileTest, WriterReplacesAppendsAndCreates)
{
    const struct {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"replace in place, case aside", "; keep me\r\n[S]\r\nA = 1\r\nK = old \r\n[T]\r\nK=t\r\n", "s", "k", "new",
         "; keep me\r\n[S]\r\nA = 1\r\nk=new\r\n[T]\r\nK=t\r\n"},
        {"append after the section's last key", "[S]\nA=1\n\n[T]\nB=2\n", "S", "K", "v",
         "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
        {"append into an empty section", "[S]\n[T]\n", "S", "K", "v", "[S]\nK=v\n[T]\n"},
        {"append at an unterminated end", "[S]\nA=1", "S", "K", "v", "[S]\nA=1\nK=v\n"},
        {"new section at the end", "[S]\nA=1\n", "T", "K", "v", "[S]\nA=1\n[T]\nK=v\n"},
        {"new section after an unterminated line", "[S]\nA=1", "T", "K", "v", "[S]\nA=1\n[T]\nK=v\n"},
        {"a line break cannot start a new line", "", "S", "K", "a\r\nb", "[S]\nK=a  b\n"},
        {"value kept as given", "", "S", "K", " 'x' ", "[S]\nK= 'x' \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        if (!c.before.empty()) WriteBytes(Path(), c.before);
        EXPECT_TRUE(CProfile(Path()).WriteString(c.section, c.key, c.value));
        EXPECT_EQ(ReadBytes(Path()), c.before.empty() ? NativeLines(c.after) : c.after);
    }
}

TEST_F(ProfileTest, WrittenValuesReadBack)
{
    CProfile profile(Path("log.ini"));
    ASSERT_TRUE(profile.WriteString("2026-12-18", "Count", "1"));
    ASSERT_TRUE(profile.WriteString("2026-12-18", "Count", "2"));
    ASSERT_TRUE(profile.WriteString("Other", "Count", "9"));
    EXPECT_EQ(profile.GetInt("2026-12-18", "COUNT", 0), 2);
    EXPECT_EQ(profile.GetString("other", "count", ""), "9");
    EXPECT_FALSE(std::filesystem::exists(Path("log.ini.tmp")));
}

// A file read once and then left alone is kept in memory; whichever way it changes next, in
// place at the same size within the same second included, the next read sees the new value.
TEST_F(ProfileTest, EveryChangeIsSeenByTheNextRead)
{
    struct Change {
        const char* name;
        void (*apply)(const std::string& path);
        const char* section;  // where the changed value is read
    };
    const Change changes[] = {
        {"rewritten in place, same size", [](const std::string& p) { WriteBytes(p, "[S]\nK=2\n"); }, "S"},
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "[T]\nK=2\n"; }, "T"},
        {"replaced by rename", [](const std::string& p) { ASSERT_TRUE(CProfile(p).WriteString("S", "K", "2")); }, "S"},
    };
    for (const Change& c : changes) {
        const std::string path = Path(c.name);
        WriteBytes(path, "[S]\nK=1\n");
        EXPECT_EQ(CProfile(path).GetInt("S", "K", 0), 1) << c.name;
        // At once: a change in the same second as the read.
        WriteBytes(path, "[S]\nK=3\n");
        EXPECT_EQ(CProfile(path).GetInt("S", "K", 0), 3) << c.name;
        WriteBytes(path, "[S]\nK=1\n");
    }
    // Old enough to be trusted to its stamp, then read once so that it is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (const Change& c : changes) {
        const std::string path = Path(c.name);
        ASSERT_EQ(CProfile(path).GetInt("S", "K", 0), 1) << c.name;
        ASSERT_EQ(CProfile(path).GetInt("S", "K", 0), 1) << c.name;
        c.apply(path);
        EXPECT_EQ(CProfile(path).GetInt(c.section, "K", 0), 2) << c.name;
    }
}

TEST_F(ProfileTest, FailedWriteReturnsFalse)
{
    EXPECT_FALSE(CProfile(Path("no/such/folder/x.ini")).WriteString("S", "K", "v"));
    EXPECT_FALSE(CProfile(Path()).WriteString("", "K", "v"));
}

}  // namespace
