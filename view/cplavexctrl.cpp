#include "view/cplavexctrl.h"

#include "view/windowlevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QRect ImageRect(const CLayerInfo& layer)
{
    return QRect(layer.m_nX, layer.m_nY, layer.m_nColumns, layer.m_nRows);
}

}  // namespace

CPlavexCtrl::CPlavexCtrl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);  // Space for panning
}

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

const CLayerInfo* CPlavexCtrl::FindLayer(int imageId) const
{
    return const_cast<CPlavexCtrl*>(this)->FindLayer(imageId);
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
        layer->m_bPointSet = 0;
        layer->m_nPointX = 0;
        layer->m_nPointY = 0;
        update();  // its marker goes
    }
    return layer;
}

bool CPlavexCtrl::RemoveLayer(int imageId)
{
    auto it = std::find_if(m_layers.begin(), m_layers.end(),
                           [imageId](const CLayerInfo& l) { return l.m_nImageId == imageId; });
    const bool removed = it != m_layers.end();
    if (removed) {
        m_layers.erase(it);
        m_screenPictures.erase(imageId);
        if (m_nSelected == imageId)
            m_nSelected = -1;
    }
    for (size_t i = 0; i < m_layers.size(); ++i)
        m_layers[i].m_nOrder = int(i);
    return removed;
}

void CPlavexCtrl::RemoveAllLayers()
{
    m_layers.clear();
    m_screenPictures.clear();
    m_nSelected = -1;
    m_bFitting = true;  // the next examination is shown whole
    m_seams.clear();
    m_nShownSeam = -1;
    m_bCheckView = false;
}

bool CPlavexCtrl::SortLayers()
{
    if (m_layers.empty())
        return false;
    std::sort(m_layers.begin(), m_layers.end());
    return true;
}

// ---- geometry ----------------------------------------------------------------------------------

bool CPlavexCtrl::BuildLayerRegion(CLayerInfo* layer) const
{
    if (!layer || layer->m_nColumns <= 0 || layer->m_nRows <= 0)
        return false;
    layer->m_bRegionValid = 1;
    layer->m_rgn = QRegion(0, 0, layer->m_nColumns, layer->m_nRows);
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
    if (m_bFitting)
        FitTransform();
    update();
    return true;
}

bool CPlavexCtrl::SetLayerPlacement(int imageId, int x, int y)
{
    CLayerInfo* layer = FindLayer(imageId);
    if (!layer)
        return false;
    layer->MoveBy(x - layer->m_nX, y - layer->m_nY);
    Refresh();
    return true;
}

bool CPlavexCtrl::GetLayerPlacement(int imageId, int* x, int* y) const
{
    const CLayerInfo* layer = FindLayer(imageId);
    if (!layer)
        return false;
    *x = layer->m_nX;
    *y = layer->m_nY;
    return true;
}

QRect CPlavexCtrl::GetArrangementRect() const
{
    QRect all;
    for (const CLayerInfo& layer : m_layers)
        all |= ImageRect(layer);
    return all;
}

// ---- view transform ----------------------------------------------------------------------------

void CPlavexCtrl::FitTransform()
{
    m_transform.Fit(GetArrangementRect(), size());
}

void CPlavexCtrl::Fit()
{
    m_bFitting = true;
    FitTransform();
    update();
}

void CPlavexCtrl::ZoomAt(QPointF screen, double factor)
{
    CViewTransform fit;
    fit.Fit(GetArrangementRect(), size());
    m_transform.ZoomAround(screen, factor, fit.Scale(), kMaxScale);
    // Zoomed out as far as it goes is the whole arrangement again, centred.
    if (m_transform.Scale() <= fit.Scale()) {
        Fit();
        return;
    }
    m_bFitting = false;
    update();
}

void CPlavexCtrl::PanBy(QPointF screenDelta)
{
    if (screenDelta.isNull())
        return;
    m_transform.Pan(screenDelta);
    m_bFitting = false;
    update();
}

QPoint CPlavexCtrl::ImagePointAt(QPointF screen) const
{
    const QPointF image = m_transform.ToImage(screen);
    return QPoint(int(std::floor(image.x())), int(std::floor(image.y())));
}

void CPlavexCtrl::resizeEvent(QResizeEvent*)
{
    if (m_bFitting)
        FitTransform();
}

// ---- selection and arrows ----------------------------------------------------------------------

void CPlavexCtrl::SelectLayer(int imageId)
{
    if (!FindLayer(imageId))
        return;
    m_nSelected = imageId;
    if (m_pOwner)
        m_pOwner->SelectLayerButton(imageId);
    update();
}

bool CPlavexCtrl::MoveSelectedLayer(int dx, int dy)
{
    CLayerInfo* layer = FindLayer(m_nSelected);
    if (!layer)
        return false;
    m_bDragging = 1;
    layer->MoveBy(dx, dy);
    if ((dx != 0 || dy != 0) && m_pOwner)
        m_pOwner->OnLayerMoved(layer->m_nImageId);
    Refresh();
    return true;
}

// ---- window/level ------------------------------------------------------------------------------

bool CPlavexCtrl::RenderPicture(CLayerInfo& layer)
{
    if (!m_pOwner || layer.m_bitmap.isNull())
        return false;
    const int w = layer.m_bitmap.width();
    const int h = layer.m_bitmap.height();
    const CPixelSpan reduced = m_pOwner->GetReducedPixels(layer.m_nImageId);
    if (!reduced.pData || reduced.nCount < size_t(w) * size_t(h))
        return false;
    return RenderLayerPicture(reduced.pData, w, h, layer.m_nBitsStored, layer.m_nWindowWidth,
                              layer.m_nWindowLevel, &layer.m_bitmap);
}

void CPlavexCtrl::StepWindow(int referenceId, int dX, int dY, bool ctrl, bool single)
{
    const CLayerInfo* reference = FindLayer(referenceId);
    if (!reference || !m_pOwner)
        return;
    int ww = reference->m_nWindowWidth;
    int wl = reference->m_nWindowLevel;
    StepWindowLevel(reference->m_nBitsStored, dX, dY, ctrl, &ww, &wl);
    for (CLayerInfo& layer : m_layers) {
        if (single && layer.m_nImageId != referenceId)
            continue;
        const int oldWidth = layer.m_nWindowWidth, oldLevel = layer.m_nWindowLevel;
        layer.m_nWindowWidth = ww;
        layer.m_nWindowLevel = wl;
        // Without its reduced pixels the picture cannot follow; the layer keeps its values.
        if (!RenderPicture(layer)) {
            layer.m_nWindowWidth = oldWidth;
            layer.m_nWindowLevel = oldLevel;
        }
    }
    ShowWindowTitle(ww, wl);
    update();
}

void CPlavexCtrl::RestoreReceivedWindows()
{
    for (CLayerInfo& layer : m_layers) {
        layer.m_nWindowWidth = layer.m_nReceivedWidth;
        layer.m_nWindowLevel = layer.m_nReceivedLevel;
        RenderPicture(layer);
    }
    int ww = 0, wl = 0;
    if (m_pOwner && GetShownWindow(&ww, &wl))
        ShowWindowTitle(ww, wl);
    update();
}

bool CPlavexCtrl::GetShownWindow(int* windowWidth, int* windowLevel) const
{
    const CLayerInfo* layer = FindLayer(m_nSelected);
    if (!layer && !m_layers.empty())
        layer = &m_layers.front();
    if (!layer)
        return false;
    *windowWidth = layer->m_nWindowWidth;
    *windowLevel = layer->m_nWindowLevel;
    return true;
}

void CPlavexCtrl::ShowWindowTitle(int windowWidth, int windowLevel) const
{
    if (!m_pOwner)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "WW : %d, WL : %d", windowWidth, windowLevel);
    m_pOwner->SetTitle(text);
}

void CPlavexCtrl::ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                                   int bitsStored, int windowWidth, int windowLevel)
{
    ::ApplyWindowLevel(source, target, width, height, bitsStored, windowWidth, windowLevel);
}

// ---- merging -----------------------------------------------------------------------------------

int CPlavexCtrl::AlignByPoints()
{
    int moved = 0;
    for (int id = 1; id < 3; ++id) {
        const CLayerInfo* a = FindLayer(id - 1);
        CLayerInfo* b = FindLayer(id);
        if (!a || !b || !a->m_bPointSet || !b->m_bPointSet)
            continue;
        b->MoveBy(a->m_nX + a->m_nPointX - (b->m_nX + b->m_nPointX),
                  a->m_nY + a->m_nPointY - (b->m_nY + b->m_nPointY));
        ++moved;
        // Points already met count too: the operator placed this seam.
        if (m_pOwner)
            m_pOwner->OnLayerMoved(b->m_nImageId);
    }
    if (moved)
        Refresh();
    return moved;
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
        s.nColumns = layer.m_nColumns;
        s.nRows = layer.m_nRows;
        if (layer.m_bPointSet) {
            s.nPointX = layer.m_nX + layer.m_nPointX;
            s.nPointY = layer.m_nY + layer.m_nPointY;
        }
        if (m_pOwner) {
            const CPixelSpan full = m_pOwner->GetFullPixels(layer.m_nImageId);
            s.pPixels = full.pData;
            s.nPixelCount = full.nCount;
        }
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::Stitch(StitchRule rule, int* outWidth, int* outHeight)
{
    if (!m_pOwner || m_layers.empty())
        return nullptr;
    return StitchLayers(GetStitchLayers(), rule, outWidth, outHeight);
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::StitchTwoImages(int* width, int* height)
{
    return Stitch(StitchRule::TwoImages, width, height);
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::StitchThreeImages(int* width, int* height)
{
    return Stitch(StitchRule::ThreeImages, width, height);
}
