#include "toolkit/ul/socketio.h"

#include "toolkit/ul/qtsocketio.h"

#include <QSslSocket>

#ifndef _WIN32
#include "toolkit/ul/posixsocketio.h"
#endif

namespace ul {

SocketIo* MakeSocketIo(QTcpSocket* pSocket, QObject* pParent)
{
    // TLS encrypts in Qt's buffers; only plain TCP can go to the descriptor.
#ifndef _WIN32
    if (!qobject_cast<QSslSocket*>(pSocket))
        return new PosixSocketIo(pSocket, pParent);
#endif
    return new QtSocketIo(pSocket, pParent);
}

} // namespace ul
