// Throughput of the receiving side: DCMTK's storescu sends the 2500 x 3000 x 16-bit set of three
// images N times (one association per set) into the station's receiver with [RECEIVER] Fsync 1
// (every image flushed to disk before it is answered), the same in capture mode ([CONTROL]
// "Receive Type" 1, Fsync 1), the same with Fsync 0, then into DCMTK's storescp (which does not
// flush), all writing below the same folder on the same machine; the station without flushing
// and storescp swap places every run. Prints MB/s of each, the ratio
// of capture mode's time to the ordinary mode's, and the ratios station / storescp (1.0 or more:
// at least as fast), of the time and of the receiver's CPU per byte (Fsync 0 against storescp).
// Then C-ECHO: echoscu's round trips into each receiver in turn, as a ratio of the time they take,
// in total and of the median pass.
//
//   receive_bench [--runs N] [--dir FOLDER] [--size ROWS COLUMNS] [--echoes N]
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
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

namespace {

double Sum(const std::vector<double>& arr) { return std::accumulate(arr.begin(), arr.end(), 0.0); }

// The receive mode of the associations that follow (read when each one starts).
void UseReceiveType(const StationFolder& station, int nType)
{
    station.WriteIni("[CONTROL]\nReceive Type=" + std::to_string(nType) + "\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nRuns = 20;
    int nRows = 3000, nColumns = 2500;
    int nEchoes = 2000;
    QString strBase;
    const QStringList arrArgs = app.arguments();
    for (int i = 1; i < arrArgs.size(); ++i) {
        if (arrArgs[i] == "--runs" && i + 1 < arrArgs.size())
            nRuns = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--dir" && i + 1 < arrArgs.size())
            strBase = arrArgs[++i];
        else if (arrArgs[i] == "--echoes" && i + 1 < arrArgs.size())
            nEchoes = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--size" && i + 2 < arrArgs.size()) {
            nRows = arrArgs[++i].toInt();
            nColumns = arrArgs[++i].toInt();
        }
        else {
            std::printf("usage: receive_bench [--runs N] [--dir FOLDER] [--size ROWS COLUMNS] [--echoes N]\n");
            return 2;
        }
    }
    QTemporaryDir work(strBase.isEmpty() ? QDir::tempPath() + "/receive_bench-XXXXXX"
                                         : strBase + "/receive_bench-XXXXXX");
    if (!work.isValid())
        return 1;
    const std::string strWork = work.path().toStdString();

    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS);
    BenchSet set;
    if (!WriteBenchSet(strWork, nRows, nColumns, &set))
        return 1;
    const QStringList& arrFiles = set.arrFiles;
    const double dMegabytes = double(set.nBytes) * nRuns / 1e6;

    BenchReceivers receivers(strWork);
    StationFolder& stationFolder = receivers.stationFolder;
    const int nStationPort = receivers.nStationPort, nScpPort = receivers.nScpPort;
    const std::string& strScpDir = receivers.strScpDir;
    ProcessRunner& storescp = receivers.storescp;
    const bool bScpUp = receivers.bUp;

    // The two receivers take turns, so that both meet the same page cache and disk write-back.
    // Between runs (untimed) each folder is emptied, as the station empties it after sending a
    // set: every run then files new files, as with a new examination, rather than replacing.
    const bool bVerbose = qEnvironmentVariableIsSet("RECEIVE_BENCH_VERBOSE");
    double dStation = 0, dCapture = 0, dNoSync = 0, dStorescp = 0;
    double dNoSyncCpu = 0, dStorescpCpu = 0;
    UseReceiveType(stationFolder, 0);
    for (int i = 0; bScpUp && i < nRuns && dStation >= 0 && dCapture >= 0 && dNoSync >= 0 && dStorescp >= 0; ++i) {
        SetFileSync(true);
        const double dOne = SendSet(nStationPort, {}, arrFiles);
        dStation = dOne < 0 ? -1 : dStation + dOne;
        EmptyFolder(stationFolder.settings.strReceiveDir);
        UseReceiveType(stationFolder, 1);
        const double dCaptured = SendSet(nStationPort, {}, arrFiles);
        dCapture = dCaptured < 0 ? -1 : dCapture + dCaptured;
        UseReceiveType(stationFolder, 0);
        EmptyFolder(stationFolder.settings.strReceiveDir);
        SetFileSync(false);
        // The two that do not flush swap places every run: the one right after the flushing runs
        // may meet their journal commits still under way.
        double dFast = 0, dOther = 0;
        const auto station = [&] {
            const double dCpuBefore = CpuSeconds(RUSAGE_SELF);
            dFast = SendSet(nStationPort, {}, arrFiles);
            dNoSyncCpu += CpuSeconds(RUSAGE_SELF) - dCpuBefore;
            dNoSync = dFast < 0 ? -1 : dNoSync + dFast;
            EmptyFolder(stationFolder.settings.strReceiveDir);
        };
        const auto other = [&] {
            const double dScpBefore = ProcessCpuSeconds(storescp.ProcessId());
            dOther = SendSet(nScpPort, {}, arrFiles);
            dStorescpCpu += ProcessCpuSeconds(storescp.ProcessId()) - dScpBefore;
            dStorescp = dOther < 0 ? -1 : dStorescp + dOther;
            EmptyFolder(strScpDir);
        };
        if (i % 2 == 0) {
            station();
            other();
        } else {
            other();
            station();
        }
        if (bVerbose)
            std::fprintf(stderr, "run %d: station %.3f s, capture mode %.3f s, without fsync %.3f s, storescp %.3f s\n",
                         i, dOne, dCaptured, dFast, dOther);
    }
    // C-ECHO round trips, the receivers taking turns and swapping places every pass, as above.
    // Under load one pass can take twice another's time for the same work, as the scheduler
    // places the processes; the median pass is told beside the total.
    constexpr int kEchoPasses = 10;
    std::vector<double> arrEchoStation, arrEchoStorescp;
    for (int i = 0; bScpUp && nEchoes > 0 && i < kEchoPasses; ++i) {
        const int arrPorts[2] = {i % 2 == 0 ? nStationPort : nScpPort, i % 2 == 0 ? nScpPort : nStationPort};
        for (const int nPort : arrPorts) {
            const double dPass = EchoRoundTrips(nPort, nEchoes);
            if (dPass < 0)
                return 1;
            (nPort == nStationPort ? arrEchoStation : arrEchoStorescp).push_back(dPass);
        }
        if (bVerbose)
            std::fprintf(stderr, "echo pass %d: station %.3f s, storescp %.3f s\n", i, arrEchoStation.back(),
                         arrEchoStorescp.back());
    }
    storescp.Stop();
    receivers.arrServers.clear();

    if (dStation <= 0 || dCapture <= 0 || dNoSync <= 0 || dStorescp <= 0)
        return 1;
    std::printf("set of 3 x %d x %d x 16 bit (%.1f MB), %d runs\n", nColumns, nRows, double(set.nBytes) / 1e6, nRuns);
    std::printf("station receiver, Fsync 1: %8.1f MB/s (%.2f s)\n", dMegabytes / dStation, dStation);
    std::printf("capture mode, Fsync 1:     %8.1f MB/s (%.2f s)\n", dMegabytes / dCapture, dCapture);
    std::printf("station receiver, Fsync 0: %8.1f MB/s (%.2f s)\n", dMegabytes / dNoSync, dNoSync);
    std::printf("DCMTK storescp:            %8.1f MB/s (%.2f s)\n", dMegabytes / dStorescp, dStorescp);
    std::printf("ratio capture mode / ordinary mode (time, Fsync 1): %.2f\n", dCapture / dStation);
    std::printf("ratio station / storescp: Fsync 1 %.2f, capture mode %.2f, Fsync 0 %.2f\n", dStorescp / dStation,
                dStorescp / dCapture, dStorescp / dNoSync);
    if (dNoSyncCpu > 0 && dStorescpCpu > 0)
        std::printf("receiver CPU: station (Fsync 0) %.2f s, storescp %.2f s; ratio storescp / station %.2f\n",
                    dNoSyncCpu, dStorescpCpu, dStorescpCpu / dNoSyncCpu);
    if (!arrEchoStation.empty()) {
        const double dEchoStation = Sum(arrEchoStation), dEchoStorescp = Sum(arrEchoStorescp);
        std::printf("C-ECHO: %d round trips x %zu: station %.2f s, storescp %.2f s; ratio storescp / station %.2f, "
                    "of the median pass %.2f\n",
                    nEchoes, arrEchoStation.size(), dEchoStation, dEchoStorescp, dEchoStorescp / dEchoStation,
                    Median(arrEchoStorescp) / Median(arrEchoStation));
    }
    return 0;
}
