// What TLS costs on receiving: DCMTK's storescu sends the 2500 x 3000 x 16-bit set of three
// images N times (one association per set) into the station's plain port, into its TLS port
// (storescu +tls with a client certificate), and into DCMTK's storescp +tls, taking turns, all
// writing below one folder. Certificates are made by tests/reliability/certs.py (openssl).
// The station's TLS port is timed with Fsync 1 and 0: storescp does not flush, so the speed
// against it is read from the Fsync 0 turn. Prints MB/s of each and the ratios: station TLS /
// plain (goal: at most 1.3 times the time) and storescp TLS / station TLS (goal: 1.0 or more).
//
//   tls_bench [--runs N] [--dir FOLDER]
#include "app/cplavexapp.h"
#include "bench/support/benchreceiver.h"
#include "bench/support/cputime.h"
#include "app/settings.h"
#include "receive/cdicomnetserver.h"
#include "app/stationevents.h"
#include "receive/listening.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/rcvsupport.h"
#include "tests/support/stationfolder.h"
#include "toolkit/lbase.h"
#include "toolkit/lfilesync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>
#include <filesystem>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nRuns = 20;
    QString strBase;
    const QStringList arrArgs = app.arguments();
    for (int i = 1; i < arrArgs.size(); ++i) {
        if (arrArgs[i] == "--runs" && i + 1 < arrArgs.size())
            nRuns = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--dir" && i + 1 < arrArgs.size())
            strBase = arrArgs[++i];
        else {
            std::printf("usage: tls_bench [--runs N] [--dir FOLDER]\n");
            return 2;
        }
    }
    QTemporaryDir work(strBase.isEmpty() ? QDir::tempPath() + "/tls_bench-XXXXXX" : strBase + "/tls_bench-XXXXXX");
    if (!work.isValid())
        return 1;
    const std::string strWork = work.path().toStdString();
    const QString strCerts = work.filePath("certs");
    if (RunProcess("python3", {PLAVEX_SOURCE_TREE "/tests/reliability/certs.py", strCerts}, nullptr, 60000) != 0)
        return 1;
    const auto cert = [&](const char* name) { return strCerts + "/" + name; };
    const QStringList arrClientTls{"+tls", cert("client.key"), cert("client.pem"), "+cf", cert("ca.pem")};

    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS);
    BenchSet set;
    if (!WriteBenchSet(strWork, 3000, 2500, &set))
        return 1;
    const QStringList& arrFiles = set.arrFiles;
    const double dMegabytes = double(set.nBytes) * nRuns / 1e6;

    // The station's receiver in this process: one plain and one TLS endpoint.
    StationFolder station(kBenchStationIni, strWork);
    DicomTlsSettings tls;
    tls.strCertificate = cert("station.pem").toStdString();
    tls.strPrivateKey = cert("station.key").toStdString();
    tls.strCACertificates = cert("ca.pem").toStdString();
    StationEventsRecorder owner;
    std::vector<std::unique_ptr<CDicomNetServer>> arrPlain, arrTls;
    const auto box = [](const std::string& strText, const std::string&) { std::fprintf(stderr, "%s\n", strText.c_str()); };
    const int nPlainPort = FreePort(), nTlsPort = FreePort();
    if (!StartListening(station.settings, {"127.0.0.1"}, nPlainPort, &owner, arrPlain, box) ||
        !StartListening(station.settings, {"127.0.0.1"}, nTlsPort, &owner, arrTls, box, &tls))
        return 1;

    // DCMTK's storescp +tls into a sibling folder, requiring the client's certificate.
    const QString strScpDir = QString::fromStdString(JoinPath(strWork, "storescp"));
    QDir().mkpath(strScpDir);
    const int nScpPort = FreePort();
    ProcessRunner storescp("storescp", {"+tls", cert("client.key"), cert("client.pem"), "+cf", cert("ca.pem"), "-aet",
                                "ZUDERAZOZARIRU", "-od", strScpDir, QString::number(nScpPort)});
    const bool bScpUp = storescp.IsStarted() && WaitForEcho(nScpPort, arrClientTls);

    // The receivers' CPU seconds too: on a busy machine they say more than the clock. The
    // station's TLS port is also timed without flushing to disk, as storescp writes.
    struct Turn {
        double dTime = 0, dCpu = 0;
    };
    Turn plain, secure, secureNoSync, scp;
    const auto take = [&](Turn& turn, int nPort, const QStringList& arrTls, qint64 nPid, const std::string& strDir) {
        const double dCpu = nPid ? ProcessCpuSeconds(nPid) : CpuSeconds(RUSAGE_SELF);
        const double dOne = SendSet(nPort, arrTls, arrFiles);
        turn.dTime = dOne < 0 || turn.dTime < 0 ? -1 : turn.dTime + dOne;
        turn.dCpu += (nPid ? ProcessCpuSeconds(nPid) : CpuSeconds(RUSAGE_SELF)) - dCpu;
        EmptyFolder(strDir);
        return turn.dTime >= 0;
    };
    for (int i = 0; bScpUp && i < nRuns; ++i) {
        SetFileSync(true);
        if (!take(plain, nPlainPort, {}, 0, station.settings.strReceiveDir) || !take(secure, nTlsPort, arrClientTls, 0, station.settings.strReceiveDir))
            break;
        SetFileSync(false);
        if (!take(secureNoSync, nTlsPort, arrClientTls, 0, station.settings.strReceiveDir) ||
            !take(scp, nScpPort, arrClientTls, storescp.ProcessId(), strScpDir.toStdString()))
            break;
    }
    SetFileSync(true);
    storescp.Stop();
    arrPlain.clear();
    arrTls.clear();

    if (plain.dTime <= 0 || secure.dTime <= 0 || secureNoSync.dTime <= 0 || scp.dTime <= 0)
        return 1;
    const auto line = [&](const char* pszName, const Turn& turn) {
        std::printf("%-36s %8.1f MB/s (%.2f s, CPU %.2f s)\n", pszName, dMegabytes / turn.dTime, turn.dTime, turn.dCpu);
    };
    std::printf("set of 3 x 2500 x 3000 x 16 bit (%.1f MB), %d runs\n", double(set.nBytes) / 1e6, nRuns);
    line("station receiver, plain, Fsync 1:", plain);
    line("station receiver, TLS, Fsync 1:", secure);
    line("station receiver, TLS, Fsync 0:", secureNoSync);
    line("DCMTK storescp, TLS (no flush):", scp);
    std::printf("TLS / plain (time, Fsync 1): %.2f (goal <= 1.3); (CPU) %.2f\n", secure.dTime / plain.dTime,
                secure.dCpu / plain.dCpu);
    std::printf("storescp TLS / station TLS (speed, goal >= 1): Fsync 0 %.2f, Fsync 1 %.2f; (CPU, Fsync 0) %.2f\n",
                scp.dTime / secureNoSync.dTime, scp.dTime / secure.dTime, scp.dCpu / secureNoSync.dCpu);
    return 0;
}
