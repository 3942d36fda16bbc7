#include "tests/support/rawpdu.h"

namespace rawpdu {

QByteArray BE16(uint16_t n)
{
    const char b[2] = {char(n >> 8), char(n)};
    return QByteArray(b, 2);
}

QByteArray BE32(uint32_t n)
{
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(b, 4);
}

uint32_t GetBE32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

QByteArray Pdu(uint8_t nType, const QByteArray& body)
{
    return QByteArray(1, char(nType)) + char(0) + BE32(uint32_t(body.size())) + body;
}

QByteArray Item(uint8_t nType, const QByteArray& body)
{
    return QByteArray(1, char(nType)) + char(0) + BE16(uint16_t(body.size())) + body;
}

qsizetype PduSize(const QByteArray& buffer)
{
    return buffer.size() < 6 ? 0 : 6 + qsizetype(GetBE32(buffer.constData() + 2));
}

QByteArray AssociateRq(const QByteArray& titles, const QByteArray& items)
{
    return Pdu(0x01, BE16(1) + QByteArray(2, '\0') + titles + QByteArray(32, '\0') + items);
}

QByteArray Titles(const std::string& strCalled, const std::string& strCalling)
{
    return QByteArray::fromStdString(strCalled).leftJustified(16, ' ', true) +
           QByteArray::fromStdString(strCalling).leftJustified(16, ' ', true);
}

QByteArray ApplicationContext() { return Item(0x10, "1.2.840.10008.3.1.1.1"); }

QByteArray PresentationContext(uint8_t nID, const std::string& strAbstract, const std::vector<std::string>& arrTransfers)
{
    QByteArray body = QByteArray(1, char(nID)) + QByteArray(3, '\0') + Item(0x30, QByteArray::fromStdString(strAbstract));
    for (const std::string& strTransfer : arrTransfers)
        body += Item(0x40, QByteArray::fromStdString(strTransfer));
    return Item(0x20, body);
}

QByteArray UserInformation(uint32_t nMaxLength, const std::string& strImplementationUID)
{
    QByteArray body = Item(0x51, BE32(nMaxLength));
    if (!strImplementationUID.empty())
        body += Item(0x52, QByteArray::fromStdString(strImplementationUID));
    return Item(0x50, body);
}

QByteArray PData(uint8_t nContextID, uint8_t nHeader, const QByteArray& fragment)
{
    return Pdu(0x04, BE32(uint32_t(fragment.size() + 2)) + char(nContextID) + char(nHeader) + fragment);
}

QByteArray ReleaseRq() { return Pdu(0x05, QByteArray(4, '\0')); }

QByteArray Abort() { return Pdu(0x07, QByteArray(4, '\0')); }

QByteArray CommandElement(uint16_t nElement, const QByteArray& value)
{
    QByteArray padded = value;
    if (padded.size() % 2)
        padded += '\0';
    const uint32_t n = uint32_t(padded.size());
    const char header[8] = {0, 0, char(nElement), char(nElement >> 8), char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return QByteArray(header, 8) + padded;
}

QByteArray US(uint16_t n)
{
    const char b[2] = {char(n), char(n >> 8)};
    return QByteArray(b, 2);
}

QByteArray CommandSet(const QByteArray& elements)
{
    const uint32_t n = uint32_t(elements.size());
    const char length[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return CommandElement(0x0000, QByteArray(length, 4)) + elements;
}

QByteArray StoreRq(uint16_t nMessageID, const std::string& strClassUID, const std::string& strInstanceUID)
{
    return CommandSet(CommandElement(0x0002, QByteArray::fromStdString(strClassUID)) + CommandElement(0x0100, US(0x0001)) +
                      CommandElement(0x0110, US(nMessageID)) + CommandElement(0x0700, US(0)) +
                      CommandElement(0x0800, US(0x0000)) +
                      CommandElement(0x1000, QByteArray::fromStdString(strInstanceUID)));
}

QByteArray EchoRq(uint16_t nMessageID, const std::string& strClassUID)
{
    return RequestWithoutData(0x0030, nMessageID, strClassUID);
}

QByteArray RequestWithoutData(uint16_t nCommandField, uint16_t nMessageID, const std::string& strClassUID)
{
    return CommandSet(CommandElement(0x0002, QByteArray::fromStdString(strClassUID)) +
                      CommandElement(0x0100, US(nCommandField)) + CommandElement(0x0110, US(nMessageID)) +
                      CommandElement(0x0800, US(0x0101)));
}

int CommandStatus(const QByteArray& command)
{
    const auto* p = reinterpret_cast<const uint8_t*>(command.constData());
    const size_t nSize = size_t(command.size());
    for (size_t e = 0; e + 8 <= nSize;) {
        const uint16_t nElement = uint16_t(p[e + 2] | (p[e + 3] << 8));
        const uint32_t nLength = p[e + 4] | (p[e + 5] << 8) | (uint32_t(p[e + 6]) << 16) | (uint32_t(p[e + 7]) << 24);
        if (nElement == 0x0900 && nLength == 2 && e + 10 <= nSize)
            return p[e + 8] | (p[e + 9] << 8);
        e += 8 + size_t(nLength);
    }
    return -1;
}

}  // namespace rawpdu
