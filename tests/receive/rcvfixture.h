#pragma once

// Shared by the receiving side's unit and interop tests: a station folder of its own for each
// test. The peers' owner is a StationEventsRecorder.

#include "app/settings.h"
#include "receive/capturefiling.h"
#include "receive/cdicomnetclient.h"
#include "receive/cpdatacapture.h"
#include "app/stationevents.h"
#include "receive/filingreport.h"
#include "tests/support/stationeventsrecorder.h"
#include "tests/support/rcvsupport.h"
#include "tests/support/stationfolder.h"
#include "toolkit/ldicomds.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

// Posted events and sockets need an application object; one serves the whole test program.
inline void RcvEnsureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "receive_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Files the capture's oldest finished object here and now, as the filing thread does, and tells
// its report through the peer; false when no object is finished.
inline bool RcvFileFinished(PDataCapture& capture, CDicomNetClient& peer, uint16_t& nStatus)
{
    CapturedObject object;
    if (!capture.TakeFinished(object))
        return false;
    FilingReport report;
    nStatus = FileCapturedObject(object, report);
    peer.Tell(report);
    return true;
}

// A station with the default settings in a fresh temporary working folder.
class RcvStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RcvEnsureApplication();
        ASSERT_FALSE(m_strWork.empty());
    }
    void TearDown() override { QCoreApplication::processEvents(); }
    void WriteIni(const std::string& strText) { m_folder.WriteIni(strText); }
    // A small CR image read into ds, as a peer holds one it is about to file; its instance UID.
    std::string LoadSmallCrImage(LDicomDS& ds) const
    {
        const std::string strSource = JoinPath(m_strWork, "source.dcm");
        const std::string strUID = WriteTestImage(strSource, RcvCrImage(16, 12, 1));
        if (strUID.empty() || ds.LoadDS(strSource) != 0)
            return {};
        std::filesystem::remove(strSource);
        return strUID;
    }
    // Plain files and folders directly in the folder, by name.
    static std::vector<std::string> Entries(const std::string& strFolder)
    {
        std::vector<std::string> arrNames;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(strFolder, error))
            arrNames.push_back(entry.path().filename().string());
        std::sort(arrNames.begin(), arrNames.end());
        return arrNames;
    }

    StationFolder m_folder;
    StationSettings& m_settings = m_folder.settings;
    const std::string m_strWork = m_folder.Path();
};
