#pragma once

#include <string>

#include "app/accesslists.h"
#include "toolkit/ldicomtls.h"

// Process-wide values, set once at start-up (CPlavexApp::InitInstance) before any other thread
// exists and only read afterwards, so they need no lock.
extern std::string g_strLocalAE;     // [RECEIVER] LocalAE: this station's AE title
extern std::string g_strLocalIP;     // [RECEIVER] LocalIP, else the host's first IPv4 address
extern int g_nLocalPort;             // [RECEIVER] LocalPort: port of every listening endpoint
extern std::string g_strModality;    // [RECEIVER] Modality
extern std::string g_strReceiveDir;  // "<SavePath>/<Modality>_<LocalPort>", the text as it comes
extern int g_nWholeSpineType;        // [SYSTEM] WholeSpineType: 1 receive only, 0 stitching
extern int g_nAutoAlign;             // [SYSTEM] AutoAlign: 1 a set opens aligned when it can be, 0 in bands
extern std::string g_strWorkDir;     // current directory at start-up
extern std::string g_strIniPath;     // <work dir>/ZuderazOzariru.ini
extern std::string g_strLogPath;     // <work dir>/ZuderazOzariruLog.txt
extern std::string g_strCalledAE;    // emptied at start-up; nothing sets it
extern CallingAEAccess g_allowedCallingAE;  // [RECEIVER] AllowedCallingAE; empty: any
extern PeerAccess g_allowedPeers;           // [RECEIVER] AllowedPeers; empty: any
extern int g_nMaxAssociations;              // [RECEIVER] MaxAssociations: open at once, at least 1
extern int g_nIdleTimeout;                  // [RECEIVER] IdleTimeout: seconds of a peer's silence; 0: none
extern int g_nMaxInFlightMB;                // [RECEIVER] MaxInFlightMB: what objects still arriving hold together
extern DicomTlsSettings g_tls;             // [TLS] Certificate, PrivateKey, CACertificates, RequireClientCertificate
extern int g_nTlsPort;                      // [TLS] Port: the TLS listeners' port; 0: none
extern bool g_bPlainListener;               // [TLS] PlainListener: listen on LocalPort as well

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// SavePath: the folder that holds the receive folder, the send queue, the outbox and what is
// kept after a discard (the receive folder's parent).
std::string SaveRoot();

// "<a><separator><b>", nothing collapsed: the station's "%s\%s" joins on this platform.
std::string JoinPath(const std::string& a, const std::string& b);
// Every doubled separator made single, so that a root folder gives "/name", not "//name".
std::string CollapseSeparators(std::string path);
