#pragma once

#include "toolkit/ldicomnet.h"

#include <memory>

class DiskRoom;
class FilingQueue;
class StationEvents;
struct StationSettings;

// One listening endpoint: every connection it accepts becomes a receiving peer.
class CDicomNetServer : public LDicomNet {
public:
    // The station's settings must outlive the endpoint and its peers.
    explicit CDicomNetServer(const StationSettings& settings);
    ~CDicomNetServer() override;

    void OnAccept(int nError) override;
    void OnClose(int nError, LDicomNet* pPeer) override;
    void OnShedConnections(int nClosed, bool bEnded) override;

    // The main dialog; set before Listen and copied into every accepted peer.
    StationEvents* m_pOwner = nullptr;

private:
    const StationSettings& m_settings;
    // The filing thread stays while the endpoint listens, not only while a device is connected;
    // so does what the station knows of its disk's room.
    std::shared_ptr<FilingQueue> m_pFiling;
    std::shared_ptr<DiskRoom> m_pDiskRoom;
};
