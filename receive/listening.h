#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDicomNetServer;
class StationEvents;
struct DicomTlsSettings;
struct StationSettings;

// This host's IPv4 interface addresses, loopback included, in system order. A host-name lookup
// alone often yields only 127.0.1.1 here, which would leave the station unreachable.
std::vector<std::string> FindLocalAddresses();

// Shows a message box with an OK button only; an empty caption means the application's name.
using ListenMessageBox = std::function<void(const std::string& strText, const std::string& strCaption)>;

// Makes one endpoint per address listen on nPort (backlog 128), speaking TLS with pTls when it is
// given, closing and replacing the endpoints in arrServers; they keep a reference to settings. Each failed address is told through messageBox and stays in arrServers; true when
// at least one endpoint listens. With no address: false, nothing created, nothing shown.
bool StartListening(const StationSettings& settings, const std::vector<std::string>& arrAddresses, int nPort,
                    StationEvents* pOwner,
                    std::vector<std::unique_ptr<CDicomNetServer>>& arrServers,
                    const ListenMessageBox& messageBox, const DicomTlsSettings* pTls = nullptr);
