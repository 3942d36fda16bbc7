#include "app/cplavexapp.h"

#include <QHostAddress>
#include <QHostInfo>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

#include "app/cprofile.h"
#include "app/filelimit.h"
#include "app/format.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "toolkit/lbase.h"
#include "toolkit/lfilesync.h"

namespace {

std::string CurrentDirectory()
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.u8string();
}

std::string DefaultSavePath([[maybe_unused]] const StationSettings& settings)
{
#ifdef _WIN32
    return "C:\\dcm";
#else
    return CollapseSeparators(JoinPath(settings.strWorkDir, "dcm"));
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

// A port as an administrator writes it: decimal digits only, 1 to 65535.
bool ParsePort(const std::string& text, int& nPort)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nPort = std::stoi(text);
    return nPort >= 1 && nPort <= 65535;
}

// Why received files could not go below this folder; empty when they can. Nothing is created:
// the receiving side makes the folder with the first image.
std::string FolderProblem(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at(path);
    if (fs::exists(at, ec))
        return fs::is_directory(at, ec) ? std::string() : "is not a folder";
    // A name too long for the file system, say, which no folder can ever have.
    if (ec)
        return "cannot be used (" + ec.message() + ")";
    while (!at.empty() && !fs::exists(at, ec))
        at = at.has_relative_path() ? at.parent_path() : fs::path();
    if (at.empty())
        at = ".";
    if (!fs::is_directory(at, ec))
        return "cannot be made (" + at.u8string() + " is not a folder)";
#ifndef _WIN32
    if (access(at.c_str(), W_OK | X_OK) != 0)
        return "cannot be made (no permission to write in " + at.u8string() + ")";
#endif
    return {};
}

// A whole decimal number from nMin to nMax, else the default, with a word to the administrator.
int ReadBoundedInt(const CProfile& profile, const char* section, const char* key, int nDefault, int nMin, int nMax)
{
    const std::string text = profile.GetString(section, key, "");
    if (text.empty())
        return nDefault;
    const bool digits = text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    const int value = digits ? std::stoi(text) : -1;
    if (digits && value >= nMin && value <= nMax)
        return value;
    ReportProblem(Format("[%s] %s \"%s\" is not a number from %d to %d: using %d instead", section, key, text.c_str(),
                         nMin, nMax, nDefault));
    return nDefault;
}

// False when TLS is asked for but cannot serve, or nothing would listen at all: a station that
// quietly fell back to plain DICOM, or to no listener, would be worse than none.
bool ReadTls(const CProfile& profile, StationSettings& settings)
{
    settings.tls.strCertificate = profile.GetString("TLS", "Certificate", "");
    settings.tls.strPrivateKey = profile.GetString("TLS", "PrivateKey", "");
    settings.tls.strCACertificates = profile.GetString("TLS", "CACertificates", "");
    settings.tls.bRequirePeerCertificate = profile.GetInt("TLS", "RequireClientCertificate", 1) != 0;
    settings.bPlainListener = profile.GetInt("TLS", "PlainListener", 1) != 0;
    const std::string port = profile.GetString("TLS", "Port", "0");
    settings.nTlsPort = 0;
    if (!port.empty() && port != "0" && !ParsePort(port, settings.nTlsPort)) {
        ReportProblem(Format("[TLS] Port \"%s\" is not a port number from 1 to 65535 (0: no TLS): the station does not start",
                             port.c_str()));
        return false;
    }
    if (settings.nTlsPort != 0) {
        if (const std::string problem = settings.tls.Check(); !problem.empty()) {
            ReportProblem(Format("[TLS] %s: the station does not start", problem.c_str()));
            return false;
        }
        if (settings.bPlainListener && settings.nTlsPort == settings.nLocalPort) {
            ReportProblem(Format("[TLS] Port %d is also [RECEIVER] LocalPort: the station does not start", settings.nTlsPort));
            return false;
        }
    } else if (!settings.bPlainListener) {
        ReportProblem("[TLS] PlainListener is 0 and [TLS] Port is not set, so nothing would listen: the station does not start");
        return false;
    }
    return true;
}

void ReadAccessLists(const CProfile& profile, StationSettings& settings)
{
    settings.allowedCallingAE = CallingAEAccess::Parse(profile.GetString("RECEIVER", "AllowedCallingAE", ""));
    std::vector<std::string> bad;
    settings.allowedPeers = PeerAccess::Parse(profile.GetString("RECEIVER", "AllowedPeers", ""), bad);
    for (const std::string& entry : bad)
        ReportProblem(Format("[RECEIVER] AllowedPeers entry \"%s\" is not an IPv4 address or range: it lets nobody in",
                             entry.c_str()));
}

}  // namespace

CPlavexApp::CPlavexApp()
{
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

bool CPlavexApp::InitInstance(const std::function<void(const StationSettings&)>& runMainDialog)
{
    if (!InitSockets()) {
        ShowMessageBox("The station cannot start its network: the sockets could not be initialised.\n"
                       "Restart the computer, then start the station again.");
        return false;
    }
    RaiseOpenFileLimit();
    StationSettings settings = DerivePaths(CurrentDirectory());
    if (!ReadSettings(settings)) {
        m_nExitCode = 1;
        return false;
    }
    if (runMainDialog) runMainDialog(settings);
    return false;
}

int CPlavexApp::ExitInstance()
{
    StopToolkit();
    CleanupSockets();
    return m_nExitCode;
}

StationSettings CPlavexApp::DerivePathsHere() { return DerivePaths(CurrentDirectory()); }

StationSettings CPlavexApp::DerivePaths(const std::string& currentDir)
{
    StationSettings settings;
    settings.strWorkDir = CollapseSeparators(currentDir);
    settings.strLogPath = CollapseSeparators(JoinPath(currentDir, kLogName));
    settings.strIniPath = CollapseSeparators(JoinPath(currentDir, kIniName));
    return settings;
}

bool CPlavexApp::ReadSettings(StationSettings& settings)
{
    const CProfile profile = CProfile(settings.strIniPath).Snapshot();
    for (int i = 0; i < 4; ++i)
        m_strMaskType[i] = profile.GetString("SYSTEM", Format("MaskType%d", i + 1), "");
    m_nSkinColorType = profile.GetInt("SYSTEM", "SkinColorType", 0);
    return ReadSettings(settings, [this] { return GetFirstLocalAddress(); });
}

bool CPlavexApp::ReadSettings(StationSettings& settings, const std::function<std::string()>& firstLocalAddress)
{
    const CProfile profile = CProfile(settings.strIniPath).Snapshot();
    if (const std::string problem = profile.Problem(); !problem.empty())
        ReportProblem(Format("settings file %s %s: using the defaults", settings.strIniPath.c_str(), problem.c_str()));
    settings.strLocalAE = profile.GetString("RECEIVER", "LocalAE", "ZUDERAZOZARIRU");
    settings.strLocalIP = profile.GetString("RECEIVER", "LocalIP", "");
    if (!ReadReceivePaths(settings))
        return false;
    // Off only for benchmarks and throw-away disks: what a device is told is stored, and every
    // step of a save and its queueing, is on disk before the station says so.
    SetFileSync(profile.GetInt("RECEIVER", "Fsync", 1) != 0);

    settings.nWholeSpineType = profile.GetInt("SYSTEM", "WholeSpineType", 0);
    settings.nAutoAlign = profile.GetInt("SYSTEM", "AutoAlign", 1);

    ReadAccessLists(profile, settings);
    settings.nMaxAssociations = ReadBoundedInt(profile, "RECEIVER", "MaxAssociations", 16, 1, 1000);
    settings.nIdleTimeout = ReadBoundedInt(profile, "RECEIVER", "IdleTimeout", 60, 0, 86400);
    settings.nMaxInFlightMB = ReadBoundedInt(profile, "RECEIVER", "MaxInFlightMB", 1024, 16, 1048576);
    if (!ReadTls(profile, settings))
        return false;

    if (settings.strLocalIP.empty()) {
        settings.strLocalIP = firstLocalAddress();
        if (settings.strLocalIP.empty())
            ShowMessageBox(kNoLocalAddress);
    }
    return true;
}

bool CPlavexApp::ReadReceivePaths(StationSettings& settings)
{
    const CProfile profile = CProfile(settings.strIniPath).Snapshot();
    const std::string port = profile.GetString("RECEIVER", "LocalPort", "1205");
    settings.nLocalPort = 1205;
    if (!port.empty() && !ParsePort(port, settings.nLocalPort)) {
        ReportProblem(Format("[RECEIVER] LocalPort \"%s\" is not a port number from 1 to 65535: the station does not start",
                             port.c_str()));
        return false;
    }
    std::string savePath = profile.GetString("RECEIVER", "SavePath", DefaultSavePath(settings));
    if (const std::string problem = FolderProblem(savePath); !problem.empty()) {
        ReportProblem(Format("[RECEIVER] SavePath \"%s\" %s: using \"%s\" instead", savePath.c_str(),
                             problem.c_str(), DefaultSavePath(settings).c_str()));
        savePath = DefaultSavePath(settings);
    }
    settings.strModality = profile.GetString("RECEIVER", "Modality", "CR");
    settings.strReceiveDir = Format("%s%c%s_%d", savePath.c_str(), kPathSeparator, settings.strModality.c_str(), settings.nLocalPort);
    return true;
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
