// The main dialog's size and place: the template scaled uniformly with the window, which the
// operator may resize or maximise, and a window that never starts with its title bar or its
// controls off screen.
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

void CPlavexDlg::LayOut(double scale)
{
    m_dLayoutScale = scale;
    DialogTemplate::Main().PlaceControls(this, scale, TemplateFont(scale));
}

void CPlavexDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    LayOut(ScaleFor(e->size()));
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
    // pos() is the frame's corner: the title bar lies inside the free area.
    const int x = std::clamp(pos().x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width()));
    const int y = std::clamp(pos().y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != pos())
        move(x, y);
}
