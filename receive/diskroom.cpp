#include "receive/diskroom.h"

#include "receive/sharedwhileheld.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/format.h"
#include "app/stationevents.h"
#include "toolkit/ul/dimse.h"

namespace {

// Bytes free for this process on the disk that holds folder (or the nearest existing folder
// above it); the most there is when it cannot be told, so that no episode starts on a guess.
std::uint64_t FreeBytes(std::filesystem::path folder)
{
    std::error_code ec;
    while (!folder.empty() && !std::filesystem::exists(folder, ec) && folder.has_relative_path())
        folder = folder.parent_path();
    const std::filesystem::space_info space = std::filesystem::space(folder, ec);
    return ec ? UINT64_MAX : space.available;
}

}  // namespace

std::shared_ptr<DiskRoom> DiskRoom::Shared() { return SharedWhileHeld<DiskRoom>(); }

DiskRoom::DiskRoom()
{
    m_timerCheck.setInterval(kCheckMs);
    connect(&m_timerCheck, &QTimer::timeout, this, &DiskRoom::CheckRoom);
}

void DiskRoom::Filed(const std::string& strFolder, uint16_t nStatus, StationEvents* pEvents)
{
    if (nStatus == ul::STATUS_SUCCESS && m_bFull) {
        Tell(false);
    } else if (nStatus == ul::STATUS_OUT_OF_RESOURCES && !m_bFull && FreeBytes(strFolder) < kRoomBytes) {
        m_strFolder = strFolder;
        m_pEvents = pEvents;
        Tell(true);
    }
}

void DiskRoom::CheckRoom()
{
    if (m_bFull && FreeBytes(m_strFolder) >= kRoomBytes)
        Tell(false);
}

void DiskRoom::Tell(bool bFull)
{
    m_bFull = bFull;
    if (bFull)
        m_timerCheck.start();
    else
        m_timerCheck.stop();
    const std::string text = bFull ? Format("The disk of %s is full: received images cannot be stored", m_strFolder.c_str())
                                   : Format("The disk of %s has room again: received images are stored", m_strFolder.c_str());
    std::fprintf(stderr, "plavex: %s\n", text.c_str());
    if (m_pEvents)
        m_pEvents->OnDiskRoom(bFull, text);
}
