#pragma once

#include <string>

#include "app/accesslists.h"
#include "toolkit/ldicomtls.h"

// The station's settings as start-up reads them (CPlavexApp::DerivePaths, ReadSettings): one value,
// made before any other thread exists and only read afterwards, so it needs no lock. Whoever needs
// it is given it by reference. The keys an association reads again are read through strIniPath.
struct StationSettings {
    std::string strLocalAE;     // [RECEIVER] LocalAE: this station's AE title
    std::string strLocalIP;     // [RECEIVER] LocalIP, else the host's first IPv4 address
    int nLocalPort = 0;         // [RECEIVER] LocalPort: port of every listening endpoint
    std::string strModality;    // [RECEIVER] Modality
    std::string strReceiveDir;  // "<SavePath>/<Modality>_<LocalPort>", the text as it comes
    int nWholeSpineType = 0;    // [SYSTEM] WholeSpineType: 1 receive only, 0 stitching
    int nAutoAlign = 1;         // [SYSTEM] AutoAlign: 1 a set opens aligned when it can be, 0 in bands
    std::string strWorkDir;     // current directory at start-up
    std::string strIniPath;     // <work dir>/ZuderazOzariru.ini
    std::string strLogPath;     // <work dir>/ZuderazOzariruLog.txt
    std::string strCalledAE;    // what a requesting peer calls; nothing sets it
    CallingAEAccess allowedCallingAE;  // [RECEIVER] AllowedCallingAE; empty: any
    PeerAccess allowedPeers;           // [RECEIVER] AllowedPeers; empty: any
    int nMaxAssociations = 16;         // [RECEIVER] MaxAssociations: open at once, at least 1
    int nIdleTimeout = 60;             // [RECEIVER] IdleTimeout: seconds of a peer's silence; 0: none
    int nMaxInFlightMB = 1024;         // [RECEIVER] MaxInFlightMB: what objects still arriving hold together
    DicomTlsSettings tls;              // [TLS] Certificate, PrivateKey, CACertificates, RequireClientCertificate
    int nTlsPort = 0;                  // [TLS] Port: the TLS listeners' port; 0: none
    bool bPlainListener = true;        // [TLS] PlainListener: listen on LocalPort as well

    // SavePath: the folder that holds the receive folder, the send queue, the outbox and what is
    // kept after a discard (the receive folder's parent).
    std::string SaveRoot() const;
};
