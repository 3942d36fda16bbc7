#pragma once

// A receiving station in the test process: endpoints on 127.0.0.1 and a free port, with the
// settings of RcvStationTest, and the helpers its interop tests share.

#include "tests/receive/rcvfixture.h"

#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "tests/support/rcvsupport.h"
#include "tests/support/netport.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

class RcvListeningTest : public RcvStationTest {
protected:
    void SetUp() override
    {
        RcvStationTest::SetUp();
        m_nPort = FreePort();
        ASSERT_NE(m_nPort, 0);
        ASSERT_TRUE(StartListening(m_settings, {"127.0.0.1"}, m_nPort, &m_owner, m_arrServers,
                                   [](const std::string& strText, const std::string&) {
                                       ADD_FAILURE() << strText;
                                   }));
        m_strSend = JoinPath(m_strWork, "send");
        std::filesystem::create_directories(m_strSend);
    }
    void TearDown() override
    {
        m_arrServers.clear();
        RcvStationTest::TearDown();
    }
    // Runs the event loop until the condition holds or nTimeoutMs passes.
    static bool PumpUntil(const std::function<bool()>& condition, int nTimeoutMs = 10000)
    {
        return NetWaitUntil(condition, nTimeoutMs);
    }
    // Writes nCount CR images into the send folder; returns their paths, and their UIDs in *pUIDs.
    std::vector<std::string> MakeSet(int nCount, const std::string& strPrefix = "img",
                                     std::vector<std::string>* pUIDs = nullptr)
    {
        std::vector<std::string> arrPaths;
        for (int i = 0; i < nCount; ++i) {
            const std::string strPath = JoinPath(m_strSend, strPrefix + std::to_string(i) + ".dcm");
            const std::string strUID = WriteTestImage(strPath, RcvCrImage(300, 260, i));
            EXPECT_FALSE(strUID.empty());
            arrPaths.push_back(strPath);
            if (pUIDs)
                pUIDs->push_back(strUID);
        }
        return arrPaths;
    }
    QStringList StorescuArguments(const std::vector<std::string>& arrFiles,
                                  const QStringList& arrOptions = {},
                                  const QString& strCalled = "ZUDERAZOZARIRU") const
    {
        QStringList arrArguments = arrOptions;
        arrArguments << "-aet" << "STORESCU" << "-aec" << strCalled << "127.0.0.1" << QString::number(m_nPort);
        for (const std::string& strFile : arrFiles)
            arrArguments << QString::fromStdString(strFile);
        return arrArguments;
    }
    std::string Received(const std::string& strUID) const
    {
        return JoinPath(m_settings.strReceiveDir, strUID + ".dcm");
    }

    int m_nPort = 0;
    StationEventsRecorder m_owner;
    std::vector<std::unique_ptr<CDicomNetServer>> m_arrServers;
    std::string m_strSend;
};
