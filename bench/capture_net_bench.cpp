// The receiving side over the network in both modes: storescu sends the 2500 x 3000 x 16-bit set of
// three images N times (one association per set) into the station with "Receive Type" 0 (the
// assembled data set saved) and then 1 (captured from the raw stream, named, post-processed).
// Prints MB/s of each and the ratio capture / ordinary.
//
//   capture_net_bench [--runs N]
#include "app/cplavexapp.h"
#include "app/settings.h"
#include "receive/cdicomnetserver.h"
#include "receive/creceiveowner.h"
#include "receive/listening.h"
#include "tests/support/rcvsupport.h"
#include "toolkit/lbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

class SilentOwner : public CReceiveOwner {
public:
    int OnReceiveNotify(const ReceiveNotifyInfo&) override { return 0; }
};

// Seconds for nRuns storescu runs of the set into a station in the given mode, negative on failure.
double Receive(const std::string& strWork, const QStringList& arrFiles, int nRuns, int nReceiveType)
{
    std::ofstream(g_strIniPath, std::ios::binary)
        << "[CONTROL]\nReceive Type=" << nReceiveType << "\n[NameRule]\nFilename=516\n";
    g_strReceiveDir = JoinPath(JoinPath(strWork, "mode" + std::to_string(nReceiveType)), "CR_1205");
    SilentOwner owner;
    std::vector<std::unique_ptr<CDicomNetServer>> arrServers;
    const int nPort = RcvFreePort();
    if (!StartListening({"127.0.0.1"}, nPort, &owner, arrServers, [](const std::string& s, const std::string&) {
            std::fprintf(stderr, "%s\n", s.c_str());
        }))
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < nRuns; ++i) {
        QString strOutput;
        QStringList arrArguments{"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(nPort)};
        if (RcvRun("storescu", arrArguments << arrFiles, &strOutput, 300000) != 0) {
            std::fprintf(stderr, "storescu failed: %s\n", qPrintable(strOutput));
            return -1;
        }
    }
    return timer.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    theApp();  // made first, as in the station: making it empties the process-wide settings
    int nRuns = 20;
    const QStringList arrArgs = app.arguments();
    for (int i = 1; i < arrArgs.size(); ++i) {
        if (arrArgs[i] == "--runs" && i + 1 < arrArgs.size()) {
            nRuns = arrArgs[++i].toInt();
        } else {
            std::printf("usage: capture_net_bench [--runs N]\n");
            return 2;
        }
    }
    QTemporaryDir work(QDir::tempPath() + "/capture_net_bench-XXXXXX");
    if (!work.isValid())
        return 1;
    const std::string strWork = work.path().toStdString();
    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS);

    QStringList arrFiles;
    qint64 nBytes = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string strPath = JoinPath(strWork, "set" + std::to_string(i) + ".dcm");
        if (RcvWriteCrImage(strPath, 3000, 2500, i).empty())
            return 1;
        arrFiles << QString::fromStdString(strPath);
        nBytes += static_cast<qint64>(std::filesystem::file_size(strPath));
    }
    g_strWorkDir = strWork;
    g_strIniPath = JoinPath(strWork, "ZuderazOzariru.ini");
    g_strLogPath = JoinPath(strWork, "ZuderazOzariruLog.txt");
    g_strLocalAE = "ZUDERAZOZARIRU";
    g_nWholeSpineType = 1;

    const double dOrdinary = Receive(strWork, arrFiles, nRuns, 0);
    const double dCapture = Receive(strWork, arrFiles, nRuns, 1);
    if (dOrdinary <= 0 || dCapture <= 0)
        return 1;
    const double dMegabytes = double(nBytes) * nRuns / 1e6;
    std::printf("set of 3 x 2500 x 3000 x 16 bit (%.1f MB), %d runs\n", double(nBytes) / 1e6, nRuns);
    std::printf("Receive Type 0 (assembled): %8.1f MB/s (%.2f s)\n", dMegabytes / dOrdinary, dOrdinary);
    std::printf("Receive Type 1 (capture):   %8.1f MB/s (%.2f s)\n", dMegabytes / dCapture, dCapture);
    std::printf("ratio capture / assembled time: %.2f\n", dCapture / dOrdinary);
    return 0;
}
