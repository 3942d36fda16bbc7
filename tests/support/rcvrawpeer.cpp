#include "rcvrawpeer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include <algorithm>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t n) // big-endian, PDU fields
{
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
}

void Put32(std::vector<uint8_t>& out, uint32_t n)
{
    Put16(out, uint16_t(n >> 16));
    Put16(out, uint16_t(n));
}

uint32_t Get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutItem(std::vector<uint8_t>& out, uint8_t nType, const std::vector<uint8_t>& arrValue)
{
    out.push_back(nType);
    out.push_back(0);
    Put16(out, uint16_t(arrValue.size()));
    out.insert(out.end(), arrValue.begin(), arrValue.end());
}

std::vector<uint8_t> Text(const std::string& strText)
{
    return std::vector<uint8_t>(strText.begin(), strText.end());
}

std::vector<uint8_t> Pdu(uint8_t nType, const std::vector<uint8_t>& arrBody)
{
    std::vector<uint8_t> out{nType, 0};
    Put32(out, uint32_t(arrBody.size()));
    out.insert(out.end(), arrBody.begin(), arrBody.end());
    return out;
}

// Command set elements: implicit VR little endian (PS3.7 6.3.1).
void PutElement(std::vector<uint8_t>& out, uint16_t nElement, std::vector<uint8_t> arrValue)
{
    if (arrValue.size() % 2)
        arrValue.push_back(0);
    const uint8_t header[] = {0, 0, uint8_t(nElement), uint8_t(nElement >> 8), uint8_t(arrValue.size()),
                              uint8_t(arrValue.size() >> 8), uint8_t(arrValue.size() >> 16),
                              uint8_t(arrValue.size() >> 24)};
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), arrValue.begin(), arrValue.end());
}

std::vector<uint8_t> US(uint16_t n)
{
    return {uint8_t(n), uint8_t(n >> 8)};
}

std::vector<uint8_t> CommandSet(const std::vector<uint8_t>& arrElements)
{
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(arrElements.size());
    PutElement(out, 0x0000, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    out.insert(out.end(), arrElements.begin(), arrElements.end());
    return out;
}

std::vector<uint8_t> DataPdu(uint8_t nContext, uint8_t nHeader, const uint8_t* pBytes, size_t nBytes)
{
    std::vector<uint8_t> arrBody;
    Put32(arrBody, uint32_t(nBytes + 2));
    arrBody.push_back(nContext);
    arrBody.push_back(nHeader);
    arrBody.insert(arrBody.end(), pBytes, pBytes + nBytes);
    return Pdu(0x04, arrBody);
}

} // namespace

RcvRawPeer::RcvRawPeer() = default;

RcvRawPeer::~RcvRawPeer()
{
    Close();
}

bool RcvRawPeer::Connect(int nPort)
{
    m_pSocket = std::make_unique<QTcpSocket>();
    m_pSocket->connectToHost(QHostAddress::LocalHost, quint16(nPort));
    return m_pSocket->waitForConnected(5000);
}

bool RcvRawPeer::Write(const std::vector<uint8_t>& arrBytes)
{
    if (!m_pSocket || m_pSocket->write(reinterpret_cast<const char*>(arrBytes.data()), qint64(arrBytes.size())) !=
                          qint64(arrBytes.size()))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (m_pSocket->bytesToWrite() > 0 && timer.elapsed() < 10000)
        if (!m_pSocket->waitForBytesWritten(100) && m_pSocket->state() != QAbstractSocket::ConnectedState)
            return false;
    return m_pSocket->bytesToWrite() == 0;
}

std::vector<uint8_t> RcvRawPeer::ReadPdu(int nTimeoutMs)
{
    if (!m_pSocket)
        return {};
    QElapsedTimer timer;
    timer.start();
    auto waitFor = [&](qint64 nBytes) {
        while (m_pSocket->bytesAvailable() < nBytes && timer.elapsed() < nTimeoutMs)
            if (!m_pSocket->waitForReadyRead(50) && m_pSocket->state() != QAbstractSocket::ConnectedState)
                break;
        return m_pSocket->bytesAvailable() >= nBytes;
    };
    if (!waitFor(6))
        return {};
    uint8_t header[6];
    m_pSocket->peek(reinterpret_cast<char*>(header), 6);
    const uint32_t nLength = Get32(header + 2);
    if (nLength > (64u << 20) || !waitFor(qint64(6) + nLength))
        return {};
    std::vector<uint8_t> arrPdu(6 + size_t(nLength));
    m_pSocket->read(reinterpret_cast<char*>(arrPdu.data()), qint64(arrPdu.size()));
    return arrPdu;
}

uint8_t RcvRawPeer::Associate(const std::string& strCalled, const std::vector<Context>& arrContexts)
{
    std::vector<uint8_t> arrBody;
    Put16(arrBody, 1); // protocol version
    Put16(arrBody, 0);
    std::string strCalledField = strCalled, strCalling = "RAWPEER";
    strCalledField.resize(16, ' ');
    strCalling.resize(16, ' ');
    arrBody.insert(arrBody.end(), strCalledField.begin(), strCalledField.end());
    arrBody.insert(arrBody.end(), strCalling.begin(), strCalling.end());
    arrBody.insert(arrBody.end(), 32, 0);
    PutItem(arrBody, 0x10, Text("1.2.840.10008.3.1.1.1"));
    for (const Context& context : arrContexts) {
        std::vector<uint8_t> arrItem{context.nID, 0, 0, 0};
        PutItem(arrItem, 0x30, Text(context.strAbstract));
        for (const std::string& strTransfer : context.arrTransfers)
            PutItem(arrItem, 0x40, Text(strTransfer));
        PutItem(arrBody, 0x20, arrItem);
    }
    std::vector<uint8_t> arrUser, arrMax;
    Put32(arrMax, 16384);
    PutItem(arrUser, 0x51, arrMax);
    PutItem(arrUser, 0x52, Text("1.2.3.4.5"));
    PutItem(arrBody, 0x50, arrUser);
    if (!Write(Pdu(0x01, arrBody)))
        return 0;

    const std::vector<uint8_t> arrAnswer = ReadPdu(10000);
    if (arrAnswer.empty())
        return 0;
    if (arrAnswer[0] == 0x02) {
        // Variable items start after the 74-byte fixed part; presentation context items are 0x21.
        for (size_t n = 74; n + 4 <= arrAnswer.size();) {
            const size_t nItem = (size_t(arrAnswer[n + 2]) << 8) | arrAnswer[n + 3];
            if (arrAnswer[n] == 0x21 && n + 8 <= arrAnswer.size())
                m_arrResults[arrAnswer[n + 4]] = arrAnswer[n + 6];
            n += 4 + nItem;
        }
    }
    return arrAnswer[0];
}

bool RcvRawPeer::SendStore(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID,
                           const std::string& strInstanceUID, const std::vector<uint8_t>& arrDataSet,
                           size_t nPdv, size_t nStopAfter)
{
    std::vector<uint8_t> arrElements;
    PutElement(arrElements, 0x0002, Text(strClassUID));
    PutElement(arrElements, 0x0100, US(0x0001));
    PutElement(arrElements, 0x0110, US(nMessageID));
    PutElement(arrElements, 0x0700, US(0));
    PutElement(arrElements, 0x0800, US(0x0000));
    PutElement(arrElements, 0x1000, Text(strInstanceUID));
    const std::vector<uint8_t> arrCommand = CommandSet(arrElements);
    if (!Write(DataPdu(nContext, 0x03, arrCommand.data(), arrCommand.size())))
        return false;
    const size_t nSend = std::min(nStopAfter, arrDataSet.size());
    for (size_t n = 0; n < nSend; n += nPdv) {
        const size_t nPiece = std::min(nPdv, nSend - n);
        const bool bLast = nStopAfter >= arrDataSet.size() && n + nPiece == arrDataSet.size();
        if (!Write(DataPdu(nContext, bLast ? 0x02 : 0x00, arrDataSet.data() + n, nPiece)))
            return false;
    }
    return true;
}

bool RcvRawPeer::SendEcho(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID)
{
    std::vector<uint8_t> arrElements;
    PutElement(arrElements, 0x0002, Text(strClassUID));
    PutElement(arrElements, 0x0100, US(0x0030));
    PutElement(arrElements, 0x0110, US(nMessageID));
    PutElement(arrElements, 0x0800, US(0x0101));
    const std::vector<uint8_t> arrCommand = CommandSet(arrElements);
    return Write(DataPdu(nContext, 0x03, arrCommand.data(), arrCommand.size()));
}

int RcvRawPeer::ReadStatus(int nTimeoutMs)
{
    std::vector<uint8_t> arrCommand;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nTimeoutMs) {
        const std::vector<uint8_t> arrPdu = ReadPdu(nTimeoutMs);
        if (arrPdu.empty() || arrPdu[0] != 0x04)
            return -1;
        for (size_t n = 6; n + 6 <= arrPdu.size();) {
            const size_t nItem = Get32(&arrPdu[n]);
            if (nItem < 2 || n + 4 + nItem > arrPdu.size())
                return -1;
            const uint8_t nHeader = arrPdu[n + 5];
            if (nHeader & 1)
                arrCommand.insert(arrCommand.end(), arrPdu.begin() + long(n + 6), arrPdu.begin() + long(n + 4 + nItem));
            if ((nHeader & 3) == 3) {
                for (size_t e = 0; e + 8 <= arrCommand.size();) {
                    const uint16_t nElement = uint16_t(arrCommand[e + 2] | (arrCommand[e + 3] << 8));
                    const uint32_t nLength = arrCommand[e + 4] | (arrCommand[e + 5] << 8) |
                                             (uint32_t(arrCommand[e + 6]) << 16) | (uint32_t(arrCommand[e + 7]) << 24);
                    if (nElement == 0x0900 && nLength == 2 && e + 10 <= arrCommand.size())
                        return arrCommand[e + 8] | (arrCommand[e + 9] << 8);
                    e += 8 + nLength;
                }
                return -1;
            }
            n += 4 + nItem;
        }
    }
    return -1;
}

bool RcvRawPeer::SendAbort()
{
    return Write(Pdu(0x07, {0, 0, 0, 0}));
}

bool RcvRawPeer::Release(int nTimeoutMs) { return SendReleaseRequest() && ReadReleaseResponse(nTimeoutMs); }

bool RcvRawPeer::SendReleaseRequest() { return Write(Pdu(0x05, {0, 0, 0, 0})); }

bool RcvRawPeer::ReadReleaseResponse(int nTimeoutMs)
{
    const std::vector<uint8_t> arrAnswer = ReadPdu(nTimeoutMs);
    return !arrAnswer.empty() && arrAnswer[0] == 0x06;
}

void RcvRawPeer::Close()
{
    if (m_pSocket) {
        m_pSocket->abort();
        m_pSocket.reset();
    }
}

std::vector<uint8_t> RcvDataSetBytes(const std::string& strPath)
{
    DcmFileFormat file;
    if (file.loadFile(strPath.c_str()).bad())
        return {};
    DcmDataset* pDataset = file.getDataset();
    if (pDataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return {};
    pDataset->transferInit();
    const Uint32 nLength = pDataset->calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength);
    std::vector<uint8_t> arrBytes(nLength + 1024);
    DcmOutputBufferStream stream(arrBytes.data(), arrBytes.size());
    const OFCondition result = pDataset->write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
    pDataset->transferEnd();
    if (result.bad())
        return {};
    void* pBuffer = nullptr;
    offile_off_t nWritten = 0;
    stream.flushBuffer(pBuffer, nWritten);
    arrBytes.resize(size_t(nWritten));
    return arrBytes;
}
