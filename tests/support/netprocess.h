#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Runs the DCMTK command-line tools as the real peers of the network tests: found on PATH,
// started with TCP_NODELAY=1 (Debian's build otherwise leaves Nagle's algorithm on), every run
// bounded by a time-out, every process stopped by the test that started it.
struct NetToolResult {
    bool bStarted = false;
    bool bTimedOut = false;
    int nExitCode = -1;
    QByteArray out;
    QByteArray err;
    bool Ok() const { return bStarted && !bTimedOut && nExitCode == 0; }
};

class NetTool {
public:
    // The tool's full path, or empty when it is not installed.
    static QString Find(const QString& strName);
    // Runs the tool to its end while this thread's event loop keeps running (so an acceptor of
    // the same thread can answer it); kills it when the time is up.
    static NetToolResult Run(const QString& strName, const QStringList& args, int nTimeoutMs = 30000);
};

// A tool that serves in the background (storescp): started, waited for until its port accepts
// connections, stopped (and reaped) by Stop or the destructor.
class NetToolServer {
public:
    ~NetToolServer() { Stop(); }
    bool Start(const QString& strName, const QStringList& args, int nPort, int nTimeoutMs = 10000);
    void Stop();
    QProcess* Process() { return m_pProcess.get(); }

private:
    std::unique_ptr<QProcess> m_pProcess;
};
