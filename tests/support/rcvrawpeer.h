#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

// A device written byte by byte (PS3.8 PDUs, PS3.7 command sets), for what real tools never do:
// abort half-way through an object, send a data set no parser accepts, echo on a context the
// association refused. Blocking; run it on a thread of its own while the station's loop runs.
class RcvRawPeer {
public:
    struct Context {
        uint8_t nID;
        std::string strAbstract;
        std::vector<std::string> arrTransfers;
    };

    RcvRawPeer();
    ~RcvRawPeer();

    bool Connect(int nPort);
    // Sends an A-ASSOCIATE-RQ and reads the answer: its PDU type (2 accept, 3 reject, 0 none) and,
    // for an accept, the result of each context by id.
    uint8_t Associate(const std::string& strCalled, const std::vector<Context>& arrContexts);
    uint8_t Result(uint8_t nID) const { return m_arrResults[nID]; }

    // A C-STORE-RQ command followed by the data set bytes in PDVs of at most nPdv bytes; with
    // nStopAfter below the data set's size only that many bytes are sent, the last PDV not marked last.
    bool SendStore(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID,
                   const std::string& strInstanceUID, const std::vector<uint8_t>& arrDataSet,
                   size_t nPdv = 16000, size_t nStopAfter = SIZE_MAX);
    // One more PDV of the data set under way.
    bool SendFragment(uint8_t nContext, const uint8_t* pBytes, size_t nLength, bool bLast);
    bool SendEcho(uint8_t nContext, uint16_t nMessageID, const std::string& strClassUID);
    // Any request without a data set, by its command field.
    bool SendRequest(uint8_t nContext, uint16_t nCommandField, uint16_t nMessageID, const std::string& strClassUID);
    // Reads PDUs until a whole command arrives; its (0000,0900) status, or -1 (abort, close, time-out).
    int ReadStatus(int nTimeoutMs = 10000);
    bool SendAbort();
    // A-RELEASE-RQ, then waits for the A-RELEASE-RP.
    bool Release(int nTimeoutMs = 10000);
    // The two halves of Release, for a device that asks before it has read every answer.
    bool SendReleaseRequest();
    bool ReadReleaseResponse(int nTimeoutMs = 10000);
    void Close();

private:
    bool Write(const QByteArray& bytes);
    // One whole PDU (header included) or empty on time-out or close.
    QByteArray ReadPdu(int nTimeoutMs);

    std::unique_ptr<QTcpSocket> m_pSocket;
    uint8_t m_arrResults[256] = {};
};
