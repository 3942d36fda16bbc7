// Durable receiving under pressure: storescu sends N distinct full-size images (2500 x 3000 x
// 16 bit) on one association into the station's receiver with [RECEIVER] Fsync 1 (every image and
// its name flushed to disk before it is answered) and into DCMTK's storescp (which does not
// flush), taking turns and swapping places every round; then echoscu's round trips the same way.
// Each in three conditions: idle, beside a busy loop on every core, beside a parallel compile
// (one compiler a core, over and over). Prints per condition the median times, the ratio of the
// medians storescp / station (1.0 or more: at least as fast), the spread of the rounds' ratios
// and the load average seen. Last, with MaxInFlightMB 256 and three raw peers that stall inside
// 160 MB images and then trickle two bytes every half second, how long another device's small
// image takes to be stored.
//
//   receive_pressure_bench [--rounds N] [--images N] [--echoes N] [--dir FOLDER]
//                          [--conditions idle,busy,build]
#include "bench/support/benchreceiver.h"
#include "app/settings.h"
#include "receive/inflight.h"
#include "tests/support/processrunner.h"
#include "tests/support/rcvrawpeer.h"
#include "tests/support/rcvsupport.h"
#include "toolkit/lbase.h"
#include "toolkit/lfilesync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Something that keeps every core busy while it lives: sh loops, or compilers run over and over
// on a source heavy with templates, as a parallel build does (CPU, memory, reading headers).
class Load {
public:
    Load(const std::string& strKind, const std::string& strWork)
    {
        QString strLoop = "while :; do :; done";
        if (strKind == "build") {
            const std::string strSource = JoinPath(strWork, "heavy.cpp");
            std::ofstream(strSource) << "#include <algorithm>\n#include <future>\n#include <iostream>\n#include <map>\n"
                                        "#include <regex>\n#include <string>\n#include <vector>\n"
                                        "int main() { std::map<std::string, std::vector<std::regex>> m;"
                                        " auto f = std::async([&] { return m.size(); });"
                                        " std::cout << f.get(); }\n";
            strLoop = QString("while :; do c++ -std=c++17 -O2 -c -o /dev/null %1; done")
                          .arg(QString::fromStdString(strSource));
        }
        const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; strKind != "idle" && i < nCores; ++i) {
            m_arrRunners.push_back(std::make_unique<ProcessRunner>());
            m_arrRunners.back()->SetStopGrace(0);
            m_arrRunners.back()->Start("sh", {"-c", strLoop});
        }
    }

private:
    std::vector<std::unique_ptr<ProcessRunner>> m_arrRunners;
};

// The two receivers take turns, swapping places every round; each round's ratio storescp /
// station. False when a run failed.
bool Alternate(int nRounds, const std::function<double(bool bStation)>& run, std::vector<double>& arrStation,
               std::vector<double>& arrScp)
{
    for (int i = 0; i < nRounds; ++i) {
        for (const bool bStation : {i % 2 == 0, i % 2 != 0}) {
            const double d = run(bStation);
            if (d < 0)
                return false;
            (bStation ? arrStation : arrScp).push_back(d);
        }
    }
    return true;
}

void Report(const char* pszWhat, const std::vector<double>& arrStation, const std::vector<double>& arrScp)
{
    std::vector<double> arrRatios;
    for (size_t i = 0; i < arrStation.size(); ++i)
        arrRatios.push_back(arrScp[i] / arrStation[i]);
    std::printf("  %-28s station %6.2f s, storescp %6.2f s (medians); ratio %.2f, rounds %.2f-%.2f\n", pszWhat,
                Median(arrStation), Median(arrScp), Median(arrScp) / Median(arrStation),
                *std::min_element(arrRatios.begin(), arrRatios.end()),
                *std::max_element(arrRatios.begin(), arrRatios.end()));
}

// The data set of a file the bench wrote (explicit VR little endian): what follows its meta group.
std::vector<uint8_t> DataSetOf(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 144 || bytes.mid(128, 4) != "DICM")
        return {};
    uint32_t nGroup = 0;
    std::memcpy(&nGroup, bytes.constData() + 140, 4);  // (0002,0000) UL, little endian
    const qsizetype nStart = 144 + qsizetype(nGroup);
    return std::vector<uint8_t>(bytes.begin() + nStart, bytes.end());
}

// Seconds for a small image into the station while three raw peers trickle inside 160 MB images
// with the budget at 256 MB, or a negative value on failure.
double SmallImageWait(int nPort, const std::string& strWork)
{
    const std::string strBig = JoinPath(strWork, "big.dcm"), strSmall = JoinPath(strWork, "small.dcm");
    if (WriteTestImage(strBig, RcvCrImage(10240, 9216, 7)).empty() ||
        WriteTestImage(strSmall, RcvCrImage(512, 512, 8)).empty())
        return -1;
    const std::vector<uint8_t> arrDataSet = DataSetOf(strBig);
    constexpr size_t kStall = size_t(160) << 20;
    if (arrDataSet.size() <= kStall)
        return -1;
    LimitReceiveBudget(256);
    std::atomic<int> nStalled{0}, nEnded{0};
    std::atomic<bool> bStop{false};
    std::vector<std::thread> arrPeers;
    for (int i = 0; i < 3; ++i) {
        arrPeers.emplace_back([&, i] {
            RcvRawPeer peer;
            const std::string strClass = "1.2.840.10008.5.1.4.1.1.1";
            if (peer.Connect(nPort) && peer.Associate("ZUDERAZOZARIRU", {{1, strClass, {"1.2.840.10008.1.2.1"}}}) == 2 &&
                peer.SendStore(1, 1, strClass, "1.2.826.0.1.3680043.2.1143.977." + std::to_string(i), arrDataSet,
                               16000, kStall)) {
                ++nStalled;
                for (size_t n = kStall; !bStop && n + 2 < arrDataSet.size(); n += 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    if (!peer.SendFragment(1, arrDataSet.data() + n, 2, false))
                        break;
                }
                peer.SendAbort();
            } else {
                ++nStalled;  // counted, so that the bench does not wait for it
            }
            peer.Close();
            ++nEnded;
        });
    }
    QElapsedTimer stalling;
    stalling.start();
    while (nStalled < 3 && stalling.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double dWait = nStalled == 3 ? SendSet(nPort, {}, {QString::fromStdString(strSmall)}) : -1;
    bStop = true;
    QElapsedTimer ending;
    ending.start();
    while (nEnded < 3 && ending.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (std::thread& peer : arrPeers)
        peer.join();
    return dWait;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nRounds = 5, nImages = 30, nEchoes = 1000;
    QString strBase;
    QStringList arrConditions = {"idle", "busy", "build"};
    const QStringList arrArgs = app.arguments();
    for (int i = 1; i < arrArgs.size(); ++i) {
        if (arrArgs[i] == "--rounds" && i + 1 < arrArgs.size())
            nRounds = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--images" && i + 1 < arrArgs.size())
            nImages = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--echoes" && i + 1 < arrArgs.size())
            nEchoes = arrArgs[++i].toInt();
        else if (arrArgs[i] == "--dir" && i + 1 < arrArgs.size())
            strBase = arrArgs[++i];
        else if (arrArgs[i] == "--conditions" && i + 1 < arrArgs.size())
            arrConditions = arrArgs[++i].split(',');
        else {
            std::printf("usage: receive_pressure_bench [--rounds N] [--images N] [--echoes N] [--dir FOLDER] "
                        "[--conditions idle,busy,build]\n");
            return 2;
        }
    }
    QTemporaryDir work(strBase.isEmpty() ? QDir::tempPath() + "/receive_pressure-XXXXXX"
                                         : strBase + "/receive_pressure-XXXXXX");
    if (!work.isValid() || nRounds < 1 || nImages < 1)
        return 1;
    const std::string strWork = work.path().toStdString();

    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS);
    QStringList arrFiles;
    qint64 nBytes = 0;
    for (int i = 0; i < nImages; ++i) {
        const std::string strPath = JoinPath(strWork, "image" + std::to_string(i) + ".dcm");
        if (WriteTestImage(strPath, RcvCrImage(3000, 2500, i)).empty())
            return 1;
        arrFiles << QString::fromStdString(strPath);
        nBytes += QFileInfo(QString::fromStdString(strPath)).size();
    }

    SetFileSync(true);
    BenchReceivers receivers(strWork);
    if (!receivers.bUp)
        return 1;
    const int nStationPort = receivers.nStationPort, nScpPort = receivers.nScpPort;

    std::printf("%d distinct images of 2500 x 3000 x 16 bit (%.0f MB) a round, %d rounds, station with Fsync 1\n",
                nImages, double(nBytes) / 1e6, nRounds);
    for (const QString& strCondition : arrConditions) {
        const std::string strLoadBefore = LoadAverage();
        std::vector<double> arrStation, arrScp, arrEchoStation, arrEchoScp;
        bool bDone = false;
        {
            const Load load(strCondition.toStdString(), strWork);
            const auto store = [&](bool bStation) {
                const double d = SendSet(bStation ? nStationPort : nScpPort, {}, arrFiles);
                EmptyFolder(bStation ? receivers.stationFolder.settings.strReceiveDir : receivers.strScpDir);
                return d;
            };
            const auto echo = [&](bool bStation) { return EchoRoundTrips(bStation ? nStationPort : nScpPort, nEchoes); };
            bDone = Alternate(nRounds, store, arrStation, arrScp) &&
                    (nEchoes <= 0 || Alternate(nRounds, echo, arrEchoStation, arrEchoScp));
        }
        if (!bDone)
            return 1;
        std::printf("%s (load average before %s, after %s):\n", qPrintable(strCondition), strLoadBefore.c_str(),
                    LoadAverage().c_str());
        Report("receiving, Fsync 1:", arrStation, arrScp);
        if (!arrEchoStation.empty())
            Report(qPrintable(QString("C-ECHO x %1:").arg(nEchoes)), arrEchoStation, arrEchoScp);
        std::fflush(stdout);
    }
    const std::string strLoadBefore = LoadAverage();
    const double dWait = SmallImageWait(nStationPort, strWork);
    std::printf("small image stored while three peers trickle inside 160 MB images, MaxInFlightMB 256: %.2f s "
                "(load average %s)\n",
                dWait, strLoadBefore.c_str());
    return dWait < 0 ? 1 : 0;
}
