// The capture mode's side of the receiving peer: it decides, object by object, whether the capture
// takes a data set as it arrives, and paces the device after every PDU.
#include "receive/cdicomnetclient.h"

#include "app/cprofile.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "receive/arrivingfile.h"
#include "receive/cpdatacapture.h"
#include "app/stationevents.h"
#include "receive/filingqueue.h"

void CDicomNetClient::ReadObjectSettings()
{
    // Once per object, not per PDU, when it has been answered: a change applies to the objects
    // after the next.
    const CProfile profile(m_settings.strIniPath);
    m_nReceiveType = profile.GetInt("CONTROL", "Receive Type", 0);
    m_nDelayTime = profile.GetInt("RECEIVER", "DelayTime", 0);
}

bool CDicomNetClient::BeginDataSet(uint8_t, const ul::Command& command, const std::string& strTransferSyntax)
{
    if (m_nReceiveType != 1)
        return false;
    m_filing.strReceiveDir = GetReceiveDir();
    m_pCapture->BeginObject(command.strClassUID, command.strInstanceUID, strTransferSyntax, m_filing);
    return true;
}

void CDicomNetClient::DataFragment(const uint8_t* pData, size_t nLength, bool bLast)
{
    m_pCapture->OnDataFragment(pData, nLength, bLast);
}

void CDicomNetClient::AbandonDataSet() { m_pCapture->Abandon(); }

bool CDicomNetClient::TakeDataSetSoFar(uint8_t, const ul::Command& command, const std::string& strTransferSyntax,
                                       std::shared_ptr<const std::vector<uint8_t>> pSoFar)
{
    m_pArriving->Drop();  // its bytes go into the work file from the first
    m_filing.strReceiveDir = GetReceiveDir();
    m_pCapture->ContinueObject(command.strClassUID, command.strInstanceUID, strTransferSyntax, m_filing,
                               std::move(pSoFar));
    return true;
}

void CDicomNetClient::WriteOffLoop(std::function<void()> write)
{
    if (++m_nWritesWaiting == kMaxWritesWaiting)
        StopReading();
    const std::weak_ptr<const bool> pAlive = m_pLifetime;
    m_pFiling->Post(
        [write] {
            write();
            return FilingOutcome();
        },
        [this, pAlive](FilingOutcome&) {
            if (!pAlive.expired() && m_nWritesWaiting-- == kMaxWritesWaiting)
                ResumeReading();
        });
}

void CDicomNetClient::OnReceive(int nError, uint8_t, const uint8_t*, uint32_t)
{
    if (nError != 0)
        NotifyOwner("Receive", nError, RECEIVE_NOTIFY_TOP);
    // Sleeping here would freeze the station; the device is paced by its connection alone.
    if (m_nDelayTime > 0)
        PauseReading(m_nDelayTime);
}
