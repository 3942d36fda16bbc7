// The main dialog's size and place: the template scaled uniformly as far as the window's
// proportions allow, the rest of the room to the view, and a window that never shows its title
// bar or its controls off screen, from start-up on.
#include "workstation/cplavexdlg.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/dialogunits.h"
#include "workstation/cdialogtemplate.h"

namespace {

// The frame most window managers draw, for the moment before the real one is known.
const QMargins kGuessedFrame(8, 36, 8, 8);

double ScaleFor(QSize client)
{
    const QSize t = DialogTemplate::Main().PixelSize();
    return std::min(client.width() / double(t.width()), client.height() / double(t.height()));
}

QSize TemplateAt(double scale)
{
    const QSize t = DialogTemplate::Main().PixelSize();
    return QSize(int(std::floor(t.width() * scale)), int(std::floor(t.height() * scale)));
}

}  // namespace

void CPlavexDlg::LayOut(QSize client)
{
    // Scaled uniformly as far as the client area allows; the pixels beyond the template's
    // proportions all go to the view.
    const double scale = ScaleFor(client);
    const QSize t = DialogTemplate::Main().PixelSize();
    const QSize scaled(int(std::lround(t.width() * scale)), int(std::lround(t.height() * scale)));
    m_dLayoutScale = scale;
    DialogTemplate::Main().PlaceControls(this, scale, TemplateFont(scale), (client - scaled).expandedTo(QSize(0, 0)));
}

void CPlavexDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    LayOut(e->size());
}

void CPlavexDlg::ShowLoaded()
{
    if (!isVisible() || isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        resize(TemplateAt(1.0));
    }
    KeepOnScreen();
    show();
    raise();
    activateWindow();
    // The window manager tells its frame only once the window is mapped.
    QTimer::singleShot(0, this, &CPlavexDlg::KeepOnScreen);
    QTimer::singleShot(500, this, &CPlavexDlg::KeepOnScreen);
}

void CPlavexDlg::KeepOnScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect inner = geometry(), outerNow = frameGeometry();
    QMargins frame(inner.left() - outerNow.left(), inner.top() - outerNow.top(),
                   outerNow.right() - inner.right(), outerNow.bottom() - inner.bottom());
    if (frame.isNull())
        frame = kGuessedFrame;
    const QSize room = free.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    if (width() > room.width() || height() > room.height())
        resize(TemplateAt(std::max(kMinLayoutScale, std::min(ScaleFor(room), ScaleFor(size())))));
    const QSize outer = size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Placed by the station the first time, in the middle of the free area: a window manager
    // left to place a window taller than the screen puts its title bar above it.
    QPoint at = testAttribute(Qt::WA_Moved) ? pos()
                                            : free.topLeft() + QPoint((free.width() - outer.width()) / 2,
                                                                      (free.height() - outer.height()) / 2);
    // pos() is the frame's corner: the title bar lies inside the free area.
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
    if (at != pos() || !testAttribute(Qt::WA_Moved))
        move(at);
}
