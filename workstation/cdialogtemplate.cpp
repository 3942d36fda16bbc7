#include "workstation/cdialogtemplate.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QStyle>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

using K = ControlTemplate;

const DialogTemplate& DialogTemplate::Main()
{
    static const DialogTemplate t{
        IDD_PLAVEX_DIALOG,
        "Torvane Manager",
        471,
        635,
        {
            {IDC_PATIENT, K::Text, "", 7, 3, 309, 18, false},
            {IDC_VIEW, K::ViewFrame, "", 7, 22, 309, 606, false},
            {IDC_LAYER1, K::PushLikeCheck, "1", 317, 25, 29, 36, false},
            {IDC_LAYER2, K::PushLikeCheck, "2", 317, 62, 29, 36, false},
            {IDC_LAYER3, K::PushLikeCheck, "3", 317, 99, 29, 36, false},
            {IDC_POINT1, K::CheckBox, "Set 1st point", 362, 25, 57, 10, false},
            {IDC_POINT2, K::CheckBox, "Set 2nd point", 362, 62, 59, 10, false},
            {IDC_POINT3, K::CheckBox, "Set 3rd point", 362, 99, 57, 10, false},
            {IDC_UNDO, K::PushButton, "Undo", 355, 116, 109, 36, true},
            {IDC_AUTO, K::PushButton, "Auto", 348, 116, 96, 34, false},
            {IDC_MERGE, K::PushButton, "Merge", 335, 154, 109, 36, false},
            {IDC_SAVE, K::PushButton, "Save", 335, 192, 109, 36, false},
            {IDOK, K::DefPushButton, "Cancel", 335, 230, 109, 36, false},
            {IDC_MATCHED_BRIGHTNESS, K::CheckBox, "Matched brightness", 356, 273, 78, 15, false},
            {IDC_UP, K::PushButton, "Up", 368, 296, 42, 46, false},
            {IDC_LEFT, K::PushButton, "Left", 329, 345, 42, 46, false},
            {IDC_RIGHT, K::PushButton, "Right", 408, 345, 42, 46, false},
            {IDC_DOWN, K::PushButton, "Down", 368, 394, 42, 46, false},
            {IDC_FINE_TUNING, K::CheckBox, "Fine tuning", 356, 456, 78, 15, false},
            {IDC_FIX_HORIZONTAL, K::CheckBox, "Fix horizontally", 356, 479, 78, 15, false},
            {IDC_FIX_VERTICAL, K::CheckBox, "Fix vertical", 356, 502, 78, 15, false},
            {IDC_FIX_IMAGES, K::CheckBox, "Fix images", 356, 525, 78, 15, false},
            {IDC_LIST, K::ListView, "", 350, 576, 60, 50, true},  // never shown
            {IDC_EXAM_STATUS, K::Text, "", 320, 543, 144, 28, false},
            {IDC_SEND_STATUS, K::Text, "", 320, 573, 102, 56, false},
            {IDC_LAMP, K::IconStatic, "", 425, 602, 18, 23, false},
        },
    };
    return t;
}

const DialogTemplate& DialogTemplate::About()
{
    static const DialogTemplate t{
        IDD_ABOUTBOX,
        "About Plavex",
        235,
        55,
        {
            {IDC_ABOUT_ICON, K::IconStatic, "", 11, 17, 20, 20, false},
            {IDC_ABOUT_TEXT, K::Text, "Plavex Version 1.1", 40, 10, 119, 8, false},
            {IDOK, K::DefPushButton, "OK", 178, 7, 50, 16, false},
        },
    };
    return t;
}

const ControlTemplate* DialogTemplate::Find(int controlId) const
{
    for (const ControlTemplate& c : controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

QRect DialogTemplate::PixelRect(const ControlTemplate& c, double scale)
{
    return DluToPixels(c.x, c.y, c.w, c.h, scale);
}

QWidget* DialogTemplate::CreateControl(const ControlTemplate& c, QWidget* parent)
{
    QWidget* w = nullptr;
    switch (c.kind) {
    case K::ViewFrame:
        return nullptr;
    case K::PushLikeCheck: {
        auto* b = new QPushButton(QString::fromUtf8(c.caption), parent);
        b->setCheckable(true);
        b->setAutoDefault(false);
        w = b;
        break;
    }
    case K::CheckBox:
        w = new QCheckBox(QString::fromUtf8(c.caption), parent);
        break;
    case K::PushButton:
    case K::DefPushButton: {
        auto* b = new QPushButton(QString::fromUtf8(c.caption), parent);
        b->setAutoDefault(false);
        b->setDefault(c.kind == K::DefPushButton);
        w = b;
        break;
    }
    case K::ListView: {
        auto* list = new QTableWidget(0, 1, parent);
        list->horizontalHeader()->hide();
        list->verticalHeader()->hide();
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        w = list;
        break;
    }
    case K::IconStatic: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    case K::Text: {
        auto* label = new QLabel(QString::fromUtf8(c.caption), parent);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    }
    w->setObjectName(QString::number(c.id));
    w->setGeometry(PixelRect(c));
    if (c.hidden)
        w->hide();
    return w;
}

int DialogTemplate::RoomRight(const ControlTemplate& c) const
{
    int right = width - 4;
    for (const ControlTemplate& other : controls) {
        if (&other == &c || other.hidden || other.x < c.x + c.w)
            continue;
        const bool sameRows = other.y < c.y + c.h && c.y < other.y + other.h;
        if (sameRows)
            right = std::min(right, other.x - 2);
    }
    return std::max(c.w, right - c.x);
}

namespace {

// Width a caption needs in its control with the font it is drawn in.
int CaptionWidth(const QWidget* w)
{
    const QStyle* style = w->style();
    const int text = QFontMetrics(w->font()).horizontalAdvance(
        qobject_cast<const QAbstractButton*>(w) ? qobject_cast<const QAbstractButton*>(w)->text()
                                                : QString());
    if (text == 0)
        return 0;
    if (qobject_cast<const QCheckBox*>(w))
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) + text + 2;
    return text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
}

}  // namespace

void DialogTemplate::PlaceControls(QWidget* dialog, double scale, QFont font, QSize extra) const
{
    // The picture area's right and bottom edges, in dialog units: what lies at or past them moves.
    int stretchX = width, stretchY = height;
    for (const ControlTemplate& c : controls)
        if (c.kind == K::ViewFrame) {
            stretchX = c.x + c.w;
            stretchY = c.y + c.h;
        }
    std::vector<std::pair<QWidget*, const ControlTemplate*>> placed;
    for (const ControlTemplate& c : controls) {
        QWidget* w = dialog->findChild<QWidget*>(QString::number(c.id), Qt::FindDirectChildrenOnly);
        if (!w)
            continue;
        // Check boxes and texts may use the free room to their right, so that a wider face than
        // the template's still shows every caption whole.
        ControlTemplate room = c;
        if (c.kind == K::CheckBox || c.kind == K::Text)
            room.w = RoomRight(c);
        const int dx = extra.width(), dy = extra.height();
        w->setGeometry(PixelRect(room, scale)
                           .adjusted(room.x >= stretchX ? dx : 0, room.y >= stretchY ? dy : 0,
                                     room.x + room.w >= stretchX ? dx : 0, room.y + room.h >= stretchY ? dy : 0));
        placed.emplace_back(w, &c);
    }
    // Then the largest face size at which no caption is cut, measured with the font it is drawn in.
    for (;;) {
        dialog->setFont(font);
        const bool fits = std::all_of(placed.begin(), placed.end(), [](const auto& p) {
            return CaptionWidth(p.first) <= p.first->width();
        });
        if (fits || font.pixelSize() <= kMinFontPixels)
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
}

void DialogTemplate::Place(QWidget* dialog, double scale) const
{
    PlaceControls(dialog, scale, TemplateFont(scale));
    const QSize size = PixelSize();
    dialog->setFixedSize(static_cast<int>(std::lround(size.width() * scale)),
                         static_cast<int>(std::lround(size.height() * scale)));
}
