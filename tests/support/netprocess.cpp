#include "tests/support/netprocess.h"

#include "tests/support/netport.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpSocket>

namespace {

QProcessEnvironment ToolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    return env;
}

} // namespace

QString NetTool::Find(const QString& strName) { return QStandardPaths::findExecutable(strName); }

NetToolResult NetTool::Run(const QString& strName, const QStringList& args, int nTimeoutMs)
{
    NetToolResult r;
    const QString strPath = Find(strName);
    if (strPath.isEmpty())
        return r;
    QProcess p;
    p.setProcessEnvironment(ToolEnvironment());
    p.start(strPath, args);
    if (!p.waitForStarted(5000))
        return r;
    r.bStarted = true;
    const bool bDone = NetWaitUntil([&] { return p.state() == QProcess::NotRunning; }, nTimeoutMs);
    if (!bDone) {
        r.bTimedOut = true;
        p.kill();
        p.waitForFinished(5000);
    }
    r.nExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool NetToolServer::Start(const QString& strName, const QStringList& args, int nPort, int nTimeoutMs)
{
    Stop();
    const QString strPath = NetTool::Find(strName);
    if (strPath.isEmpty())
        return false;
    m_pProcess = std::make_unique<QProcess>();
    m_pProcess->setProcessEnvironment(ToolEnvironment());
    m_pProcess->start(strPath, args);
    if (!m_pProcess->waitForStarted(5000))
        return false;
    // Ready once a connection is accepted; the probe closes at once, which the tool shrugs off.
    return NetWaitUntil([&] {
        if (m_pProcess->state() != QProcess::Running)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
        const bool bUp = probe.waitForConnected(200);
        probe.abort();
        return bUp;
    }, nTimeoutMs);
}

void NetToolServer::Stop()
{
    if (!m_pProcess)
        return;
    if (m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->terminate();
        if (!m_pProcess->waitForFinished(3000)) {
            m_pProcess->kill();
            m_pProcess->waitForFinished(3000);
        }
    }
    m_pProcess.reset();
}
