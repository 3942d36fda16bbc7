#include "bench/support/benchreceiver.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/settings.h"
#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "tests/support/netport.h"
#include "tests/support/rcvsupport.h"

BenchReceivers::BenchReceivers(const std::string& strWork)
    : stationFolder(kBenchStationIni, strWork), nStationPort(FreePort()),
      strScpDir(JoinPath(strWork, "storescp")), nScpPort(FreePort())
{
    if (!StartListening(stationFolder.settings, {"127.0.0.1"}, nStationPort, &owner, arrServers,
                        [](const std::string& strText, const std::string&) {
                            std::fprintf(stderr, "%s\n", strText.c_str());
                        }))
        return;
    std::error_code error;
    std::filesystem::create_directories(strScpDir, error);
    bUp = storescp.Start("storescp", {"-aet", "ZUDERAZOZARIRU", "-od", QString::fromStdString(strScpDir),
                                      QString::number(nScpPort)}) &&
          WaitForEcho(nScpPort, {});
}

BenchReceivers::~BenchReceivers()
{
    storescp.Stop();
    arrServers.clear();
}

double EchoRoundTrips(int nPort, int nEchoes)
{
    QElapsedTimer timer;
    timer.start();
    if (RunProcess("echoscu", {"--repeat", QString::number(nEchoes), "-aec", "ZUDERAZOZARIRU", "127.0.0.1",
                               QString::number(nPort)},
                   nullptr, 300000) != 0)
        return -1;
    return timer.elapsed() / 1000.0;
}

double Median(std::vector<double> arr)
{
    std::sort(arr.begin(), arr.end());
    const size_t n = arr.size();
    return n % 2 == 1 ? arr[n / 2] : (arr[n / 2 - 1] + arr[n / 2]) / 2;
}

bool WriteBenchSet(const std::string& folder, int rows, int columns, BenchSet* set)
{
    for (int i = 0; i < 3; ++i) {
        const std::string strPath = JoinPath(folder, "set" + std::to_string(i) + ".dcm");
        if (WriteTestImage(strPath, RcvCrImage(rows, columns, i)).empty())
            return false;
        set->arrFiles << QString::fromStdString(strPath);
        // Adds to the caller's total without resetting it, so the set must start out empty.
        set->nBytes += static_cast<qint64>(std::filesystem::file_size(strPath));
    }
    return true;
}

double SendSet(int nPort, const QStringList& arrTls, const QStringList& arrFiles)
{
    // The clock also covers starting storescu and opening the association.
    QElapsedTimer timer;
    timer.start();
    QString strOutput;
    QStringList arrArguments = arrTls;
    arrArguments << "-aec" << "ZUDERAZOZARIRU" << "127.0.0.1" << QString::number(nPort) << arrFiles;
    if (RunProcess("storescu", arrArguments, &strOutput, 300000) != 0) {
        std::fprintf(stderr, "storescu failed: %s\n", qPrintable(strOutput));
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

bool WaitForEcho(int nPort, const QStringList& arrTls)
{
    for (int i = 0; i < 100; ++i) {
        if (RunProcess("echoscu", arrTls + QStringList{"127.0.0.1", QString::number(nPort)}, nullptr, 5000) == 0)
            return true;
        // A refused connection can fail at once; the pauses alone give the receiver 5 s (100 x 50
        // ms).
        QThread::msleep(50);
    }
    return false;
}

void EmptyFolder(const std::string& strFolder)
{
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(strFolder, error))
        if (entry.is_regular_file())
            std::filesystem::remove(entry.path(), error);
}
