#include "receive/listening.h"

#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "receive/cdicomnetserver.h"
#include "receive/inflight.h"
#include "toolkit/ldicomnet.h"

#include <QHostAddress>
#include <QNetworkInterface>

std::vector<std::string> FindLocalAddresses()
{
    std::vector<std::string> arrAddresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            arrAddresses.push_back(address.toString().toStdString());
    }
    return arrAddresses;
}

bool StartListening(const StationSettings& settings, const std::vector<std::string>& arrAddresses, int nPort,
                    StationEvents* pOwner,
                    std::vector<std::unique_ptr<CDicomNetServer>>& arrServers,
                    const ListenMessageBox& messageBox, const DicomTlsSettings* pTls)
{
    if (arrAddresses.empty())
        return false;
    LDicomNet::StartUp();
    for (auto& pServer : arrServers)
        pServer->Close();
    arrServers.clear();
    LimitReceiveBudget(settings.nMaxInFlightMB);

    int nLastError = 0;
    size_t nFailed = 0;
    for (const std::string& strAddress : arrAddresses) {
        auto pServer = std::make_unique<CDicomNetServer>(settings);
        pServer->m_pOwner = pOwner;
        pServer->SetIdleTimeout(settings.nIdleTimeout * 1000);
        pServer->SetInFlightBudget(&ReceiveBudget());
        if (pTls && pServer->SetTls(*pTls) != 0) {
            messageBox(Format("[Failed] TLS for Listen ( IP: %s ): %s", strAddress.c_str(),
                              pServer->GetTlsErrorText().c_str()), "");
            ++nFailed;
            arrServers.push_back(std::move(pServer));
            continue;
        }
        // As deep as storescp's: a burst of devices connecting at once is not made to wait.
        const int nError = pServer->Listen(strAddress, nPort, 128);
        if (nError != 0) {
            nLastError = nError;
            ++nFailed;
            messageBox(Format("The station cannot receive images on address %s, port %d (error %d).",
                              strAddress.c_str(), nPort, nError),
                       "");
        }
        arrServers.push_back(std::move(pServer));
    }
    if (nFailed == arrAddresses.size()) {
        messageBox(Format("The station receives no images: port %d cannot be opened on any address "
                          "(error %d); another program probably uses it.\r\nClose that program, or "
                          "give [RECEIVER] LocalPort another port, then start the station again.",
                          nPort, nLastError),
                   "Error");
        return false;
    }
    return true;
}
