#pragma once

#include <QFont>
#include <QRect>
#include <vector>

#include "app/dialogunits.h"

class QWidget;

// The station's dialog templates as data: every control with its id, kind, caption and
// rectangle in dialog units, as the operator's screens were designed.
struct ControlTemplate {
    enum Kind {
        ViewFrame,      // static, black frame, client edge: the picture area
        PushLikeCheck,  // check box drawn as a push button
        CheckBox,
        PushButton,
        DefPushButton,
        ListView,       // report list, no header, single selection
        IconStatic,     // static that shows an icon
        Text,           // static text
    };
    int id;
    Kind kind;
    const char* caption;
    int x, y, w, h;  // dialog units
    bool hidden;     // created hidden
};

class DialogTemplate {
public:
    int id;
    const char* caption;
    int width, height;  // dialog units
    std::vector<ControlTemplate> controls;

    static const DialogTemplate& Main();   // template 102
    static const DialogTemplate& About();  // template 100

    const ControlTemplate* Find(int controlId) const;

    QSize PixelSize() const { return DluToPixels(0, 0, width, height).size(); }
    // A control's rectangle in pixels (app/dialogunits.h).
    static QRect PixelRect(const ControlTemplate& c, double scale = 1.0);

    // Makes the Qt widget of a control, named by its id (objectName "1016"), placed at its
    // rectangle. The picture area is the dialog's own widget and is not made here (null).
    static QWidget* CreateControl(const ControlTemplate& c, QWidget* parent);
    // Places every control found under `dialog` at its rectangle scaled by `scale` and gives the
    // dialog `font`, made smaller (not below kMinFontPixels) where a caption would be cut.
    // Check boxes and texts reach into the free room to their right (RoomRight). `extra` pixels
    // of width and height go to the picture area: edges right of its right edge move right with
    // it, edges below its bottom move down, so the controls beside it keep their size.
    void PlaceControls(QWidget* dialog, double scale, QFont font, QSize extra = {}) const;
    // PlaceControls with the template font, and the dialog's client area fixed to match.
    void Place(QWidget* dialog, double scale) const;
    // Width in dialog units a control may take: up to the next control on its rows, or the
    // dialog's right margin.
    int RoomRight(const ControlTemplate& c) const;

    static constexpr int kMinFontPixels = 8;
};

// Identifiers of the controls and resources of the templates.
enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_PLAVEX_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDI_LAMP_BLUE = 137,
    IDI_LAMP_ORANGE = 138,
    IDI_LAMP_GREY = 139,
    IDOK = 1,
    IDCANCEL = 2,
    IDC_VIEW = 1000,
    IDC_LAYER3 = 1002,
    IDC_UNDO = 1003,
    IDC_SAVE = 1004,
    IDC_UP = 1005,
    IDC_LEFT = 1006,
    IDC_RIGHT = 1007,
    IDC_DOWN = 1008,
    IDC_FINE_TUNING = 1009,
    IDC_FIX_HORIZONTAL = 1010,
    IDC_FIX_VERTICAL = 1011,
    IDC_FIX_IMAGES = 1012,
    IDC_LAYER1 = 1016,
    IDC_LAYER2 = 1017,
    IDC_LIST = 1019,
    IDC_LAMP = 1022,
    IDC_MERGE = 1029,
    IDC_POINT1 = 1030,
    IDC_POINT2 = 1031,
    IDC_POINT3 = 1032,
    IDC_AUTO = 1033,         // the layers back at the alignment proposal
    IDC_EXAM_STATUS = 1034,  // alignment and waiting examinations, in words
    IDC_PATIENT = 1035,      // who is on screen: name, ID, study date, image count
    IDC_SEND_STATUS = 1036,  // what the sending side did, in words
    IDC_MATCHED_BRIGHTNESS = 1037,  // each plate shown matched to its neighbour's brightness
    IDC_ABOUT_ICON = 1100,  // the About box's statics have no id of their own in the template
    IDC_ABOUT_TEXT = 1101,
};
