#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

// Hand-made upper-layer PDUs (PS3.8 9.3) and DIMSE command sets (PS3.7 E.1) for the scripted and
// raw peers of the network tests. Written apart from the toolkit's own codec, so that a fault in
// the codec cannot hide itself, and free to make what no codec would: broken lengths, missing
// items, titles of any size.
namespace rawpdu {

QByteArray BE16(uint16_t n);
QByteArray BE32(uint32_t n);
uint32_t GetBE32(const char* p);

// A PDU: its type, a reserved byte, the 4-byte length of the body, the body.
QByteArray Pdu(uint8_t nType, const QByteArray& body);
// A variable item: its type, a reserved byte, the 2-byte length of the body, the body.
QByteArray Item(uint8_t nType, const QByteArray& body);
// The size of the whole PDU that starts the buffer (header included), 0 while its header is short.
qsizetype PduSize(const QByteArray& buffer);

// A-ASSOCIATE-RQ: protocol version 1, the AE title fields as given (32 bytes when well formed:
// see Titles), 32 reserved bytes, then the items.
QByteArray AssociateRq(const QByteArray& titles, const QByteArray& items);
// Called and calling AE titles, each padded with spaces to its 16 bytes.
QByteArray Titles(const std::string& strCalled, const std::string& strCalling);
// The DICOM application context name item.
QByteArray ApplicationContext();
QByteArray PresentationContext(uint8_t nID, const std::string& strAbstract, const std::vector<std::string>& arrTransfers);
// User information: the maximum length and, when given, the implementation class UID.
QByteArray UserInformation(uint32_t nMaxLength, const std::string& strImplementationUID = {});

// A P-DATA-TF of one PDV; nHeader is its message control header (bit 0 command, bit 1 last).
QByteArray PData(uint8_t nContextID, uint8_t nHeader, const QByteArray& fragment);
QByteArray ReleaseRq();
QByteArray Abort();

// Command set elements in implicit VR little endian; an odd value is padded with a zero byte.
QByteArray CommandElement(uint16_t nElement, const QByteArray& value);
QByteArray US(uint16_t n);
// The elements led by their group length (0000,0000).
QByteArray CommandSet(const QByteArray& elements);
// C-STORE-RQ (a data set follows) and C-ECHO-RQ.
QByteArray StoreRq(uint16_t nMessageID, const std::string& strClassUID, const std::string& strInstanceUID);
QByteArray EchoRq(uint16_t nMessageID, const std::string& strClassUID);
// Any request by its command field, without a data set.
QByteArray RequestWithoutData(uint16_t nCommandField, uint16_t nMessageID, const std::string& strClassUID);
// The Status (0000,0900) of a command set, or -1 when it has none.
int CommandStatus(const QByteArray& command);

}  // namespace rawpdu
