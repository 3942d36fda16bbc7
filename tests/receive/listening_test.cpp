// Local addresses and the listening endpoints made on them.
#include "rcvfixture.h"

#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "tests/support/rcvsupport.h"
#include "tests/support/netport.h"

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>

namespace {

// Opens listening endpoints on local addresses and collects the message boxes that StartListening
// would show the operator. Recorder returns a callback that appends to m_arrBoxes, and
// m_arrServers keeps the endpoints from call to call within a test. A count of boxes therefore
// includes those of earlier calls unless the test clears them.
struct Box {
    std::string strText, strCaption;
};

class ListeningTest : public RcvStationTest {
protected:
    ListenMessageBox Recorder()
    {
        return [this](const std::string& strText, const std::string& strCaption) {
            m_arrBoxes.push_back({strText, strCaption});
        };
    }
    std::vector<Box> m_arrBoxes;
    std::vector<std::unique_ptr<CDicomNetServer>> m_arrServers;
};

TEST_F(ListeningTest, LocalAddressesAreIPv4WithLoopback)
{
    const std::vector<std::string> arrAddresses = FindLocalAddresses();
    // The addresses of the machine vary, so only loopback is looked for by name; the rest are
    // checked for their protocol alone.
    EXPECT_NE(std::find(arrAddresses.begin(), arrAddresses.end(), "127.0.0.1"), arrAddresses.end());
    for (const std::string& strAddress : arrAddresses)
        EXPECT_EQ(QHostAddress(QString::fromStdString(strAddress)).protocol(), QAbstractSocket::IPv4Protocol)
            << strAddress;
}

TEST_F(ListeningTest, ListensOnAFreePortWithoutAMessage)
{
    const int nPort = FreePort();
    ASSERT_NE(nPort, 0);
    StationEventsRecorder owner;
    EXPECT_TRUE(StartListening(m_settings, {"127.0.0.1"}, nPort, &owner, m_arrServers, Recorder()));
    ASSERT_EQ(m_arrServers.size(), 1u);
    EXPECT_EQ(m_arrServers[0]->m_pOwner, &owner);
    EXPECT_EQ(m_arrServers[0]->GetListenPort(), static_cast<uint32_t>(nPort));
    EXPECT_TRUE(m_arrBoxes.empty());

    // Listening again replaces the endpoints.
    EXPECT_TRUE(StartListening(m_settings, {"127.0.0.1"}, nPort, &owner, m_arrServers, Recorder()));
    EXPECT_EQ(m_arrServers.size(), 1u);
    EXPECT_TRUE(m_arrBoxes.empty());
}

TEST_F(ListeningTest, EachFailedAddressIsToldAndAllFailedEndsWithTheErrorBox)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const int nPort = occupant.serverPort();
    EXPECT_FALSE(StartListening(m_settings, {"127.0.0.1", "203.0.113.7"}, nPort, nullptr, m_arrServers, Recorder()));
    ASSERT_EQ(m_arrBoxes.size(), 3u);
    const std::string port = std::to_string(nPort);
    EXPECT_EQ(m_arrBoxes[0].strText.rfind("The station cannot receive images on address 127.0.0.1, port " + port, 0), 0u)
        << m_arrBoxes[0].strText;
    EXPECT_EQ(m_arrBoxes[1].strText.rfind("The station cannot receive images on address 203.0.113.7, port " + port, 0), 0u);
    EXPECT_EQ(m_arrBoxes[2].strCaption, "Error");
    // What happened, and what the operator can do about it.
    EXPECT_EQ(m_arrBoxes[2].strText.rfind("The station receives no images: port " + port + " cannot be opened", 0), 0u)
        << m_arrBoxes[2].strText;
    EXPECT_NE(m_arrBoxes[2].strText.find("give [RECEIVER] LocalPort another port"), std::string::npos);
    EXPECT_EQ(m_arrServers.size(), 2u) << "failed endpoints stay until the dialog goes";

    // One good address among bad ones is enough.
    m_arrBoxes.clear();
    EXPECT_TRUE(StartListening(m_settings, {"203.0.113.7", "127.0.0.1"}, FreePort(), nullptr, m_arrServers, Recorder()));
    EXPECT_EQ(m_arrBoxes.size(), 1u);
}

TEST_F(ListeningTest, NoAddressMeansNoEndpointAndNoMessage)
{
    EXPECT_FALSE(StartListening(m_settings, {}, FreePort(), nullptr, m_arrServers, Recorder()));
    EXPECT_TRUE(m_arrServers.empty());
    EXPECT_TRUE(m_arrBoxes.empty());
}

} // namespace
