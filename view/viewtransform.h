#pragma once
// Where the arrangement's full-resolution pixels fall on the screen: one scale and one origin,
// the same for every layer, so that positions, drags and points stay in image pixels whatever
// the zoom.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

class ViewTransform {
public:
    // Screen pixels per full-resolution pixel.
    double Scale() const { return m_dScale; }
    // The full-resolution point shown at the screen's (0, 0).
    QPointF Origin() const { return m_origin; }

    QPointF ToScreen(QPointF image) const { return (image - m_origin) * m_dScale; }
    QPointF ToImage(QPointF screen) const { return screen / m_dScale + m_origin; }
    QRectF ToScreen(const QRectF& image) const;
    QRectF ToImage(const QRectF& screen) const;

    // The whole of `content` inside `viewport`, as large as it fits, centred. An empty content
    // or viewport leaves scale 1 and the content's corner at (0, 0).
    void Fit(const QRect& content, QSize viewport);
    // The scale multiplied by `factor` (held within [minScale, maxScale]); the image point under
    // `screen` stays under it.
    void ZoomAround(QPointF screen, double factor, double minScale, double maxScale);
    // `image` at the centre of `viewport` at `scale`, the origin on a whole image pixel so that
    // at 1:1 each screen pixel shows exactly one image pixel.
    void CentreOn(QPointF image, double scale, QSize viewport);
    // The picture follows the mouse by `screenDelta`.
    void Pan(QPointF screenDelta) { m_origin -= screenDelta / m_dScale; }

    bool operator==(const ViewTransform& o) const
    {
        return m_dScale == o.m_dScale && m_origin == o.m_origin;
    }
    bool operator!=(const ViewTransform& o) const { return !(*this == o); }

private:
    double m_dScale = 1.0;
    QPointF m_origin;
};
