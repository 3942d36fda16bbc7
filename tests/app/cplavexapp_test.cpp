#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "app/cplavexapp.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "tests/app/testfiles.h"

namespace {

// The host lookup replaced by a fixed answer, and counted.
class TestApp : public CPlavexApp {
public:
    std::string GetFirstLocalAddress() override
    {
        ++lookups;
        return address;
    }
    std::string address = "192.0.2.7";
    int lookups = 0;
};

// Starts the application in a fresh current directory holding the given settings file (none when
// empty), with message boxes recorded instead of shown.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDir = std::filesystem::current_path();
        work = std::filesystem::canonical(tmp.path().toStdString()).string();
        std::filesystem::current_path(work);
        previousHook = SetMessageBoxHook([this](const std::string& text) { boxes.push_back(text); });
    }
    void TearDown() override
    {
        SetMessageBoxHook(previousHook);
        std::filesystem::current_path(previousDir);
    }
    void Start(const std::string& ini)
    {
        if (!ini.empty()) WriteBytes(work + "/ZuderazOzariru.ini", ini);
        EXPECT_FALSE(app.InitInstance([this] { ++dialogRuns; }));
        EXPECT_EQ(dialogRuns, 1);
        EXPECT_EQ(app.ExitInstance(), 0);
    }

    QTemporaryDir tmp;
    std::filesystem::path previousDir;
    std::string work;
    MessageBoxHook previousHook;
    std::vector<std::string> boxes;
    TestApp app;
    int dialogRuns = 0;
};

TEST_F(StartUpTest, DefaultsWithoutASettingsFileWhichIsNotCreated)
{
    Start("");
    EXPECT_EQ(g_strWorkDir, work);
    EXPECT_EQ(g_strIniPath, work + "/ZuderazOzariru.ini");
    EXPECT_EQ(g_strLogPath, work + "/ZuderazOzariruLog.txt");
    EXPECT_EQ(g_strLocalAE, "ZUDERAZOZARIRU");
    EXPECT_EQ(g_nLocalPort, 1205);
    EXPECT_EQ(g_strModality, "CR");
    EXPECT_EQ(g_strReceiveDir, work + "/dcm/CR_1205");
    EXPECT_EQ(g_nWholeSpineType, 0);
    EXPECT_EQ(g_strCalledAE, "");
    EXPECT_EQ(app.m_bReceiving, 0);
    EXPECT_EQ(app.lookups, 1);
    EXPECT_EQ(g_strLocalIP, "192.0.2.7");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(g_strIniPath));
    EXPECT_FALSE(std::filesystem::exists(work + "/dcm")) << "the receiving side makes the folder";
}

TEST_F(StartUpTest, ReceiveFolderIsSavePathModalityAndPortAsWritten)
{
    const struct {
        const char* savePath;
        const char* expected;
    } cases[] = {
        {"/data/images", "/data/images/DX_104"},
        {"/data/images/", "/data/images//DX_104"},  // kept: every user takes the text unchanged
        {"\"/data/my images\"", "/data/my images/DX_104"},
        {"relative", "relative/DX_104"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savePath);
        dialogRuns = 0;
        Start(std::string("[RECEIVER]\nSavePath=") + c.savePath + "\nModality=DX\nLocalPort=104\nLocalIP=10.0.0.5\n");
        EXPECT_EQ(g_strReceiveDir, c.expected);
        EXPECT_EQ(g_strModality, "DX");
        EXPECT_EQ(g_nLocalPort, 104);
    }
}

TEST_F(StartUpTest, EveryStartUpKeyIsRead)
{
    Start("[receiver]\nlocalae = STITCH1 \nLocalIP=10.0.0.5\nLocalPort=11112\n"
          "[SYSTEM]\nWholeSpineType=1\nMaskType1=a\nMaskType4=\"d\"\nSkinColorType=3\n");
    EXPECT_EQ(g_strLocalAE, "STITCH1");
    EXPECT_EQ(g_nLocalPort, 11112);
    EXPECT_EQ(g_nWholeSpineType, 1);
    EXPECT_EQ(app.m_strMaskType[0], "a");
    EXPECT_EQ(app.m_strMaskType[1], "");
    EXPECT_EQ(app.m_strMaskType[3], "d");
    EXPECT_EQ(app.m_nSkinColorType, 3);
}

TEST_F(StartUpTest, LocalIPInTheFileMeansNoLookupAndNoMessage)
{
    app.address = "";
    Start("[RECEIVER]\nLocalIP=10.0.0.5\n");
    EXPECT_EQ(app.lookups, 0);
    EXPECT_EQ(g_strLocalIP, "10.0.0.5");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StartUpTest, UnresolvableHostGivesOneMessageAndTheDialogStillRuns)
{
    app.address = "";
    Start("");
    EXPECT_EQ(boxes, std::vector<std::string>{"Can't get local IP address"});
    EXPECT_EQ(g_strLocalIP, "");
}

TEST(PathsTest, RootFolderGivesSingleSeparators)
{
    CPlavexApp::DerivePaths("/");
    EXPECT_EQ(g_strWorkDir, "/");
    EXPECT_EQ(g_strIniPath, "/ZuderazOzariru.ini");
    EXPECT_EQ(g_strLogPath, "/ZuderazOzariruLog.txt");
    CPlavexApp::DerivePaths("/srv/plavex");
    EXPECT_EQ(g_strIniPath, "/srv/plavex/ZuderazOzariru.ini");
}

TEST(PathsTest, HostLookupGivesAnIPv4AddressOrNothing)
{
    CPlavexApp app;
    const std::string address = app.GetFirstLocalAddress();
    if (!address.empty()) {
        EXPECT_EQ(QHostAddress(QString::fromStdString(address)).protocol(), QAbstractSocket::IPv4Protocol);
    }
}

}  // namespace
