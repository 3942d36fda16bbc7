// Painting the arrangement: every layer where the transform puts it at its window and tone, the
// grabbed one on top, the selected one outlined, each doubtful seam framed with its number, in
// the check view the difference of the layers over each seam, and a numbered marker on every
// reference point.
#include "view/cplavexctrl.h"

#include "view/windowlevel.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor kSeamColour(255, 110, 0);
const QColor kPointColour(255, 200, 0);

// The screen pixels whose centres lie inside `screen`: those that show the rectangle's own
// image pixels and no neighbour's.
QRect PixelsCentredIn(const QRectF& screen)
{
    const int left = int(std::ceil(screen.left() - 0.5)), top = int(std::ceil(screen.top() - 0.5));
    const int right = int(std::ceil(screen.right() - 0.5)), bottom = int(std::ceil(screen.bottom() - 0.5));
    return QRect(left, top, right - left, bottom - top);
}

// A number as the markers write it: bold, outlined in black, legible on any grey.
void DrawLabel(QPainter& painter, QPointF at, const QString& text, const QColor& colour)
{
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    QPainterPath path;
    path.addText(at, font, text);
    painter.strokePath(path, QPen(Qt::black, 3));
    painter.fillPath(path, colour);
}

}  // namespace

QRectF CPlavexCtrl::ScreenRect(const CLayerInfo& layer) const
{
    return m_transform.ToScreen(QRectF(LayerRect(layer.m_nImageId)));
}

void CPlavexCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_layers.empty()) {
        painter.fillRect(rect(), QColor(128, 128, 128));
        return;
    }
    painter.fillRect(rect(), QColor(m_crBackground));
    UpdateTones();
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bVisible && !layer.m_bGrabbed)
            DrawLayer(painter, layer);
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bGrabbed)
            DrawLayer(painter, layer);
    if (m_bCheckView)
        DrawSeamDifferences(painter);
    if (const CLayerInfo* selected = FindLayer(m_nSelected)) {
        painter.setPen(QPen(QColor(80, 160, 255), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ScreenRect(*selected).adjusted(0, 0, -1, -1));
    }
    DrawSeamMarks(painter);
    DrawMarkers(painter);
}

const std::vector<QRgb>& CPlavexCtrl::FullTable(const CLayerInfo& layer, const LayerImage& image)
{
    // The full pixels are as received: a MONOCHROME1 image's are mirrored here, as its reduced
    // picture already is.
    return m_fullTables[layer.m_nImageId].Table(layer.m_nBitsStored, layer.m_nWindowWidth, layer.m_nWindowLevel,
                                                layer.m_tone, image.bMonochrome1);
}

QImage CPlavexCtrl::RenderFullArea(const CLayerInfo& layer, const LayerImage& image, const QRect& area)
{
    const PixelSpan full = image.full;
    if (!full.pData || full.nCount < size_t(image.nColumns) * size_t(image.nRows))
        return {};
    const ImageSource source{full.pData, image.nColumns, image.nRows};
    return RenderScreenArea(source, m_pModel->Placement(layer.m_nImageId), m_transform, area,
                            FullTable(layer, image));
}

void CPlavexCtrl::DrawLayer(QPainter& painter, const CLayerInfo& layer)
{
    if (layer.m_bitmap.isNull() || !m_pModel)
        return;
    const LayerImage image = m_pModel->Image(layer.m_nImageId);
    const QPoint at = m_pModel->Placement(layer.m_nImageId);
    const bool haveFull = image.full.pData && image.full.nCount >= size_t(image.nColumns) * size_t(image.nRows);
    // While a screen pixel covers at least one picture pixel the reduced picture is as sharp as
    // the screen; beyond that only the image's own pixels show the detail.
    if (!haveFull || m_transform.Scale() * image.nReduction <= 1.0) {
        const QRectF covered(at.x(), at.y(), layer.m_bitmap.width() * image.nReduction,
                             layer.m_bitmap.height() * image.nReduction);
        painter.drawImage(m_transform.ToScreen(covered), layer.m_bitmap);
        return;
    }
    ScreenPicture wanted;
    wanted.area = m_transform.ToScreen(QRectF(at, QSizeF(image.nColumns, image.nRows))).toAlignedRect() & rect();
    if (wanted.area.isEmpty())
        return;
    wanted.transform = m_transform;
    wanted.imageTopLeft = at;
    wanted.pPixels = image.full.pData;
    wanted.nWindowWidth = layer.m_nWindowWidth;
    wanted.nWindowLevel = layer.m_nWindowLevel;
    wanted.nBitsStored = layer.m_nBitsStored;
    wanted.tone = layer.m_tone;
    wanted.bMirror = image.bMonochrome1;
    ScreenPicture& cached = m_screenPictures[layer.m_nImageId];
    if (!cached.Matches(wanted) || cached.image.isNull()) {
        wanted.image = RenderFullArea(layer, image, wanted.area);
        cached = wanted;
    }
    painter.drawImage(cached.area.topLeft(), cached.image);
}

void CPlavexCtrl::DrawSeamDifferences(QPainter& painter)
{
    // Sampled from the full-resolution pixels at every zoom, so that at 1:1 a shift of one pixel
    // doubles every edge of the overlap.
    for (const SeamMark& seam : m_seams) {
        const CLayerInfo* upper = FindLayer(seam.nUpperId);
        const CLayerInfo* lower = FindLayer(seam.nLowerId);
        if (!upper || !lower)
            continue;
        const QRect overlap = LayerRect(seam.nUpperId) & LayerRect(seam.nLowerId);
        const QRect area = PixelsCentredIn(m_transform.ToScreen(QRectF(overlap))) & rect();
        if (overlap.isEmpty() || area.isEmpty())
            continue;
        const QImage difference = DifferencePicture(RenderFullArea(*upper, m_pModel->Image(seam.nUpperId), area),
                                                    RenderFullArea(*lower, m_pModel->Image(seam.nLowerId), area));
        if (!difference.isNull())
            painter.drawImage(area.topLeft(), difference);
    }
}

void CPlavexCtrl::DrawSeamMarks(QPainter& painter) const
{
    for (size_t k = 0; k < m_seams.size(); ++k) {
        const QRect seam = SeamRect(int(k));
        if (!m_seams[k].bDoubtful || seam.isNull())
            continue;
        // A frame round the overlap (a line where the layers only meet), its number at the
        // left end of what is on screen.
        const QRectF frame = m_transform.ToScreen(QRectF(seam));
        painter.setPen(QPen(kSeamColour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        const double x = std::max(frame.left(), 0.0) + 4;
        const double y = std::clamp(frame.center().y() + 4, 12.0, std::max(12.0, height() - 4.0));
        painter.setRenderHint(QPainter::Antialiasing, true);
        DrawLabel(painter, QPointF(x, y), QString::number(k + 1), kSeamColour);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
}

void CPlavexCtrl::DrawMarkers(QPainter& painter) const
{
    if (!m_pModel)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const CLayerInfo& layer : m_layers)
        for (const QPoint& point : m_pModel->Points(layer.m_nImageId)) {
            // The centre of the pointed pixel, whatever the zoom.
            const QPointF at = m_transform.ToScreen(QPointF(m_pModel->Placement(layer.m_nImageId) + point) +
                                                    QPointF(0.5, 0.5));
            painter.setPen(QPen(Qt::black, 3));
            painter.drawEllipse(at, 6, 6);
            painter.setPen(QPen(kPointColour, 1.5));
            painter.drawEllipse(at, 6, 6);
            painter.drawLine(at - QPointF(9, 0), at - QPointF(3, 0));
            painter.drawLine(at + QPointF(3, 0), at + QPointF(9, 0));
            DrawLabel(painter, at + QPointF(8, -8), QString::number(layer.m_nImageId + 1), kPointColour);
        }
    painter.setRenderHint(QPainter::Antialiasing, false);
}
