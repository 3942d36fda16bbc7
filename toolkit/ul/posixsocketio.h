#pragma once

// Plain TCP at the descriptor: read straight into the PDU buffer under a notifier of its own,
// written straight to the system while Qt's buffer is empty, and, while a peer streams a long
// value, woken by the socket's low-water mark instead of at every segment. Qt's socket still
// makes and ends the connection, tells of errors and takes what the system does not.

#include "toolkit/ul/qtsocketio.h"

#include <QTimer>

class QSocketNotifier;

namespace ul {

class PosixSocketIo : public QtSocketIo {
    Q_OBJECT
public:
    PosixSocketIo(QTcpSocket* pSocket, QObject* pParent);

    bool IsConnected() const override { return !m_bEnded && QtSocketIo::IsConnected(); }
    void Close(bool bGraceful, int nTimeout) override;

    qint64 Read(uint8_t* p, size_t n) override;
    qint64 Available() const override { return QtSocketIo::Available() - m_nHeldCopied; }
    bool MayHoldMore() const override { return !m_bDrained; }
    void Rearm() override;
    void SetBytesOwed(uint64_t nBytes) override;

    qint64 Write(const QByteArray& block, bool bLast) override;

protected:
    void Opened() override { WatchDescriptor(); }

private:
    void WatchDescriptor();
    void StopWatching();
    void OnDescriptorReadable();
    // The stream ended or failed under a read: told from the event loop, once.
    void End(int nSocketError);
    qint64 Send(const QByteArray& block);
    void Coalesce();
    void SetLowWater(uint64_t nBytes); // 0: every byte wakes
    void OnTick();

    QSocketNotifier* m_pReadable = nullptr;
    qint64 m_nHeldCopied = 0;  // what of the bytes Qt read before it stopped has been copied
    bool m_bReadAsked = false; // a read came during the current notification
    bool m_bEnded = false;
    bool m_bDrained = false;   // no more reading until the next notification
    size_t m_nReadBudget;      // what the descriptor may still give before that
    uint64_t m_nBytesOwed = 0;
    uint64_t m_nLowWater = 0;  // 0 when not raised
    bool m_bSlowPeer = false;  // this message came too slowly to wait for
    size_t m_nReadSinceTick = 0;
    QTimer m_tick;
};

} // namespace ul
