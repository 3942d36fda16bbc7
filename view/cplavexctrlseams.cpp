// The seams between neighbouring layers: where they lie, the jump from one to the next at 1:1,
// and the check view that shows their overlaps as differences.
#include "view/cplavexctrl.h"

#include <algorithm>
#include <utility>

namespace {

// The common part of two spans, or the gap between them when they have none.
std::pair<int, int> CommonOrGap(int a0, int a1, int b0, int b1)
{
    const int from = std::max(a0, b0), to = std::min(a1, b1);
    return from <= to ? std::make_pair(from, to) : std::make_pair(to, from);
}

}  // namespace

void CPlavexCtrl::SetSeams(std::vector<SeamMark> seams)
{
    m_seams = std::move(seams);
    if (m_nShownSeam >= int(m_seams.size()))
        m_nShownSeam = -1;
    update();
}

QRect CPlavexCtrl::SeamRect(int index) const
{
    if (index < 0 || index >= int(m_seams.size()))
        return {};
    const QRect a = LayerRect(m_seams[size_t(index)].nUpperId);
    const QRect b = LayerRect(m_seams[size_t(index)].nLowerId);
    if (a.isNull() || b.isNull())
        return {};
    const auto [left, right] = CommonOrGap(a.x(), a.x() + a.width(), b.x(), b.x() + b.width());
    const auto [top, bottom] = CommonOrGap(a.y(), a.y() + a.height(), b.y(), b.y() + b.height());
    return QRect(left, top, right - left, bottom - top);
}

int CPlavexCtrl::ShowNextSeam()
{
    const int n = int(m_seams.size());
    if (n == 0)
        return -1;
    int next = (m_nShownSeam + 1) % n;
    for (int step = 0; step < n; ++step) {
        const int k = (m_nShownSeam + 1 + step) % n;
        if (m_seams[size_t(k)].bDoubtful) {
            next = k;
            break;
        }
    }
    // 1:1, unless the whole arrangement is already shown larger than its pixels.
    ViewTransform fit;
    fit.Fit(GetArrangementRect(), size());
    m_transform.CentreOn(QRectF(SeamRect(next)).center(), std::max(1.0, fit.Scale()), size());
    m_bFitting = false;
    m_nShownSeam = next;
    m_seamTransform = m_transform;
    update();
    return next;
}

int CPlavexCtrl::GetSeamInSight() const
{
    return m_nShownSeam >= 0 && m_transform == m_seamTransform ? m_nShownSeam : -1;
}

void CPlavexCtrl::SetCheckView(bool on)
{
    m_bCheckView = on;
    update();
}
