#include "toolkit/ldicomnet.h"

// Placeholder operations until the upper layer is in; every notification's default does nothing.
LDicomNet::LDicomNet(const std::string&, uint32_t) : d(nullptr) {}
LDicomNet::~LDicomNet() = default;
int LDicomNet::StartUp() { return NET_SUCCESS; }
int LDicomNet::ShutDown() { return NET_SUCCESS; }
int LDicomNet::Listen(const std::string&, uint32_t, int) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::Accept(LDicomNet*) { return NET_ERROR_NOT_INITIALIZED; }
uint32_t LDicomNet::GetListenPort() const { return 0; }
int LDicomNet::Connect(const std::string&, uint32_t, const std::string&, uint32_t) { return NET_ERROR_NOT_INITIALIZED; }
void LDicomNet::Close() {}
bool LDicomNet::IsConnected() const { return false; }
bool LDicomNet::IsAssociated() const { return false; }
LDicomAssociate* LDicomNet::GetAssociate() { return nullptr; }
int LDicomNet::GetPeerInfo(std::string&, uint32_t*) const { return NET_ERROR_NOT_CONNECTED; }
void LDicomNet::SetArtimTimeout(int) {}
int LDicomNet::GetArtimTimeout() const { return 30000; }
int LDicomNet::SendAssociateRequest(LDicomAssociate*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendAssociateAccept(LDicomAssociate*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendAssociateReject(uint8_t, uint8_t, uint8_t) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendReleaseRequest() { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendReleaseResponse() { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendAbort(uint8_t, uint8_t) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCStoreRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, const std::string&, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCEchoRequest(uint8_t, uint16_t, const std::string&) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCEchoResponse(uint8_t, uint16_t, const std::string&, uint16_t) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCFindRequest(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCFindResponse(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendCCancelRequest(uint8_t, uint16_t) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendNReportRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendNReportResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendNActionRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::SendNActionResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) { return NET_ERROR_NOT_INITIALIZED; }

void LDicomNet::OnConnect(int) {}
void LDicomNet::OnAccept(int) {}
void LDicomNet::OnClose(int, LDicomNet*) {}
void LDicomNet::OnSend(int, uint8_t, uint32_t) {}
void LDicomNet::OnReceive(int, uint8_t, const uint8_t*, uint32_t) {}
void LDicomNet::OnReceiveAssociateRequest(LDicomAssociate*) {}
void LDicomNet::OnReceiveAssociateAccept(LDicomAssociate*) {}
void LDicomNet::OnReceiveAssociateReject(uint8_t, uint8_t, uint8_t) {}
void LDicomNet::OnReceiveReleaseRequest() {}
void LDicomNet::OnReceiveReleaseResponse() {}
void LDicomNet::OnReceiveAbort(uint8_t, uint8_t) {}
void LDicomNet::OnReceiveData(uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t) {}
void LDicomNet::OnReceiveCStoreRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t) {}
void LDicomNet::OnReceiveCEchoRequest(uint8_t, uint16_t, const std::string&) {}
void LDicomNet::OnReceiveCEchoResponse(uint8_t, uint16_t, const std::string&, uint16_t) {}
void LDicomNet::OnReceiveCFindRequest(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCFindResponse(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCGetRequest(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCGetResponse(uint8_t, uint16_t, const std::string&, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCMoveRequest(uint8_t, uint16_t, const std::string&, uint16_t, const std::string&, LDicomDS*) {}
void LDicomNet::OnReceiveCMoveResponse(uint8_t, uint16_t, const std::string&, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCCancelRequest(uint8_t, uint16_t) {}
void LDicomNet::OnReceiveNReportRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNReportResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNGetRequest(uint8_t, uint16_t, const std::string&, const std::string&, const std::vector<uint32_t>&) {}
void LDicomNet::OnReceiveNGetResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNSetRequest(uint8_t, uint16_t, const std::string&, const std::string&, LDicomDS*) {}
void LDicomNet::OnReceiveNSetResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNActionRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNActionResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNCreateRequest(uint8_t, uint16_t, const std::string&, const std::string&, LDicomDS*) {}
void LDicomNet::OnReceiveNCreateResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNDeleteRequest(uint8_t, uint16_t, const std::string&, const std::string&) {}
void LDicomNet::OnReceiveNDeleteResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t) {}
