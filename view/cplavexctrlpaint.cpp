// Painting the arrangement: every layer where the transform puts it, the grabbed one on top,
// the selected one outlined, and a numbered marker on every reference point.
#include "view/cplavexctrl.h"

#include "view/windowlevel.h"

#include <QPainter>
#include <QPainterPath>

QRectF CPlavexCtrl::ScreenRect(const CLayerInfo& layer) const
{
    // Spans the full-resolution size and keeps fractions, so outline and picture agree at any
    // zoom.
    return m_transform.ToScreen(QRectF(layer.m_nX, layer.m_nY, layer.m_nColumns, layer.m_nRows));
}

void CPlavexCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_layers.empty()) {
        painter.fillRect(rect(), QColor(128, 128, 128));
        return;
    }
    painter.fillRect(rect(), QColor(m_crBackground));
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bVisible && !layer.m_bGrabbed)
            DrawLayer(painter, layer);
    // Ignores m_bVisible, which is cleared for as long as a layer is grabbed.
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bGrabbed)
            DrawLayer(painter, layer);
    if (const CLayerInfo* selected = FindLayer(m_nSelected)) {
        painter.setPen(QPen(QColor(80, 160, 255), 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges just beyond the rectangle; shrinking it
        // by one keeps the outline on the picture.
        painter.drawRect(ScreenRect(*selected).adjusted(0, 0, -1, -1));
    }
    DrawMarkers(painter);
}

void CPlavexCtrl::DrawLayer(QPainter& painter, const CLayerInfo& layer)
{
    if (layer.m_bitmap.isNull())
        return;
    const CPixelSpan full = m_pOwner ? m_pOwner->GetFullPixels(layer.m_nImageId) : CPixelSpan{};
    const bool haveFull = full.pData && full.nCount >= size_t(layer.m_nColumns) * size_t(layer.m_nRows);
    // While a screen pixel covers at least one picture pixel the reduced picture is as sharp as
    // the screen; beyond that only the image's own pixels show the detail.
    if (!haveFull || m_transform.Scale() * layer.m_nReduction <= 1.0) {
        // The area follows from the picture's own size, not from the image's columns and rows. At
        // reduction 4, a picture 250 pixels wide covers 1000 columns even if the image has 1001,
        // so it is not stretched. With that reduction this branch serves scales up to 0.25; at 0.3
        // the product is 1.2 and the full pixels are used if present.
        const QRectF covered(layer.m_nX, layer.m_nY, layer.m_bitmap.width() * layer.m_nReduction,
                             layer.m_bitmap.height() * layer.m_nReduction);
        painter.drawImage(m_transform.ToScreen(covered), layer.m_bitmap);
        return;
    }
    CScreenPicture wanted;
    // Rounded outward so that partly covered edge pixels are included, then clipped to the widget,
    // which bounds the work to the visible area however large the zoom.
    wanted.area = ScreenRect(layer).toAlignedRect() & rect();
    if (wanted.area.isEmpty())
        return;
    // Everything the rendered area depends on goes into wanted before the comparison. A new input
    // to the rendering has to be added here and to Matches(), or a stale picture would be shown.
    wanted.transform = m_transform;
    wanted.imageTopLeft = QPoint(layer.m_nX, layer.m_nY);
    wanted.pPixels = full.pData;
    wanted.nWindowWidth = layer.m_nWindowWidth;
    wanted.nWindowLevel = layer.m_nWindowLevel;
    wanted.nBitsStored = layer.m_nBitsStored;
    // A first access creates an empty entry, whose null image forces rendering. Each id keeps one
    // picture, replaced when it no longer matches.
    CScreenPicture& cached = m_screenPictures[layer.m_nImageId];
    if (!cached.Matches(wanted) || cached.image.isNull()) {
        const CImageSource source{full.pData, layer.m_nColumns, layer.m_nRows};
        wanted.image = RenderScreenArea(
            source, wanted.imageTopLeft, m_transform, wanted.area,
            BuildDisplayTable(layer.m_nBitsStored, layer.m_nWindowWidth, layer.m_nWindowLevel));
        cached = wanted;
    }
    painter.drawImage(cached.area.topLeft(), cached.image);
}

void CPlavexCtrl::DrawMarkers(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    // Font and marker sizes are in screen pixels, so markers stay equally large at every zoom.
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    for (const CLayerInfo& layer : m_layers) {
        if (!layer.m_bPointSet)
            continue;
        // The centre of the pointed pixel, whatever the zoom.
        const QPointF at = m_transform.ToScreen(
            QPointF(layer.m_nX + layer.m_nPointX + 0.5, layer.m_nY + layer.m_nPointY + 0.5));
        // A wide black stroke under a thin yellow one keeps the ring readable on bright and dark
        // image areas alike.
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(at, 6, 6);
        painter.setPen(QPen(QColor(255, 200, 0), 1.5));
        painter.drawEllipse(at, 6, 6);
        painter.drawLine(at - QPointF(9, 0), at - QPointF(3, 0));
        painter.drawLine(at + QPointF(3, 0), at + QPointF(9, 0));
        // Image ids start at 0, the numbers shown at 1.
        const QString number = QString::number(layer.m_nImageId + 1);
        const QPointF label = at + QPointF(8, -8);
        // As a path the digit can be stroked in black first and then filled, giving it the same
        // dark edge as the ring.
        QPainterPath path;
        path.addText(label, font, number);
        painter.strokePath(path, QPen(Qt::black, 3));
        painter.fillPath(path, QColor(255, 200, 0));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
}
