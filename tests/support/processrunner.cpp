#include "tests/support/processrunner.h"

#include "tests/support/netport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

ProcessRunner::ProcessRunner() : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert("TCP_NODELAY", "1");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProcessRunner::ProcessRunner(const QString& strProgram, const QStringList& arrArguments) : ProcessRunner()
{
    Start(strProgram, arrArguments);
}

ProcessRunner::~ProcessRunner() { Stop(); }

bool ProcessRunner::Start(const QString& strProgram, const QStringList& arrArguments)
{
    Stop();
    m_bReady = false;
    m_out.clear();
    m_err.clear();
    m_process.setProcessEnvironment(m_environment);
    m_process.start(strProgram, arrArguments);
    m_bStarted = m_process.waitForStarted(10000);
    return m_bStarted;
}

int ProcessRunner::Wait(int nTimeoutMs)
{
    if (!m_bStarted)
        return -1;
    if (m_process.state() != QProcess::NotRunning) {
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            m_process.waitForFinished(nTimeoutMs);  // no event loop to keep running
        }
    }
    if (m_process.state() != QProcess::NotRunning)
        return -1;
    // What the last exchange left queued (closes, posted messages) is delivered too.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool ProcessRunner::WaitForPort(int nPort, int nTimeoutMs)
{
    m_bReady = m_bStarted && NetWaitUntil([&] {
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
        const bool bUp = probe.waitForConnected(200);
        probe.abort();
        return bUp;
    }, nTimeoutMs);
    return m_bReady;
}

void ProcessRunner::Stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        if (m_nStopGraceMs > 0)
            m_process.terminate();
        if (m_nStopGraceMs == 0 || !m_process.waitForFinished(m_nStopGraceMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_bReady = false;
}

void ProcessRunner::Drain()
{
    m_out += m_process.readAllStandardOutput();
    // Merged, everything comes as standard output; asking for the other makes Qt complain.
    if (m_process.processChannelMode() != QProcess::MergedChannels)
        m_err += m_process.readAllStandardError();
}

QString ProcessRunner::Output()
{
    Drain();
    return QString::fromLocal8Bit(m_out + m_err);
}

QByteArray ProcessRunner::StandardOutput()
{
    Drain();
    return m_out;
}

QByteArray ProcessRunner::StandardError()
{
    Drain();
    return m_err;
}

int RunProcess(const QString& strProgram, const QStringList& arrArguments, QString* pOutput, int nTimeoutMs)
{
    ProcessRunner process(strProgram, arrArguments);
    const int nResult = process.Wait(nTimeoutMs);
    if (pOutput)
        *pOutput = process.Output();
    return nResult;
}
