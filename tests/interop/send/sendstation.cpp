#include "sendstation.h"

#include <QDir>
#include <QLabel>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "app/messages.h"
#include "app/settings.h"
#include "send/cdsendthread.h"
#include "send/csendlog.h"
#include "send/cstoragewnd.h"
#include "tests/send/sendapp.h"
#include "tests/support/netport.h"

SendStation::SendStation(StationFolder* folder)
    : m_pOwnFolder(folder ? nullptr : std::make_unique<StationFolder>()), m_folder(folder ? *folder : *m_pOwnFolder)
{
    SendEnsureApp();
}

SendStation::~SendStation() { CDSendThread::End(m_pThread, 5000); }

void SendStation::Start(const std::string& archives, const std::string& dsend)
{
    // The station's own time-outs, which leave a busy machine's archives time to answer; a test
    // of time-outs sets short ones.
    m_folder.WriteIni("[DSEND]\n" + dsend + archives);
    m_pThread = CDSendThread::Begin(m_folder.settings, m_events);
    // The start-up verification reports once it has an outcome (or its connect time-out passed).
    WaitFor([&] { return !m_events.m_arrStatus.empty(); }, 5000);
    WaitFor([] { return false; }, 300);
}

std::unique_ptr<ProcessRunner> SendStation::StartWithStorescp(const QStringList& extra)
{
    const int port = FreePort();
    m_strScpDir = QString::fromStdString(Path("scp"));
    // The archive starts first so that the start-up verification can reach it.
    auto scp = StartStorescp(port, m_strScpDir, extra);
    Start("[DSEND_1]\nServerAE=STORESCP\nServerIP=127.0.0.1\nServerPort=" + std::to_string(port) + "\n");
    return scp;
}

void SendStation::Send(const std::string& path) { m_pThread->PostThreadMessage(WM_SEND_FILE, 0, 0, path); }

void SendStation::Stop() { CDSendThread::End(m_pThread, 5000); }

int SendStation::Count(int status) const
{
    return static_cast<int>(std::count(m_events.m_arrStatus.begin(), m_events.m_arrStatus.end(), status));
}

std::vector<int> SendStation::Statuses() const { return m_events.m_arrStatus; }

std::vector<std::string> SendStation::Tree() const
{
    std::vector<std::string> out;
    QTreeWidget* tree = m_pThread->Window()->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return out;
}

std::vector<std::string> SendStation::TreeChildren(const std::string& entry) const
{
    std::vector<std::string> out;
    QTreeWidget* tree = m_pThread->Window()->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->text(0).toStdString() != entry)
            continue;
        for (int c = 0; c < item->childCount(); ++c)
            out.push_back(item->child(c)->text(0).toStdString());
        break;
    }
    return out;
}

int SendStation::TreeCount(const std::string& prefix) const
{
    int n = 0;
    // rfind with position 0 matches at the start of the text alone, and the bool adds 0 or 1.
    for (const std::string& t : Tree())
        n += t.rfind(prefix, 0) == 0;
    return n;
}

std::string SendStation::Status() const { return m_pThread->Window()->Status()->text().toStdString(); }

std::string SendStation::Log() const
{
    std::ifstream in(DailySendLog(m_folder.settings.strWorkDir).LogPath(std::time(nullptr)));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string SendStation::Path(const std::string& name) const
{
    return m_folder.Path(name);
}
