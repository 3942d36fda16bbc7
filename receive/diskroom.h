#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

class StationEvents;

// Whether the disk under the receive folder has room, as the filings find it: an object refused
// "out of resources" while less than kRoomBytes are free there begins an episode of a full disk;
// the next object stored, or kRoomBytes free again (looked at every kCheckMs meanwhile), ends it.
// The start and the end of each episode are told once, in plain words, to the window and on
// standard error. One tally for every peer of the station, on the event loop's thread.
class DiskRoom : public QObject {
public:
    static constexpr std::uint64_t kRoomBytes = 64u << 20;  // an examination of three full-size plates
    static constexpr int kCheckMs = 5000;

    // The one the peers share, made when the first needs it and gone with the last.
    static std::shared_ptr<DiskRoom> Shared();

    DiskRoom();

    // One object's filing into strFolder ended with nStatus; pEvents (may be null) hears of a
    // change.
    void Filed(const std::string& strFolder, uint16_t nStatus, StationEvents* pEvents);

private:
    void Tell(bool bFull);
    void CheckRoom();

    bool m_bFull = false;
    std::string m_strFolder;
    StationEvents* m_pEvents = nullptr;
    QTimer m_timerCheck;
};
