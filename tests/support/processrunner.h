#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The programs a test starts: DCMTK and other tools as the station's real peers, archives, the
// station itself. Started with TCP_NODELAY=1 (Debian's DCMTK leaves Nagle's algorithm on
// otherwise); every wait is bounded and keeps the calling thread's event loop running, so that a
// station in the same process goes on answering; the destructor stops what is still running.
class ProcessRunner {
public:
    ProcessRunner();
    // Starts at once.
    ProcessRunner(const QString& strProgram, const QStringList& arrArguments);
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Both apply to the next Start.
    QProcessEnvironment& Environment() { return m_environment; }
    void SetWorkingDirectory(const QString& strDir) { m_process.setWorkingDirectory(strDir); }
    // Standard output kept apart from standard error (StandardOutput); merged otherwise.
    void SetSeparateChannels() { m_process.setProcessChannelMode(QProcess::SeparateChannels); }
    // How long Stop lets the program end on SIGTERM before it is killed; 0 kills at once.
    void SetStopGrace(int nMs) { m_nStopGraceMs = nMs; }

    // A program name is looked up on PATH. False when it did not start.
    bool Start(const QString& strProgram, const QStringList& arrArguments);
    bool IsStarted() const { return m_bStarted; }
    // Until the program ends or the time is up: its exit code, or -1 on time-out, crash or when it
    // never started (it is left running on time-out; Stop or the destructor ends it).
    int Wait(int nTimeoutMs = 30000);
    // For a server: until a connection to its port on 127.0.0.1 is accepted (the probe closes at
    // once). False when it ended or the time is up; IsReady says the same afterwards.
    bool WaitForPort(int nPort, int nTimeoutMs = 20000);
    bool IsReady() const { return m_bReady; }
    // Terminates, then kills what does not end within the grace; reaped either way.
    void Stop();

    // Everything it wrote so far (standard error after standard output when kept apart).
    QString Output();
    QByteArray StandardOutput();
    QByteArray StandardError();
    qint64 ProcessId() const { return m_process.processId(); }

private:
    void Drain();

    QProcess m_process;
    QProcessEnvironment m_environment;
    bool m_bStarted = false;
    bool m_bReady = false;
    int m_nStopGraceMs = 3000;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs the program to its end (see ProcessRunner::Wait): its exit code or -1; all it wrote in
// pOutput when given.
int RunProcess(const QString& strProgram, const QStringList& arrArguments, QString* pOutput = nullptr,
               int nTimeoutMs = 30000);
