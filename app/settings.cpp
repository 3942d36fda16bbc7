#include "app/settings.h"

std::string g_strLocalAE;
std::string g_strLocalIP;
int g_nLocalPort = 0;
std::string g_strModality;
std::string g_strReceiveDir;
int g_nWholeSpineType = 0;
int g_nAutoAlign = 1;
std::string g_strWorkDir;
std::string g_strIniPath;
std::string g_strLogPath;
std::string g_strCalledAE;
CallingAEAccess g_allowedCallingAE;
PeerAccess g_allowedPeers;
int g_nMaxAssociations = 16;
int g_nIdleTimeout = 60;
int g_nMaxInFlightMB = 1024;
DicomTlsSettings g_tls;
int g_nTlsPort = 0;
bool g_bPlainListener = true;

std::string SaveRoot()
{
    const size_t cut = g_strReceiveDir.find_last_of(kPathSeparator);
    return cut == std::string::npos ? g_strWorkDir : g_strReceiveDir.substr(0, cut);
}

std::string JoinPath(const std::string& a, const std::string& b)
{
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out += a;
    out += kPathSeparator;
    out += b;
    return out;
}

std::string CollapseSeparators(std::string path)
{
    const std::string twice(2, kPathSeparator);
    for (std::size_t at = path.find(twice); at != std::string::npos; at = path.find(twice, at))
        path.erase(at, 1);
    return path;
}
