#include "bench/support/benchreceiver.h"

#include <filesystem>

#include "app/cplavexapp.h"
#include "app/settings.h"
#include "tests/support/rcvsupport.h"

bool WriteBenchSet(const std::string& folder, int rows, int columns, BenchSet* set)
{
    for (int i = 0; i < 3; ++i) {
        const std::string strPath = JoinPath(folder, "set" + std::to_string(i) + ".dcm");
        if (RcvWriteCrImage(strPath, rows, columns, i).empty())
            return false;
        set->arrFiles << QString::fromStdString(strPath);
        set->nBytes += static_cast<qint64>(std::filesystem::file_size(strPath));
    }
    return true;
}

void UseBenchStation(const std::string& work)
{
    theApp().m_bReceiving = 0;
    g_strWorkDir = work;
    g_strIniPath = JoinPath(work, "ZuderazOzariru.ini");
    g_strLogPath = JoinPath(work, "ZuderazOzariruLog.txt");
    g_strReceiveDir = JoinPath(JoinPath(work, "station"), "CR_1205");
    g_strLocalAE = "ZUDERAZOZARIRU";
    g_nWholeSpineType = 1;  // nothing to announce
}
