#pragma once

// The connections a listener gives up while open files run short, told as one episode: once as
// it begins and once as it ends, not at every connection.

#include <QObject>
#include <QTimer>

#include <functional>

namespace ul {

class SheddingEpisode : public QObject {
public:
    // tell(nClosed, bEnded): at the first closing with its count, and at the end with the
    // episode's whole count.
    explicit SheddingEpisode(std::function<void(int nClosed, bool bEnded)> tell);

    // nClosed connections were just given up.
    void Closed(int nClosed);

private:
    // It ends once nothing was closed for a while and the files suffice again.
    void OnCalm();

    std::function<void(int, bool)> m_tell;
    QTimer m_calm;
    int m_nClosed = 0;
};

} // namespace ul
