#include "app/dialogunits.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

QRect DluToPixels(int x, int y, int w, int h, double scale)
{
    auto px = [scale](int dlu) { return static_cast<int>(std::lround(dlu * 6 / 4 * scale)); };
    auto py = [scale](int dlu) { return static_cast<int>(std::lround(dlu * 13 / 8 * scale)); };
    return QRect(QPoint(px(x), py(y)), QPoint(px(x + w) - 1, py(y + h) - 1));
}

QFont TemplateFont(double scale)
{
    QFont font = QGuiApplication::font();
    // Faces with the template font's narrow metrics first; the platform's own font otherwise.
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans",
                      font.family()});
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(11 * scale))));
    return font;
}
