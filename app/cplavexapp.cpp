#include "app/cplavexapp.h"

#include <QHostAddress>
#include <QHostInfo>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#endif

#include "app/cprofile.h"
#include "app/format.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "toolkit/lbase.h"

namespace {

std::string CurrentDirectory()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.u8string();
}

std::string DefaultSavePath()
{
#ifdef _WIN32
    return "C:\\dcm";
#else
    return CollapseSeparators(JoinPath(g_strWorkDir, "dcm"));
#endif
}

// Windows needs its socket library started before any network call; elsewhere there is nothing
// to start.
bool InitSockets()
{
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;
#endif
}

void CleanupSockets()
{
#ifdef _WIN32
    WSACleanup();
#endif
}

}  // namespace

CPlavexApp::CPlavexApp()
{
    // The process-wide values start empty by static initialisation; clearing them here would wipe
    // whatever was set before the first use of theApp().
    StartToolkit();
}

void CPlavexApp::StartToolkit()
{
    // Results are not checked: a toolkit that fails to start shows in the first operation.
    for (unsigned flag : {0x1u, 0x2u, 0x4u, 0x8u, 0x200u}) LBase::LoadLibraries(flag);
    LBase::SetErrorListDepth(100);
}

void CPlavexApp::StopToolkit()
{
    for (unsigned flag : {0x200u, 0x1u, 0x2u, 0x4u, 0x8u}) LBase::UnloadLibraries(flag);
}

bool CPlavexApp::InitInstance(const std::function<void()>& runMainDialog)
{
    if (!InitSockets()) {
        ShowMessageBox("Fail to init Windows socket");
        return false;
    }
    DerivePaths(CurrentDirectory());
    ReadSettings();
    if (runMainDialog) runMainDialog();
    return false;
}

int CPlavexApp::ExitInstance()
{
    StopToolkit();
    CleanupSockets();
    return 0;
}

void CPlavexApp::DerivePaths(const std::string& currentDir)
{
    g_strWorkDir = CollapseSeparators(currentDir);
    g_strLogPath = CollapseSeparators(JoinPath(currentDir, kLogName));
    g_strIniPath = CollapseSeparators(JoinPath(currentDir, kIniName));
}

void CPlavexApp::ReadSettings()
{
    CProfile profile(g_strIniPath);
    g_strLocalAE = profile.GetString("RECEIVER", "LocalAE", "ZUDERAZOZARIRU");
    g_strLocalIP = profile.GetString("RECEIVER", "LocalIP", "");
    g_nLocalPort = profile.GetInt("RECEIVER", "LocalPort", 1205);
    const std::string savePath = profile.GetString("RECEIVER", "SavePath", DefaultSavePath());
    g_strModality = profile.GetString("RECEIVER", "Modality", "CR");
    g_strReceiveDir = Format("%s%c%s_%d", savePath.c_str(), kPathSeparator, g_strModality.c_str(), g_nLocalPort);

    g_nWholeSpineType = profile.GetInt("SYSTEM", "WholeSpineType", 0);
    g_nAutoAlign = profile.GetInt("SYSTEM", "AutoAlign", 1);
    for (int i = 0; i < 4; ++i)
        m_strMaskType[i] = profile.GetString("SYSTEM", Format("MaskType%d", i + 1), "");
    m_nSkinColorType = profile.GetInt("SYSTEM", "SkinColorType", 0);

    if (g_strLocalIP.empty()) {
        g_strLocalIP = GetFirstLocalAddress();
        if (g_strLocalIP.empty()) ShowMessageBox("Can't get local IP address");
    }
}

std::string CPlavexApp::GetFirstLocalAddress()
{
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty()) return {};
    const QHostInfo info = QHostInfo::fromName(name);
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) return Format("%s", address.toString().toStdString().c_str());
    return {};
}

CPlavexApp& theApp()
{
    static CPlavexApp app;
    return app;
}
