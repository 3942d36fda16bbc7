#pragma once
// What the receiving benchmarks share: the full-size set they send and a receiver in the bench's
// own process with the settings the station has after start-up.
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/processrunner.h"
#include "tests/support/stationeventsrecorder.h"
#include "tests/support/stationfolder.h"

class CDicomNetServer;

// The three-image set (ROWS x COLUMNS, 16-bit) written into `folder` as set0.dcm .. set2.dcm.
struct BenchSet {
    QStringList arrFiles;
    qint64 nBytes = 0;
};
bool WriteBenchSet(const std::string& folder, int rows, int columns, BenchSet* set);

// What a receive-only station's settings file says: nothing to announce.
constexpr const char* kBenchStationIni = "[SYSTEM]\nWholeSpineType=1\n";

// The two receivers a receiving benchmark compares, each on a free port of 127.0.0.1: the
// station's, in this process with the settings it has at start-up (its folder below `work`), and
// DCMTK's storescp into the folder "storescp" there, which does not flush.
struct BenchReceivers {
    explicit BenchReceivers(const std::string& strWork);
    ~BenchReceivers();  // storescp stops, the station stops listening
    bool bUp = false;   // both answer
    StationFolder stationFolder;
    StationEventsRecorder owner;
    std::vector<std::unique_ptr<CDicomNetServer>> arrServers;
    int nStationPort = 0;
    std::string strScpDir;
    int nScpPort = 0;
    ProcessRunner storescp;
};

// Seconds for echoscu's round trips into the port, or a negative value on failure.
double EchoRoundTrips(int nPort, int nEchoes);
double Median(std::vector<double> arr);

// Seconds for one storescu run of the files into the port of 127.0.0.1 (arrTls: its TLS options,
// empty for plain), or a negative value on failure.
double SendSet(int nPort, const QStringList& arrTls, const QStringList& arrFiles);
// Until echoscu is answered on the port (a bounded number of tries).
bool WaitForEcho(int nPort, const QStringList& arrTls);
// Removes the files directly in the folder, as the station empties it after sending a set.
void EmptyFolder(const std::string& strFolder);
