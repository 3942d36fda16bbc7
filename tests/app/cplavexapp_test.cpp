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
        EXPECT_FALSE(app.InitInstance([this](const StationSettings& started) {
            ++dialogRuns;
            settings = started;
        }));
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
    StationSettings settings;  // as the dialog was given them
};

TEST_F(StartUpTest, DefaultsWithoutASettingsFileWhichIsNotCreated)
{
    Start("");
    EXPECT_EQ(settings.strWorkDir, work);
    EXPECT_EQ(settings.strIniPath, work + "/ZuderazOzariru.ini");
    EXPECT_EQ(settings.strLogPath, work + "/ZuderazOzariruLog.txt");
    EXPECT_EQ(settings.strLocalAE, "ZUDERAZOZARIRU");
    EXPECT_EQ(settings.nLocalPort, 1205);
    EXPECT_EQ(settings.strModality, "CR");
    EXPECT_EQ(settings.strReceiveDir, work + "/dcm/CR_1205");
    EXPECT_EQ(settings.nWholeSpineType, 0);
    EXPECT_EQ(settings.strCalledAE, "");
    EXPECT_EQ(app.lookups, 1);
    EXPECT_EQ(settings.strLocalIP, "192.0.2.7");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(settings.strIniPath));
    EXPECT_FALSE(std::filesystem::exists(work + "/dcm")) << "the receiving side makes the folder";
}

TEST_F(StartUpTest, ReceiveFolderIsSavePathModalityAndPortAsWritten)
{
    const struct {
        std::string savePath;
        std::string expected;
    } cases[] = {
        {work + "/images", work + "/images/DX_104"},
        {work + "/images/", work + "/images//DX_104"},  // kept: every user takes the text unchanged
        {"\"" + work + "/my images\"", work + "/my images/DX_104"},
        {"relative", "relative/DX_104"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savePath);
        dialogRuns = 0;
        Start("[RECEIVER]\nSavePath=" + c.savePath + "\nModality=DX\nLocalPort=104\nLocalIP=10.0.0.5\n");
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(settings.strReceiveDir, c.expected);
        EXPECT_EQ(settings.strModality, "DX");
        EXPECT_EQ(settings.nLocalPort, 104);
    }
}

TEST_F(StartUpTest, EveryStartUpKeyIsRead)
{
    Start("[receiver]\nlocalae = STITCH1 \nLocalIP=10.0.0.5\nLocalPort=11112\n"
          "[SYSTEM]\nWholeSpineType=1\nMaskType1=a\nMaskType4=\"d\"\nSkinColorType=3\n");
    EXPECT_EQ(settings.strLocalAE, "STITCH1");
    EXPECT_EQ(settings.nLocalPort, 11112);
    EXPECT_EQ(settings.nWholeSpineType, 1);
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
    EXPECT_EQ(settings.strLocalIP, "10.0.0.5");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StartUpTest, UnresolvableHostGivesOneMessageAndTheDialogStillRuns)
{
    app.address = "";
    Start("");
    EXPECT_EQ(boxes, std::vector<std::string>{CPlavexApp::kNoLocalAddress});
    EXPECT_EQ(settings.strLocalIP, "");
}

// Each bad value is named on standard error (and in a box, recorded here) with what was used
// instead; without a valid port the station does not start at all.
TEST_F(StartUpTest, BadSettingsAreNamedWithWhatWasUsedInstead)
{
    WriteBytes(work + "/afile", "x");
    const struct {
        std::string ini;
        std::string box;  // what the one message must contain
        bool starts;
        std::string receiveDir;  // when it starts
    } cases[] = {
        {"[RECEIVER]\nLocalPort=abc\n", "[RECEIVER] LocalPort \"abc\" is not a port number from 1 to 65535", false, ""},
        {"[RECEIVER]\nLocalPort=0\n", "LocalPort \"0\"", false, ""},
        {"[RECEIVER]\nLocalPort=99999\n", "LocalPort \"99999\"", false, ""},
        {"[RECEIVER]\nLocalPort=-1\n", "LocalPort \"-1\"", false, ""},
        {"[RECEIVER]\nLocalPort=104x\n", "LocalPort \"104x\"", false, ""},
        {"[RECEIVER]\nSavePath=" + work + "/afile\n",
         "[RECEIVER] SavePath \"" + work + "/afile\" is not a folder: using \"" + work + "/dcm\" instead", true,
         work + "/dcm/CR_1205"},
        {"[RECEIVER]\nSavePath=" + work + "/afile/below\n", "SavePath \"" + work + "/afile/below\" cannot be made",
         true, work + "/dcm/CR_1205"},
        {"[RECEIVER]\nLocalPort=104\n" + std::string("\0\x01\x02\xff", 4),
         "settings file " + work + "/ZuderazOzariru.ini is not text (byte 0x00 at offset 25): using the defaults", true,
         work + "/dcm/CR_1205"},
        {"[TLS]\nPort=2762x\n", "[TLS] Port \"2762x\" is not a port number from 1 to 65535 (0: no TLS)", false, ""},
        {"[TLS]\nPort=2762\nCertificate=" + work + "/none.pem\nPrivateKey=k\nCACertificates=c\n",
         "[TLS] the certificate " + work + "/none.pem cannot be read", false, ""},
        {"[TLS]\nPort=2762\nCertificate=" + work + "/afile\nPrivateKey=k\nCACertificates=c\n",
         "[TLS] the certificate " + work + "/afile holds no PEM certificate: the station does not start", false, ""},
        {"[TLS]\nPort=2762\n", "[TLS] TLS needs a certificate, its private key and the CA certificates", false, ""},
        {"[TLS]\nPlainListener=0\n", "[TLS] PlainListener is 0 and [TLS] Port is not set", false, ""},
        {"[RECEIVER]\nMaxAssociations=0\n",
         "[RECEIVER] MaxAssociations \"0\" is not a number from 1 to 1000: using 16 instead", true,
         work + "/dcm/CR_1205"},
        {"[RECEIVER]\nAllowedPeers=127.0.0.1, 10.0.0/8\n",
         "[RECEIVER] AllowedPeers entry \"10.0.0/8\" is not an IPv4 address or range: it lets nobody in", true,
         work + "/dcm/CR_1205"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        boxes.clear();
        dialogRuns = 0;
        WriteBytes(work + "/ZuderazOzariru.ini", c.ini);
        EXPECT_FALSE(app.InitInstance([this](const StationSettings& started) {
            ++dialogRuns;
            settings = started;
        }));
        EXPECT_EQ(app.ExitInstance(), c.starts ? 0 : 1);
        app.m_nExitCode = 0;
        EXPECT_EQ(dialogRuns, c.starts ? 1 : 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        if (c.starts) {
            EXPECT_EQ(settings.strReceiveDir, c.receiveDir);
        }
    }
}

TEST_F(StartUpTest, ASettingsFileThatCannotBeReadIsNamed)
{
    std::filesystem::create_directory(work + "/ZuderazOzariru.ini");
    Start("");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "settings file " + work + "/ZuderazOzariru.ini is a folder: using the defaults");
    EXPECT_EQ(settings.nLocalPort, 1205);
}

TEST(PathsTest, RootFolderGivesSingleSeparators)
{
    const StationSettings root = CPlavexApp::DerivePaths("/");
    EXPECT_EQ(root.strWorkDir, "/");
    EXPECT_EQ(root.strIniPath, "/ZuderazOzariru.ini");
    EXPECT_EQ(root.strLogPath, "/ZuderazOzariruLog.txt");
    EXPECT_EQ(CPlavexApp::DerivePaths("/srv/plavex").strIniPath, "/srv/plavex/ZuderazOzariru.ini");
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
