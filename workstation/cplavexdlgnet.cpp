// The main dialog's ends of the receiving and sending sides, and of other programs.
#include "workstation/cplavexdlg.h"

#include <QMetaObject>
#include <cstdio>

#include "app/messagebox.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "receive/incoming.h"
#include "send/cdsendthread.h"
#include "toolkit/ldicomds.h"
#include "workstation/cstationmessageserver.h"

CPlavexDlg::~CPlavexDlg()
{
    OnDestroy();
    // The program ends with the dialog: the send thread, already asked to stop, gets a bounded
    // wait so that nothing outlives the window it reports to.
    if (m_bSenderStarted)
        CDSendThread::End(m_pSendThread, kSenderEndMs);
}

void CPlavexDlg::FindLocalAddresses()
{
    std::vector<std::string> found = ::FindLocalAddresses();
    if (found.empty())
        return;  // the count keeps its value, as when the host lookup fails
    m_arrAddresses = std::move(found);
    m_nAddressCount = static_cast<int>(m_arrAddresses.size());
}

bool CPlavexDlg::StartListening()
{
    if (m_nAddressCount < 1)
        return false;
    if (const int removed = ClearUnacknowledged(m_settings.strReceiveDir); removed > 0)
        std::fprintf(stderr, "plavex: %d unfinished file(s) of an interrupted receive removed from %s\n", removed,
                     m_settings.strReceiveDir.c_str());
    const ListenMessageBox box = [](const std::string& text, const std::string&) { ShowMessageBox(text); };
    bool bListening = false;
    if (m_settings.bPlainListener)
        bListening = ::StartListening(m_settings, m_arrAddresses, m_settings.nLocalPort, this, m_pServers, box);
    if (m_settings.nTlsPort != 0)
        bListening = ::StartListening(m_settings, m_arrAddresses, m_settings.nTlsPort, this, m_pTlsServers, box, &m_settings.tls) || bListening;
    return bListening;
}

int CPlavexDlg::OnReceiveNotify(const ReceiveNotifyInfo&) { return 0; }

void CPlavexDlg::OnReceivingStarted() { ++m_nReceiving; }

void CPlavexDlg::OnReceivingEnded() { --m_nReceiving; }

void CPlavexDlg::OnReceiveComplete(const std::string&, int)
{
    // Not inside the peer's notification: loading may take long and may ask the operator. The
    // folder is the receive folder, which the dialog scans itself.
    QMetaObject::invokeMethod(this, [this] { OnReceiveComplete(); }, Qt::QueuedConnection);
}

void CPlavexDlg::CloseServers()
{
    for (auto* servers : {&m_pServers, &m_pTlsServers}) {
        for (auto& server : *servers)
            server->Close();
        servers->clear();
    }
    m_pMessageServer.reset();
}

void CPlavexDlg::StartMessageServer()
{
    m_pMessageServer = std::make_unique<StationMessageServer>(this);
    // The poster learns that its save was refused, and why.
    m_pMessageServer->SetRefusal(
        [this](int message) { return message == WM_REQUEST_SAVE ? RefuseRequestedSave() : std::string(); });
    std::string error;
    if (!m_pMessageServer->Listen(&error)) {
        std::fprintf(stderr, "plavex: messages from other programs are not received: %s\n", error.c_str());
        m_pMessageServer.reset();
    }
}

void CPlavexDlg::StartSender()
{
    if (m_pSendThread || m_bSenderStopped)
        return;
    m_pSendThread = CDSendThread::Begin(m_settings, *this);
    m_bSenderStarted = m_pSendThread != nullptr;
}

void CPlavexDlg::PostToSender(int message, std::string text)
{
    if (m_bSenderStarted && m_pSendThread)
        m_pSendThread->PostThreadMessage(message, 0, 0, std::move(text));
}

void CPlavexDlg::PostIfRunning(int message, std::string text)
{
    if (!m_bSenderStopped)
        PostToSender(message, std::move(text));
}
