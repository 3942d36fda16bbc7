#include "toolkit/ul/sheddingepisode.h"

#include "toolkit/ul/descriptors.h"

namespace ul {

namespace {
constexpr int kCalmMs = 2000;
}

SheddingEpisode::SheddingEpisode(std::function<void(int, bool)> tell) : m_tell(std::move(tell))
{
    m_calm.setSingleShot(true);
    connect(&m_calm, &QTimer::timeout, this, &SheddingEpisode::OnCalm);
}

void SheddingEpisode::Closed(int nClosed)
{
    if (nClosed <= 0)
        return;
    const bool bBegins = m_nClosed == 0;
    m_nClosed += nClosed;
    m_calm.start(kCalmMs);
    if (bBegins)
        m_tell(nClosed, false);
}

void SheddingEpisode::OnCalm()
{
    if (m_nClosed == 0)
        return;
    if (DescriptorsRunningOut()) {
        m_calm.start(kCalmMs);
        return;
    }
    const int nClosed = m_nClosed;
    m_nClosed = 0;
    m_tell(nClosed, true);
}

} // namespace ul
