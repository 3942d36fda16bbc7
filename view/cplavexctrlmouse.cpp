// The mouse and the keys on the view: handlers change state and ask for a repaint, nothing more.
// Left: select, drag, take a point; right: window (Shift: one layer only), double right-click:
// received windows; middle or Space + left: pan; double middle-click: fit; wheel: zoom.
#include "view/cplavexctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

CLayerInfo* CPlavexCtrl::HitTest(QPointF screen, bool movableOnly)
{
    const QPoint point = ImagePointAt(screen);
    // The layer the operator sees at the point: painting goes up the stacking order, so the
    // search goes down it. Aligned layers overlap at every seam.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        CLayerInfo& layer = *it;
        if (!layer.m_bVisible || !LayerRect(layer.m_nImageId).contains(point))
            continue;
        if (movableOnly && !layer.m_bMovable)
            continue;
        return &layer;
    }
    return nullptr;
}

int CPlavexCtrl::ClaimPointCapture(int imageId)
{
    if (!m_pOwner || imageId < 0 || imageId > 2 || m_pOwner->GetSetPoint(imageId) != 1)
        return 0;
    const int clicks = TakesTwoPoints(imageId) ? 2 : 1;
    const int taken = m_pOwner->GetPointTaken(imageId);
    if (taken < 0 || taken >= clicks)
        return 0;
    m_pOwner->SetPointTaken(imageId, taken + 1);
    return taken + 1;
}

void CPlavexCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // Panning is checked before anything else, so a left press with Space held never grabs a layer
    // or takes a point.
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && m_bSpaceHeld)) {
        m_bPanning = true;
        m_panLast = pos;
        grabMouse(Qt::ClosedHandCursor);
        return;
    }
    if (m_layers.empty())
        return;
    if (event->button() == Qt::LeftButton)
        LeftPress(pos);
    else if (event->button() == Qt::RightButton)
        RightPress(pos, event->modifiers() & Qt::ShiftModifier);
}

void CPlavexCtrl::LeftPress(QPointF pos)
{
    CLayerInfo* hit = HitTest(pos, false);
    if (!hit) {
        Refresh();
        return;
    }
    const int id = hit->m_nImageId;
    const QPoint image = ImagePointAt(pos);
    if (hit->m_bMovable) {
        if (m_pModel)
            m_pModel->BeginEdit();
        hit->m_nAnchorX = image.x();
        hit->m_nAnchorY = image.y();
        hit->m_bGrabbed = 1;
        hit->m_bVisible = 0;
        // Keep the mouse for the whole drag, so a release anywhere ends it.
        grabMouse();
    }
    if (const int taken = ClaimPointCapture(id); taken > 0 && m_pModel) {
        // The box's first click replaces what an earlier arming left.
        std::vector<QPoint> points = m_pModel->Points(id);
        points.resize(std::min(points.size(), size_t(taken - 1)));
        points.push_back(image - m_pModel->Placement(id));
        m_pModel->SetPoints(id, std::move(points));
    }
    SelectLayer(id);
    Refresh();
}

void CPlavexCtrl::RightPress(QPointF pos, bool single)
{
    const CLayerInfo* hit = HitTest(pos, false);
    // Linked windowing needs no particular layer; one layer alone needs the one under the mouse.
    if (!hit && single)
        return;
    // Falls back from the layer under the mouse to the selected one and then to the first. The
    // last step needs a non-empty list, which mousePressEvent() has checked.
    const CLayerInfo* reference = hit ? hit : FindLayer(m_nSelected);
    if (!reference)
        reference = &m_layers.front();
    m_nWindowRef = reference->m_nImageId;
    m_bWindowSingle = single;
    m_windowLast = pos;
    grabMouse();
    ShowWindowTitle(reference->m_nWindowWidth, reference->m_nWindowLevel);
    if (hit)
        SelectLayer(hit->m_nImageId);
}

void CPlavexCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const Qt::MouseButtons buttons = event->buttons();
    if (m_bPanning) {
        PanBy(pos - m_panLast);
        // Moves the reference on, so the next event pans only by the new distance.
        m_panLast = pos;
    } else if (buttons & Qt::LeftButton) {
        DragStep(pos);
    } else if ((buttons & Qt::RightButton) && m_nWindowRef >= 0) {
        // Steps are whole pixels, and only the pixels used are added to m_windowLast, so slow
        // movement is not lost. Two moves of 0.4 give 0, then 0.8 rounded to 1; the remaining -0.2
        // carries over to the next event.
        const QPoint d = (pos - m_windowLast).toPoint();
        if (!d.isNull()) {
            // Up widens the window, right raises the level.
            StepWindow(m_nWindowRef, d.x(), -d.y(), event->modifiers() & Qt::ControlModifier,
                       m_bWindowSingle);
            m_windowLast += QPointF(d);
        }
    }
    if (m_bTipsEnabled && !m_bDragging)
        UpdateTip(pos, event->globalPosition().toPoint());
}

QPoint CPlavexCtrl::AllowedMove(int dx, int dy) const
{
    const bool fixImages = m_pOwner && m_pOwner->GetFixImages();
    const bool fixH = fixImages || (m_pOwner && m_pOwner->GetFixHorizontal());
    const bool fixV = fixImages || (m_pOwner && m_pOwner->GetFixVertical());
    return {fixH ? 0 : dx, fixV ? 0 : dy};
}

void CPlavexCtrl::DragStep(QPointF pos)
{
    const QPoint image = ImagePointAt(pos);
    bool any = false;
    for (CLayerInfo& layer : m_layers) {
        if (!layer.m_bGrabbed)
            continue;
        m_bDragging = 1;
        const QPoint d = AllowedMove(image.x() - layer.m_nAnchorX, image.y() - layer.m_nAnchorY);
        if (!d.isNull())
            MoveLayerBy(layer, d.x(), d.y());
        any = true;
    }
    if (any)
        update();
}

void CPlavexCtrl::UpdateTip(QPointF pos, const QPoint& globalPoint)
{
    const CLayerInfo* hit = HitTest(pos, false);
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
}

void CPlavexCtrl::EndGestures()
{
    m_bPanning = false;
    m_nWindowRef = -1;
    // Release events also arrive when no grab was taken, for example after a press outside all
    // layers.
    if (mouseGrabber() == this)
        releaseMouse();
}

void CPlavexCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (m_bPanning && (button == Qt::MiddleButton || button == Qt::LeftButton)) {
        EndGestures();
        return;
    }
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // The layer must be visible again before Refresh() repaints, and this is also where a fitted
    // view adapts to the dropped position.
    ReleaseGrabbed();
    EndGestures();
    if (!m_layers.empty())
        Refresh();
}

void CPlavexCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::MiddleButton:
        Fit();
        break;
    case Qt::RightButton:
        RestoreReceivedWindows();
        break;
    default:
        mousePressEvent(event);  // a quick second left click is a click
        break;
    }
}

void CPlavexCtrl::wheelEvent(QWheelEvent* event)
{
    const int notches = event->angleDelta().y();
    if (notches == 0 || m_layers.empty())
        return;
    // Qt reports 120 units per wheel notch. One notch gives 1.25, one back gives 0.8, which undoes
    // it exactly, and a half notch of 60 gives about 1.118.
    ZoomAt(event->position(), std::pow(kWheelStep, notches / 120.0));
    event->accept();
}

void CPlavexCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat()) {
            m_bSpaceHeld = true;
            setCursor(Qt::OpenHandCursor);
        }
        return;
    }
    event->ignore();  // everything else is the dialog's
}

void CPlavexCtrl::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        // A held key sends repeated release and press pairs; reacting to them would drop the
        // panning state while Space is still down.
        if (!event->isAutoRepeat()) {
            m_bSpaceHeld = false;
            unsetCursor();
        }
        return;
    }
    event->ignore();
}
