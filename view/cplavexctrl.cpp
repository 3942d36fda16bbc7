#include "view/cplavexctrl.h"

#include "view/windowlevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

CPlavexCtrl::CPlavexCtrl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);  // Space for panning
}

CPlavexCtrl::~CPlavexCtrl()
{
    // A widget destroyed in the middle of a drag, pan or window gesture may still hold the mouse
    // grab.
    if (mouseGrabber() == this)
        releaseMouse();
    RemoveAllLayers();
}

// ---- model and layer list ----------------------------------------------------------------------

bool CPlavexCtrl::SetModel(LayerModel* model)
{
    RemoveAllLayers();
    m_pModel = model;
    for (int id = 0; model && id < model->LayerCount(); ++id) {
        const LayerImage image = model->Image(id);
        CLayerInfo layer;
        layer.m_nImageId = id;
        layer.m_nBitsStored = image.nBitsStored;
        layer.m_nWindowWidth = layer.m_nReceivedWidth = image.nWindowWidth;
        layer.m_nWindowLevel = layer.m_nReceivedLevel = image.nWindowLevel;
        layer.m_bVisible = 1;
        if (!image.reduced.pData ||
            image.reduced.nCount < size_t(image.nReducedWidth) * size_t(image.nReducedHeight) ||
            !RenderLayerPicture(image.reduced.pData, image.nReducedWidth, image.nReducedHeight,
                                image.nBitsStored, image.nWindowWidth, image.nWindowLevel, &layer.m_bitmap)) {
            RemoveAllLayers();
            m_pModel = nullptr;
            update();
            return false;
        }
        AddLayer(layer);
    }
    Refresh();
    return true;
}

bool CPlavexCtrl::AddLayer(CLayerInfo& layer)
{
    // Ids must be unique: FindLayer() stops at the first match, so a second layer with the same id
    // could never be reached.
    if (FindLayer(layer.m_nImageId))
        return false;
    // The order is written to the caller's object before the copy is taken, so both carry it. With
    // two layers already present the new one gets 2 and lies on top.
    layer.m_nOrder = int(m_layers.size());
    m_layers.push_back(layer);
    return true;
}

// Returns a pointer into m_layers, or null for an unknown id. Adding, removing or sorting layers
// can invalidate it or leave it pointing at another layer, so look the id up again afterwards.
CLayerInfo* CPlavexCtrl::FindLayer(int imageId)
{
    for (CLayerInfo& layer : m_layers)
        if (layer.m_nImageId == imageId)
            return &layer;
    return nullptr;
}

const CLayerInfo* CPlavexCtrl::FindLayer(int imageId) const
{
    // The cast only lets both overloads share one search; the non-const version changes nothing
    // itself.
    return const_cast<CPlavexCtrl*>(this)->FindLayer(imageId);
}

bool CPlavexCtrl::ShowLayer(int imageId, uint8_t visible)
{
    CLayerInfo* layer = FindLayer(imageId);
    if (!layer)
        return false;
    // Sets the flag without asking for a repaint.
    layer->m_bVisible = visible;
    return true;
}

CLayerInfo* CPlavexCtrl::ResetLayerPoint(int imageId)
{
    CLayerInfo* layer = FindLayer(imageId);
    if (layer && m_pModel) {
        m_pModel->SetPoints(imageId, {});
        update();  // its markers go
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
        m_fullTables.erase(imageId);
        m_tonePlacements.clear();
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
    m_fullTables.clear();
    m_tonePlacements.clear();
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
    // Sorting moves the objects inside the vector, so a layer pointer taken earlier may now refer
    // to a different layer.
    std::sort(m_layers.begin(), m_layers.end());
    return true;
}

// ---- geometry ----------------------------------------------------------------------------------

void CPlavexCtrl::EnableLayerTips(bool enable)
{
    m_bTipsEnabled = enable ? 1 : 0;
    if (enable)
        setMouseTracking(true);  // tips follow the mouse without a button held
}

bool CPlavexCtrl::Refresh()
{
    // Painting and hit testing both walk the vector and rely on its being in stacking order.
    SortLayers();
    if (m_bFitting)
        FitTransform();
    update();
    return true;
}

QRect CPlavexCtrl::LayerRect(int imageId) const
{
    if (!m_pModel || !FindLayer(imageId))
        return {};
    const LayerImage image = m_pModel->Image(imageId);
    return QRect(m_pModel->Placement(imageId), QSize(image.nColumns, image.nRows));
}

QRect CPlavexCtrl::GetArrangementRect() const
{
    QRect all;
    for (const CLayerInfo& layer : m_layers)
        all |= LayerRect(layer.m_nImageId);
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
    ViewTransform fit;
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
    // A zero pan must not end fitting mode, since nothing has moved.
    if (screenDelta.isNull())
        return;
    m_transform.Pan(screenDelta);
    m_bFitting = false;
    update();
}

QPoint CPlavexCtrl::ImagePointAt(QPointF screen) const
{
    const QPointF image = m_transform.ToImage(screen);
    // Rounds down instead of toward zero: -0.5 becomes -1, outside an image that starts at 0,
    // where a plain cast would give column 0.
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
    // Set before the owner is told, so an owner that asks for the selected layer during the call
    // gets the new id.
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
    const QPoint d = AllowedMove(dx, dy);
    if (!d.isNull()) {
        if (m_pModel)
            m_pModel->BeginEdit();
        MoveLayerBy(*layer, d.x(), d.y());
    }
    Refresh();
    return true;
}

void CPlavexCtrl::MoveLayerBy(CLayerInfo& layer, int dx, int dy)
{
    if (!m_pModel)
        return;
    m_pModel->MoveLayer(layer.m_nImageId, m_pModel->Placement(layer.m_nImageId) + QPoint(dx, dy));
    layer.m_nAnchorX += dx;
    layer.m_nAnchorY += dy;
}

// ---- window/level ------------------------------------------------------------------------------

bool CPlavexCtrl::RenderPicture(CLayerInfo& layer)
{
    if (!m_pModel || layer.m_bitmap.isNull())
        return false;
    const int w = layer.m_bitmap.width();
    const int h = layer.m_bitmap.height();
    const PixelSpan reduced = m_pModel->Image(layer.m_nImageId).reduced;
    if (!reduced.pData || reduced.nCount < size_t(w) * size_t(h))
        return false;
    return RenderLayerPicture(reduced.pData, w, h, layer.m_nBitsStored, layer.m_nWindowWidth,
                              layer.m_nWindowLevel, &layer.m_bitmap, layer.m_tone);
}

void CPlavexCtrl::StepWindow(int referenceId, int dX, int dY, bool ctrl, bool single)
{
    const CLayerInfo* reference = FindLayer(referenceId);
    if (!reference)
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
    if (GetShownWindow(&ww, &wl))
        ShowWindowTitle(ww, wl);
    update();
}

bool CPlavexCtrl::GetShownWindow(int* windowWidth, int* windowLevel) const
{
    const CLayerInfo* layer = FindLayer(GetReferenceLayer());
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
    // Two ints of at most 11 characters each plus 12 of fixed text fit well within the buffer.
    std::snprintf(text, sizeof text, "WW : %d, WL : %d", windowWidth, windowLevel);
    m_pOwner->SetTitle(text);
}

// The leading :: in the body selects the free function; without it the member would call itself
// without end.
void CPlavexCtrl::ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                                   int bitsStored, int windowWidth, int windowLevel)
{
    ::ApplyWindowLevel(source, target, width, height, bitsStored, windowWidth, windowLevel);
}

// ---- merging -----------------------------------------------------------------------------------

std::optional<QPoint> CPlavexCtrl::SeamPoint(int id, int neighbour) const
{
    const std::vector<QPoint> points = m_pModel->Points(id);
    if (points.empty())
        return std::nullopt;
    if (!TakesTwoPoints(id))
        return points.back();
    // The middle image: its upper half meets the image above, its lower half the one below.
    const bool upperSeam = neighbour < id;
    const int half = m_pModel->Image(id).nRows / 2;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        if ((it->y() < half) == upperSeam)
            return *it;
    return std::nullopt;
}

int CPlavexCtrl::AlignByPoints()
{
    int moved = 0;
    if (m_pModel)
        m_pModel->BeginEdit();  // both seams at once are one step back
    for (int id = 1; id < 3 && m_pModel; ++id) {
        CLayerInfo* b = FindLayer(id);
        if (!FindLayer(id - 1) || !b)
            continue;
        const std::optional<QPoint> pointA = SeamPoint(id - 1, id), pointB = SeamPoint(id, id - 1);
        if (!pointA || !pointB)
            continue;
        // Points already met count too: the operator placed this seam.
        const QPoint d = m_pModel->Placement(id - 1) + *pointA - (m_pModel->Placement(id) + *pointB);
        MoveLayerBy(*b, d.x(), d.y());
        ++moved;
    }
    if (moved)
        Refresh();
    return moved;
}

std::vector<StitchLayer> CPlavexCtrl::GetStitchLayers() const
{
    std::vector<StitchLayer> out;
    if (!m_pModel)
        return out;
    out.reserve(m_layers.size());
    for (const CLayerInfo& layer : m_layers) {
        const int id = layer.m_nImageId;
        const LayerImage image = m_pModel->Image(id);
        const QPoint at = m_pModel->Placement(id);
        StitchLayer s;
        s.nImageId = id;
        s.nOrder = layer.m_nOrder;
        s.nX = at.x();
        s.nY = at.y();
        s.nColumns = image.nColumns;
        s.nRows = image.nRows;
        if (const std::vector<QPoint> points = m_pModel->Points(id); !points.empty()) {
            s.nPointX = at.x() + points.front().x();
            s.nPointY = at.y() + points.front().y();
        }
        s.pPixels = image.full.pData;
        s.nPixelCount = image.full.nCount;
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<uint16_t[]> CPlavexCtrl::Stitch(StitchRule rule, int* outWidth, int* outHeight)
{
    if (!m_pModel || m_layers.empty())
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
