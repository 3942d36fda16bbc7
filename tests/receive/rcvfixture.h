#pragma once

// Shared by the receiving side's unit and interop tests: process-wide settings pointed at a fresh
// temporary working folder, an owner that records status lines, and a main window that records
// the messages posted to it.

#include "app/cplavexapp.h"
#include "app/messages.h"
#include "app/settings.h"
#include "receive/capturefiling.h"
#include "receive/cdicomnetclient.h"
#include "receive/cpdatacapture.h"
#include "receive/creceiveowner.h"
#include "receive/filingreport.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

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

class RcvRecordingOwner : public CReceiveOwner {
public:
    struct Line {
        std::string strText;
        int nCode;
        uint32_t hParent;
    };
    int OnReceiveNotify(const ReceiveNotifyInfo& info) override
    {
        m_arrLines.push_back({info.pszText, info.nCode, info.hParent});
        if (m_onLine)
            m_onLine(m_arrLines.back());
        return m_nAnswer;
    }
    bool Saw(const std::string& strText) const
    {
        for (const Line& line : m_arrLines)
            if (line.strText == strText)
                return true;
        return false;
    }
    std::vector<Line> m_arrLines;
    int m_nAnswer = 0;
    // Sees each line as it comes, for tests that interleave it with other events.
    std::function<void(const Line&)> m_onLine;
};

// Files the capture's oldest finished object here and now, as the filing thread does, and tells
// its report through the peer; false when no object is finished.
inline bool RcvFileFinished(CPDataCapture& capture, CDicomNetClient& peer, uint16_t& nStatus)
{
    CapturedObject object;
    if (!capture.TakeFinished(object))
        return false;
    FilingReport report;
    nStatus = FileCapturedObject(object, report);
    peer.Tell(report);
    return true;
}

class RcvMainWindow : public QObject {
public:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == static_cast<QEvent::Type>(WM_RECEIVE_COMPLETE)) {
            m_arrComplete.push_back(static_cast<int>(static_cast<CMessageEvent*>(pEvent)->m_lParam));
            return true;
        }
        return QObject::event(pEvent);
    }
    std::vector<int> m_arrComplete; // lParam of every WM_RECEIVE_COMPLETE
};

// Settings of a station whose working folder is a fresh temporary one.
class RcvStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RcvEnsureApplication();
        // Every peer reads and writes the receiving flag of the one application object.
        theApp().m_bReceiving = 0;
        ASSERT_TRUE(m_dir.isValid());
        m_strWork = m_dir.path().toStdString();
        g_strWorkDir = m_strWork;
        g_strIniPath = JoinPath(m_strWork, "ZuderazOzariru.ini");
        g_strLogPath = JoinPath(m_strWork, "ZuderazOzariruLog.txt");
        g_strReceiveDir = JoinPath(JoinPath(m_strWork, "dcm"), "CR_1205");
        g_strLocalAE = "ZUDERAZOZARIRU";
        g_nWholeSpineType = 0;
        g_pMainWnd = &m_mainWnd;
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        g_pMainWnd = nullptr;
    }
    void WriteIni(const std::string& strText)
    {
        std::ofstream(g_strIniPath, std::ios::binary) << strText;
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

    QTemporaryDir m_dir;
    std::string m_strWork;
    RcvMainWindow m_mainWnd;
};
