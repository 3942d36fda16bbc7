#include "view/cplavexctrl.h"

#include <cmath>

#include "view/windowlevel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cstdio>

namespace {

std::string WindowTitle(int windowWidth, int windowLevel)
{
    char text[64];
    std::snprintf(text, sizeof text, "WW : %d, WL : %d", windowWidth, windowLevel);
    return text;
}

}  // namespace

CPlavexCtrl::CPlavexCtrl(QWidget* parent) : QWidget(parent) {}

CPlavexCtrl::~CPlavexCtrl()
{
    if (mouseGrabber() == this)
        releaseMouse();
    RemoveAllLayers();
}

// ---- layer list --------------------------------------------------------------------------------

bool CPlavexCtrl::AddLayer(CLayerInfo& layer)
{
    if (FindLayer(layer.m_nImageId))
        return false;
    layer.m_nOrder = int(m_layers.size());
    m_layers.push_back(layer);
    return true;
}

CLayerInfo* CPlavexCtrl::FindLayer(int imageId)
{
    for (CLayerInfo& layer : m_layers)
        if (layer.m_nImageId == imageId)
            return &layer;
    return nullptr;
}

bool CPlavexCtrl::ShowLayer(int imageId, uint8_t visible)
{
    CLayerInfo* layer = FindLayer(imageId);
    if (!layer)
        return false;
    layer->m_bVisible = visible;
    return true;
}

CLayerInfo* CPlavexCtrl::ResetLayerPoint(int imageId)
{
    CLayerInfo* layer = FindLayer(imageId);
    if (layer) {
        layer->m_nPointX = 0;
        layer->m_nPointY = 0;
    }
    return layer;
}

bool CPlavexCtrl::RemoveLayer(int imageId)
{
    auto it = std::find_if(m_layers.begin(), m_layers.end(),
                           [imageId](const CLayerInfo& l) { return l.m_nImageId == imageId; });
    const bool removed = it != m_layers.end();
    if (removed)
        m_layers.erase(it);
    m_exact.erase(imageId);
    for (size_t i = 0; i < m_layers.size(); ++i)
        m_layers[i].m_nOrder = int(i);
    return removed;
}

void CPlavexCtrl::RemoveAllLayers()
{
    m_layers.clear();
    m_exact.clear();
}

bool CPlavexCtrl::SortLayers()
{
    if (m_layers.empty())
        return false;
    std::sort(m_layers.begin(), m_layers.end());
    return true;
}

// ---- geometry and painting ---------------------------------------------------------------------

int CPlavexCtrl::GetBandHeight() const
{
    // No bands before the dialog says how many images there are.
    return m_nImageCount > 0 ? height() / m_nImageCount : 0;
}

bool CPlavexCtrl::BuildLayerRegion(CLayerInfo* layer) const
{
    if (!layer || layer->m_bitmap.isNull())
        return false;
    const int band = GetBandHeight();
    const float r = float(band) / float(layer->m_bitmap.height());
    layer->m_bRegionValid = 1;
    layer->m_rgn = QRegion(0, 0, int(layer->m_bitmap.width() * r), band);
    return true;
}

void CPlavexCtrl::EnableLayerTips(bool enable)
{
    m_bTipsEnabled = enable ? 1 : 0;
    if (enable)
        setMouseTracking(true);  // tips follow the mouse without a button held
}

bool CPlavexCtrl::Refresh()
{
    SortLayers();
    RebuildBackground();
    update();
    return true;
}

bool CPlavexCtrl::RebuildBackground()
{
    m_background = QImage(size(), QImage::Format_RGB32);
    if (m_background.isNull())
        return false;
    m_background.fill(m_crBackground);
    QPainter painter(&m_background);
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bVisible)
            DrawLayer(painter, layer);
    return true;
}

bool CPlavexCtrl::DrawLayer(QPainter& painter, const CLayerInfo& layer) const
{
    if (layer.m_bitmap.isNull())
        return false;
    const int band = GetBandHeight();
    const float r = float(band) / float(layer.m_bitmap.height());
    const QRect target(layer.m_nX, layer.m_nY, int(layer.m_bitmap.width() * r), band);
    painter.drawImage(target, layer.m_bitmap, layer.m_bitmap.rect());
    return true;
}

void CPlavexCtrl::paintEvent(QPaintEvent*)
{
    if (m_background.isNull())
        return;
    QPainter painter(this);
    if (m_layers.empty()) {
        painter.fillRect(rect(), QColor(128, 128, 128));
        return;
    }
    // The widget's back buffer already composes off screen; the grabbed layer goes on top.
    painter.drawImage(0, 0, m_background);
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_bGrabbed)
            DrawLayer(painter, layer);
}

// ---- mouse -------------------------------------------------------------------------------------

CLayerInfo* CPlavexCtrl::HitTest(const QPoint& point, bool movableOnly)
{
    for (CLayerInfo& layer : m_layers) {
        if (!layer.m_bVisible || layer.m_bRegionValid != 1 || !layer.m_rgn.contains(point))
            continue;
        if (movableOnly && !layer.m_bMovable)
            continue;
        return &layer;
    }
    return nullptr;
}

int CPlavexCtrl::ClaimPointCapture(int imageId)
{
    if (!m_pOwner || imageId < 0 || imageId > 2)
        return 0;
    if (m_pOwner->GetSetPoint(imageId) != 1 || m_pOwner->GetPointTaken(imageId) != 0)
        return 0;
    m_pOwner->SetPointTaken(imageId, 1);
    return 1;
}

void CPlavexCtrl::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (m_layers.empty() || (button != Qt::LeftButton && button != Qt::RightButton))
        return;
    const QPoint pos = event->position().toPoint();
    CLayerInfo* hit = HitTest(pos, button == Qt::RightButton);
    if (!hit) {
        Refresh();
        return;
    }
    const int id = hit->m_nImageId;
    if (button == Qt::LeftButton) {
        if (hit->m_bMovable) {
            hit->m_nAnchorX = pos.x();
            hit->m_nAnchorY = pos.y();
            hit->m_bGrabbed = 1;
            hit->m_bVisible = 0;
            // Keep the mouse for the whole drag, so a release anywhere ends it.
            grabMouse();
        }
        if (m_pOwner)
            m_pOwner->SelectLayerButton(id);
        if (ClaimPointCapture(id) == 1) {
            if (CLayerInfo* layer = FindLayer(id)) {
                layer->m_nPointX = pos.x();
                layer->m_nPointY = pos.y();
            }
        }
    } else {
        hit->m_nAnchorX = pos.x();
        hit->m_nAnchorY = pos.y();
        hit->m_bGrabbed = 1;
        hit->m_bVisible = 0;
        if (m_pOwner) {
            grabMouse();
            m_nLastX = pos.x();
            m_nLastY = pos.y();
            m_pOwner->SetTitle(WindowTitle(hit->m_nWindowWidth, hit->m_nWindowLevel));
            m_pOwner->SelectLayerButton(id);
        }
    }
    Refresh();
}

void CPlavexCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
        DragStep(pos);
    else if (buttons & Qt::RightButton)
        WindowStep(pos, event->modifiers() & Qt::ControlModifier);
    if (m_bTipsEnabled && !m_bDragging)
        UpdateTip(pos, event->globalPosition().toPoint());
}

void CPlavexCtrl::DragStep(const QPoint& point)
{
    const bool fixImages = m_pOwner && m_pOwner->GetFixImages();
    const bool fixH = fixImages || (m_pOwner && m_pOwner->GetFixHorizontal());
    const bool fixV = fixImages || (m_pOwner && m_pOwner->GetFixVertical());
    bool any = false;
    for (CLayerInfo& layer : m_layers) {
        if (!layer.m_bGrabbed)
            continue;
        m_bDragging = 1;
        const int dx = fixH ? 0 : point.x() - layer.m_nAnchorX;
        const int dy = fixV ? 0 : point.y() - layer.m_nAnchorY;
        layer.MoveBy(dx, dy);
        any = true;
    }
    if (any)
        update();
}

void CPlavexCtrl::WindowStep(const QPoint& point, bool ctrl)
{
    bool any = false;
    for (CLayerInfo& layer : m_layers) {
        if (!layer.m_bGrabbed)
            continue;
        if (!m_pOwner)
            break;
        const int w = layer.m_bitmap.width();
        const int h = layer.m_bitmap.height();
        const CPixelSpan reduced = m_pOwner->GetReducedPixels(layer.m_nImageId);
        // Without its reduced pixels the picture cannot follow; the layer keeps its values.
        if (!reduced.pData || reduced.nCount < size_t(w) * size_t(h))
            continue;
        int ww = layer.m_nWindowWidth;
        int wl = layer.m_nWindowLevel;
        StepWindowLevel(layer.m_nBitsStored, point.x() - m_nLastX, m_nLastY - point.y(), ctrl,
                        &ww, &wl);
        RenderLayerPicture(reduced.pData, w, h, layer.m_nBitsStored, ww, wl, &layer.m_bitmap);
        layer.m_nWindowWidth = ww;
        layer.m_nWindowLevel = wl;
        m_pOwner->SetTitle(WindowTitle(ww, wl));
        m_nLastX = point.x();
        m_nLastY = point.y();
        any = true;
    }
    if (any)
        update();
}

void CPlavexCtrl::UpdateTip(const QPoint& point, const QPoint& globalPoint)
{
    const CLayerInfo* hit = HitTest(point, false);
    if (hit && !hit->m_strTip.empty()) {
        m_strTip = hit->m_strTip;
        QToolTip::showText(globalPoint, QString::fromStdString(m_strTip), this);
    } else {
        m_strTip.clear();
        QToolTip::hideText();
    }
}

void CPlavexCtrl::ReleaseGrabbed()
{
    for (CLayerInfo& layer : m_layers) {
        if (!layer.m_bGrabbed)
            continue;
        layer.m_bVisible = 1;
        layer.m_bGrabbed = 0;
        m_bDragging = 0;
    }
    if (mouseGrabber() == this)
        releaseMouse();
}

void CPlavexCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (m_layers.empty() || (button != Qt::LeftButton && button != Qt::RightButton))
        return;
    ReleaseGrabbed();
    Refresh();
}

// ---- arrow moves -------------------------------------------------------------------------------

void CPlavexCtrl::MoveTopLayer(int dx, int dy)
{
    if (m_layers.empty())
        return;
    const int top = int(m_layers.size()) - 1;
    bool moved = false;
    for (CLayerInfo& layer : m_layers) {
        if (layer.m_nOrder != top)
            continue;
        m_bDragging = 1;
        layer.MoveBy(dx, dy);
        moved = true;
    }
    if (moved)
        Refresh();
}

// ---- window/level and merging ------------------------------------------------------------------

void CPlavexCtrl::ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                                   int bitsStored, int windowWidth, int windowLevel)
{
    ::ApplyWindowLevel(source, target, width, height, bitsStored, windowWidth, windowLevel);
}

int CPlavexCtrl::AlignByPoints()
{
    if (m_layers.size() < 2)
        return 0;
    const CLayerInfo& a = m_layers[0];
    CLayerInfo& b = m_layers[1];
    if (a.m_nPointX <= 0 || a.m_nPointY <= 0 || b.m_nPointX <= 0 || b.m_nPointY <= 0)
        return 0;
    b.MoveBy(a.m_nPointX - b.m_nPointX, a.m_nPointY - b.m_nPointY);
    b.m_nPointX = a.m_nPointX;
    b.m_nPointY = a.m_nPointY;
    Refresh();
    if (m_pOwner)
        m_pOwner->SetFixImages(1);
    return 1;
}

const CLayerInfo* CPlavexCtrl::FindLayerConst(int imageId) const
{
    for (const CLayerInfo& layer : m_layers)
        if (layer.m_nImageId == imageId)
            return &layer;
    return nullptr;
}

float CPlavexCtrl::LayerScale(const CLayerInfo& layer) const
{
    const int band = GetBandHeight();
    if (band <= 0 || layer.m_bitmap.height() <= 0 || m_nReduction <= 0)
        return 0;
    // The stitch's own scale: band ÷ picture height in single precision.
    return float(band) / float(layer.m_bitmap.height());
}

int CPlavexCtrl::ToFullResolution(int control, float r) const
{
    return int(double(int64_t(control) * m_nReduction) / double(r));
}

bool CPlavexCtrl::SetLayerPlacement(int imageId, int x, int y)
{
    CLayerInfo* layer = FindLayer(imageId);
    const float r = layer ? LayerScale(*layer) : 0;
    if (r <= 0)
        return false;
    const double k = double(m_nReduction) / double(r);
    layer->MoveBy(int(std::lround(x / k)) - layer->m_nX, int(std::lround(y / k)) - layer->m_nY);
    m_exact[imageId] = {x, y, layer->m_nX, layer->m_nY};
    Refresh();
    return true;
}

bool CPlavexCtrl::GetLayerPlacement(int imageId, int* x, int* y) const
{
    const CLayerInfo* layer = FindLayerConst(imageId);
    const float r = layer ? LayerScale(*layer) : 0;
    if (r <= 0)
        return false;
    const auto exact = m_exact.find(imageId);
    if (exact != m_exact.end() && exact->second.nControlX == layer->m_nX && exact->second.nControlY == layer->m_nY) {
        *x = exact->second.nX;
        *y = exact->second.nY;
    } else {
        *x = ToFullResolution(layer->m_nX, r);
        *y = ToFullResolution(layer->m_nY, r);
    }
    return true;
}

bool CPlavexCtrl::GetLayerPoint(int imageId, int* x, int* y) const
{
    const CLayerInfo* layer = FindLayerConst(imageId);
    const float r = layer ? LayerScale(*layer) : 0;
    if (r <= 0)
        return false;
    *x = layer->m_nPointX > 0 ? ToFullResolution(layer->m_nPointX, r) : 0;
    *y = layer->m_nPointY > 0 ? ToFullResolution(layer->m_nPointY, r) : 0;
    return true;
}

std::vector<CStitchLayer> CPlavexCtrl::GetStitchLayers() const
{
    std::vector<CStitchLayer> out;
    out.reserve(m_layers.size());
    for (const CLayerInfo& layer : m_layers) {
        CStitchLayer s;
        s.nImageId = layer.m_nImageId;
        s.nOrder = layer.m_nOrder;
        s.nX = layer.m_nX;
        s.nY = layer.m_nY;
        s.nBitmapWidth = layer.m_bitmap.width();
        s.nBitmapHeight = layer.m_bitmap.height();
        s.nColumns = layer.m_nColumns;
        s.nRows = layer.m_nRows;
        s.nPointX = layer.m_nPointX;
        s.nPointY = layer.m_nPointY;
        if (m_pOwner) {
            const CPixelSpan full = m_pOwner->GetFullPixels(layer.m_nImageId);
            s.pPixels = full.pData;
            s.nPixelCount = full.nCount;
        }
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::Stitch(StitchRule rule, int* outWidth, int* outHeight,
                                                int scale)
{
    if (!m_pOwner || m_layers.empty())
        return nullptr;
    const CStitchView view{height(), m_nImageCount, scale};
    return StitchLayers(GetStitchLayers(), view, rule, outWidth, outHeight);
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::StitchTwoImages(int* width, int* height, int scale)
{
    return Stitch(StitchRule::TwoImages, width, height, scale);
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::StitchThreeImages(int* width, int* height, int scale)
{
    return Stitch(StitchRule::ThreeImages, width, height, scale);
}
