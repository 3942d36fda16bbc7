#include "view/viewtransform.h"

#include <algorithm>
#include <cmath>

QRectF ViewTransform::ToScreen(const QRectF& image) const
{
    return QRectF(ToScreen(image.topLeft()), image.size() * m_dScale);
}

QRectF ViewTransform::ToImage(const QRectF& screen) const
{
    return QRectF(ToImage(screen.topLeft()), screen.size() / m_dScale);
}

void ViewTransform::Fit(const QRect& content, QSize viewport)
{
    if (content.isEmpty() || viewport.isEmpty()) {
        m_dScale = 1.0;
        m_origin = content.topLeft();
        return;
    }
    m_dScale = std::min(viewport.width() / double(content.width()),
                        viewport.height() / double(content.height()));
    // Centre: the spare screen room split on both sides, expressed in image pixels.
    const QPointF spare(viewport.width() / m_dScale - content.width(),
                        viewport.height() / m_dScale - content.height());
    m_origin = QPointF(content.topLeft()) - spare / 2;
}

void ViewTransform::ZoomAround(QPointF screen, double factor, double minScale, double maxScale)
{
    const QPointF fixed = ToImage(screen);
    m_dScale = std::clamp(m_dScale * factor, minScale, std::max(minScale, maxScale));
    m_origin = fixed - screen / m_dScale;
}

void ViewTransform::CentreOn(QPointF image, double scale, QSize viewport)
{
    m_dScale = scale;
    const QPointF corner = image - QPointF(viewport.width(), viewport.height()) / (2 * scale);
    m_origin = QPointF(std::round(corner.x()), std::round(corner.y()));
}
