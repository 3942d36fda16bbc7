#include "send/cdlgdstoragescu.h"

#include <algorithm>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/messages.h"
#include "app/settings.h"
#include "send/cassociatedump.h"
#include "send/csendlog.h"
#include "send/gsendpath.h"
#include "toolkit/ldicomassociate.h"

std::string g_strSendPath;

namespace {

// Deployment values of a destination that the settings do not name.
constexpr const char* kDefaultServerAE = "ARCHIVE";
constexpr const char* kDefaultServerIP = "127.0.0.1";
constexpr const char* kDefaultServerPort = "1100";
constexpr const char* kDefaultLocalAE = "ZUDERAZOZARIRU";

int PositiveOr(int value, int def) { return value > 0 ? value : def; }

} // namespace

CDlgDStorageSCU::CDlgDStorageSCU() : LDicomNet(std::string(), NET_MODE_PLAIN)
{
    qRegisterMetaType<CStorageView>("CStorageView");
    for (QTimer* t : {&m_timerResponse, &m_timerStartup, &m_timerQueue})
        t->setSingleShot(true);
    connect(&m_timerResponse, &QTimer::timeout, this, [this] { OnTimer(TIMER_RESPONSE); });
    connect(&m_timerStartup, &QTimer::timeout, this, [this] { OnTimer(TIMER_STARTUP); });
    connect(&m_timerQueue, &QTimer::timeout, this, [this] { OnTimer(TIMER_QUEUE); });
}

CDlgDStorageSCU::~CDlgDStorageSCU() = default;

bool CDlgDStorageSCU::OnInitDialog()
{
    ClearQueue();
    m_pMainDlg = g_pMainWnd;
    const CProfile ini(g_strIniPath);
    // "Cnt" below 1 would never match the destination index, so nothing would ever be done.
    m_nDestCount = std::max(1, ini.GetInt("DSEND", "Cnt", 1));
    m_nConnectTimeout = PositiveOr(ini.GetInt("DSEND", "ConnectTimeout", 5000), 5000);
    m_nAssociateTimeout = PositiveOr(ini.GetInt("DSEND", "AssociateTimeout", 30000), 30000);
    m_nStoreTimeout = PositiveOr(ini.GetInt("DSEND", "StoreTimeout", 60000), 60000);
    m_nEchoTimeout = PositiveOr(ini.GetInt("DSEND", "EchoTimeout", 10000), 10000);
    m_timerStartup.start(m_nStartupDelay);
    m_timerQueue.start(m_nQueueInterval);
    return true;
}

void CDlgDStorageSCU::OnSendFileMessage(const std::string& path)
{
    if (!m_bReady)
        return;
    g_strSendPath = path;
    // A sending association to a later archive cannot carry the new image: it must reach the
    // first archive first.
    if ((m_bConnected || m_bConnecting) && m_bStoreMode && m_nAssocDest != 1) {
        Close();
        m_bConnected = 0;
        m_bConnecting = 0;
        m_pAssociate = nullptr;
        m_timerResponse.stop();
        AddLogItem("Connection Closed");
    }
    // A new image goes to every archive, from the first: starting where an earlier send stopped
    // would leave the earlier archives without it while the set is discarded.
    m_nDestIndex = 1;
    AddRequest(g_strSendPath);
    StartStore();
}

void CDlgDStorageSCU::OnShowSenderMessage()
{
    if (!m_bReady)
        return;
    if (m_bVisible) {
        m_bVisible = 0;
        emit ShowRequested(false);
    } else {
        RefreshQueue();
        m_bVisible = 1;
        emit ShowRequested(true);
    }
}

void CDlgDStorageSCU::OnStopSenderMessage()
{
    if (IsConnected())
        Close();
    m_pAssociate = nullptr;
    for (QTimer* t : {&m_timerResponse, &m_timerStartup, &m_timerQueue})
        t->stop();
}

void CDlgDStorageSCU::OnWindowClosed() { m_bVisible = 0; }

void CDlgDStorageSCU::SetStatusText(const std::string& text)
{
    m_strStatus = text;
    UpdateData();
}

void CDlgDStorageSCU::ClearQueue()
{
    m_arrRows.clear();
    UpdateData();
}

void CDlgDStorageSCU::LoadDestination(int index)
{
    const CProfile ini(g_strIniPath);
    const std::string section = Format("DSEND_%d", index);
    m_strServerAE = ini.GetString(section, "ServerAE", kDefaultServerAE);
    m_strServerIP = ini.GetString(section, "ServerIP", kDefaultServerIP);
    m_strServerPort = ini.GetString(section, "ServerPort", kDefaultServerPort);
    m_strLocalAE = ini.GetString(section, "LocalAE", kDefaultLocalAE);
}

void CDlgDStorageSCU::AddRequest(const std::string& path)
{
    ClearQueue();
    LoadDestination(m_nDestIndex);
    m_arrRows.push_back({path, "Process", true});
    m_bDestServed = 0;
    m_nDebug = CProfile(g_strIniPath).GetInt("DSEND", "Debug", 0);
    if (m_nDebug == 1)
        m_bTreeShown = true;
    else
        RefreshQueue();
    UpdateData();
}

void CDlgDStorageSCU::RefreshQueue()
{
    for (CSendRow& row : m_arrRows)
        if (row.strImage == m_strCurrentFile)
            row.strStatus = "Process";
    UpdateData();
}

void CDlgDStorageSCU::MarkProcessing(const std::string& path)
{
    for (CSendRow& row : m_arrRows)
        if (row.strImage == path) {
            row.strStatus = "Process";
            break;
        }
    UpdateData();
}

void CDlgDStorageSCU::UpdateData()
{
    CStorageView view;
    view.arrRows = m_arrRows;
    view.strServerAE = m_strServerAE;
    view.strServerPort = m_strServerPort;
    view.strServerIP = m_strServerIP;
    view.strStatus = m_strStatus;
    view.bButtonsEnabled = !m_arrRows.empty();
    view.bTreeVisible = m_bTreeShown;
    emit ViewChanged(view);
}

void CDlgDStorageSCU::OnOkButton()
{
    if (IsConnected() && m_arrRows.empty()) {
        m_bVisible = 0;
        emit ShowRequested(false);
    } else {
        StartStore();
    }
}

void CDlgDStorageSCU::OnSendButton()
{
    if (IsConnected() && m_arrRows.empty()) {
        m_bConnected = 0;
        SetStatusText("Connection Closed");
        Close();
        m_pAssociate = nullptr;
    } else {
        StartStore();
    }
}

void CDlgDStorageSCU::OnDeleteButton(const QList<int>& selectedRows)
{
    // The operator's way out of a file that keeps failing: every selected row is cancelled,
    // logged as such and taken off the queue.
    std::vector<std::string> paths;
    for (int index : selectedRows)
        if (index >= 0 && index < static_cast<int>(m_arrRows.size()))
            paths.push_back(m_arrRows[static_cast<size_t>(index)].strImage);
    for (const std::string& path : paths) {
        RecordResult(path, RESULT_CANCELLED);
        m_arrRows.erase(std::remove_if(m_arrRows.begin(), m_arrRows.end(),
                                       [&](const CSendRow& r) { return r.strImage == path; }),
                        m_arrRows.end());
    }
    RefreshQueue();
}

void CDlgDStorageSCU::RecordResult(const std::string& path, int result)
{
    Notify(SEND_STATUS_BUSY);
    CSendLog(g_strWorkDir).Write(result, path, m_fnNow ? m_fnNow() : std::time(nullptr));
    if (result == RESULT_FAILED) {
        for (CSendRow& row : m_arrRows)
            if (row.strImage == path) {
                row.strStatus = "Fail";
                break;
            }
        UpdateData();
        Notify(SEND_STATUS_FAILED);
    } else if (result == RESULT_CANCELLED) {
        RefreshQueue();
        Notify(SEND_STATUS_FAILED);
    } else {
        m_arrRows.erase(std::remove_if(m_arrRows.begin(), m_arrRows.end(),
                                       [&](const CSendRow& r) { return r.strImage == m_strCurrentFile; }),
                        m_arrRows.end());
        RefreshQueue();
        Notify(SEND_STATUS_OK);
    }
    ArmQueue();
}

int CDlgDStorageSCU::AddLogItem(const std::string& text, int code, int parent)
{
    const int id = ++m_nLastLogId;
    emit LogItemAdded(id, parent,
                      QString::fromStdString(code == -1 ? text : text + ": " + GetNetErrorText(code)));
    return id;
}

std::string CDlgDStorageSCU::GetNetErrorText(int code) { return LDicomNet::GetNetErrorText(code); }

void CDlgDStorageSCU::DumpAssociate(const LDicomAssociate& associate, int parent)
{
    ::DumpAssociate(associate, parent,
                    [this](const std::string& text, int under) { return AddLogItem(text, -1, under); });
}

void CDlgDStorageSCU::Notify(int status)
{
    if (m_fnNotify)
        m_fnNotify(status);
    else
        SendMessage(m_pMainDlg, WM_SEND_STATUS, status, 0);
}

void CDlgDStorageSCU::ArmResponse(int step, int msec)
{
    m_nPendingStep = step;
    m_timerResponse.start(msec);
}

void CDlgDStorageSCU::ArmQueue() { m_timerQueue.start(m_nQueueInterval); }

bool CDlgDStorageSCU::HasSendableRow() const { return FirstSendableRow() >= 0; }

int CDlgDStorageSCU::FirstSendableRow() const
{
    for (size_t i = 0; i < m_arrRows.size(); ++i)
        if (m_arrRows[i].bSendable)
            return static_cast<int>(i);
    return -1;
}

std::string CDlgDStorageSCU::StatusPath(const char* name) const
{
#ifdef _WIN32
    return std::string("c:\\") + name;
#else
    return JoinPath(g_strWorkDir, name);
#endif
}

void CDlgDStorageSCU::OnTimer(int id)
{
    switch (id) {
    case TIMER_STARTUP:
        m_timerStartup.stop();
        StartEcho();
        m_bReady = 1;
        emit CentreRequested();
        break;
    case TIMER_QUEUE:
        m_timerQueue.stop();
        if (m_bReady)
            StartStore();
        ArmQueue();
        break;
    case TIMER_RESPONSE:
        m_timerResponse.stop();
        OnResponseTimeout();
        ArmQueue();
        break;
    }
}
