#include "rcvrawpeer.h"

#include "tests/support/rawpdu.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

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

bool RcvRawPeer::Write(const QByteArray& bytes)
{
    if (!m_pSocket || m_pSocket->write(bytes) != bytes.size())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (m_pSocket->bytesToWrite() > 0 && timer.elapsed() < 10000)
        if (!m_pSocket->waitForBytesWritten(100) && m_pSocket->state() != QAbstractSocket::ConnectedState)
            return false;
    return m_pSocket->bytesToWrite() == 0;
}

QByteArray RcvRawPeer::ReadPdu(int nTimeoutMs)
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
    const qsizetype nSize = rawpdu::PduSize(m_pSocket->peek(6));
    if (nSize > (64 << 20) + 6 || !waitFor(nSize))
        return {};
    return m_pSocket->read(nSize);
}

uint8_t RcvRawPeer::Associate(const std::string& strCalled, const std::vector<Context>& arrContexts)
{
    QByteArray items = rawpdu::ApplicationContext();
    for (const Context& context : arrContexts)
        items += rawpdu::PresentationContext(context.nID, context.strAbstract, context.arrTransfers);
    items += rawpdu::UserInformation(16384, "1.2.3.4.5");
    if (!Write(rawpdu::AssociateRq(rawpdu::Titles(strCalled, "RAWPEER"), items)))
        return 0;

    const QByteArray answer = ReadPdu(10000);
    if (answer.isEmpty())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(answer.constData());
    const size_t nSize = size_t(answer.size());
    if (p[0] == 0x02) {
        // Variable items start after the 74-byte fixed part; presentation context items are 0x21.
        for (size_t n = 74; n + 4 <= nSize;) {
            const size_t nItem = (size_t(p[n + 2]) << 8) | p[n + 3];
            if (p[n] == 0x21 && n + 8 <= nSize)
                m_arrResults[p[n + 4]] = p[n + 6];
            n += 4 + nItem;
        }
    }
    return p[0];
}

bool RcvRawPeer::SendStore(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID,
                           const std::string& strInstanceUID, const std::vector<uint8_t>& arrDataSet,
                           size_t nPdv, size_t nStopAfter)
{
    if (!Write(rawpdu::PData(nContext, 0x03, rawpdu::StoreRq(nMessageID, strClassUID, strInstanceUID))))
        return false;
    const size_t nSend = std::min(nStopAfter, arrDataSet.size());
    for (size_t n = 0; n < nSend; n += nPdv) {
        const size_t nPiece = std::min(nPdv, nSend - n);
        const bool bLast = nStopAfter >= arrDataSet.size() && n + nPiece == arrDataSet.size();
        if (!SendFragment(nContext, arrDataSet.data() + n, nPiece, bLast))
            return false;
    }
    return true;
}

bool RcvRawPeer::SendFragment(uint8_t nContext, const uint8_t* pBytes, size_t nLength, bool bLast)
{
    return Write(rawpdu::PData(nContext, bLast ? 0x02 : 0x00,
                               QByteArray(reinterpret_cast<const char*>(pBytes), qsizetype(nLength))));
}

bool RcvRawPeer::SendEcho(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID)
{
    return Write(rawpdu::PData(nContext, 0x03, rawpdu::EchoRq(nMessageID, strClassUID)));
}

bool RcvRawPeer::SendRequest(uint8_t nContext, uint16_t nCommandField, uint16_t nMessageID,
                             const std::string& strClassUID)
{
    return Write(rawpdu::PData(nContext, 0x03, rawpdu::RequestWithoutData(nCommandField, nMessageID, strClassUID)));
}

int RcvRawPeer::ReadStatus(int nTimeoutMs)
{
    QByteArray command;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nTimeoutMs) {
        const QByteArray pdu = ReadPdu(nTimeoutMs);
        if (pdu.isEmpty() || pdu[0] != 0x04)
            return -1;
        for (qsizetype n = 6; n + 6 <= pdu.size();) {
            const qsizetype nItem = qsizetype(rawpdu::GetBE32(pdu.constData() + n));
            if (nItem < 2 || n + 4 + nItem > pdu.size())
                return -1;
            const uint8_t nHeader = uint8_t(pdu[n + 5]);
            if (nHeader & 1)
                command += pdu.mid(n + 6, nItem - 2);
            if ((nHeader & 3) == 3)
                return rawpdu::CommandStatus(command);
            n += 4 + nItem;
        }
    }
    return -1;
}

bool RcvRawPeer::SendAbort()
{
    return Write(rawpdu::Abort());
}

bool RcvRawPeer::Release(int nTimeoutMs) { return SendReleaseRequest() && ReadReleaseResponse(nTimeoutMs); }

bool RcvRawPeer::SendReleaseRequest() { return Write(rawpdu::ReleaseRq()); }

bool RcvRawPeer::ReadReleaseResponse(int nTimeoutMs)
{
    const QByteArray answer = ReadPdu(nTimeoutMs);
    return !answer.isEmpty() && answer[0] == 0x06;
}

void RcvRawPeer::Close()
{
    if (m_pSocket) {
        m_pSocket->abort();
        m_pSocket.reset();
    }
}
