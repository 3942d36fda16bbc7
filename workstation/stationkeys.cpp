#include "workstation/stationkeys.h"

#include <QKeySequence>

#include "workstation/cdialogtemplate.h"

namespace {

using C = StationCommand;
constexpr Qt::KeyboardModifier kCtrl = Qt::ControlModifier;

}  // namespace

const std::vector<StationKey>& StationKeys()
{
    static const std::vector<StationKey> keys = {
        {{Qt::Key_1}, C::Click, IDC_LAYER1, "Select image 1 (top) for the arrows"},
        {{Qt::Key_2}, C::Click, IDC_LAYER2, "Select image 2 for the arrows"},
        {{Qt::Key_3}, C::Click, IDC_LAYER3, "Select image 3 for the arrows"},
        {{Qt::Key_Up}, C::Click, IDC_UP, "Move the selected image up: 10 pixels, 1 with Fine tuning"},
        {{Qt::Key_Down}, C::Click, IDC_DOWN, "Move the selected image down: 10 pixels, 1 with Fine tuning"},
        {{Qt::Key_Left}, C::Click, IDC_LEFT, "Move the selected image left: 10 pixels, 1 with Fine tuning"},
        {{Qt::Key_Right}, C::Click, IDC_RIGHT, "Move the selected image right: 10 pixels, 1 with Fine tuning"},
        {{Qt::Key_T}, C::Click, IDC_FINE_TUNING, "Fine tuning on or off: the arrows move 1 pixel a press"},
        {{Qt::Key_H}, C::Click, IDC_FIX_HORIZONTAL, "Fix horizontally on or off: drags and arrows move up and down only"},
        {{Qt::Key_V}, C::Click, IDC_FIX_VERTICAL, "Fix vertical on or off: drags and arrows move left and right only"},
        {{Qt::Key_L}, C::Click, IDC_FIX_IMAGES, "Fix images on or off: drags and arrows move nothing"},
        {{Qt::Key_B}, C::Click, IDC_MATCHED_BRIGHTNESS,
         "Matched brightness on or off: each plate shown with its neighbour's brightness where they "
         "overlap, so seams show no step; the saved pixels stay as received"},
        {{kCtrl | Qt::Key_1}, C::Click, IDC_POINT1,
         "Set 1st point on or off: the next click on image 1 sets its point; off removes it"},
        {{kCtrl | Qt::Key_2}, C::Click, IDC_POINT2,
         "Set 2nd point on or off: the next click on image 2 sets its point (with three images, two: "
         "one in its upper half for image 1, one in its lower half for image 3); off removes them"},
        {{kCtrl | Qt::Key_3}, C::Click, IDC_POINT3,
         "Set 3rd point on or off: the next click on image 3 sets its point; off removes it"},
        {{kCtrl | Qt::Key_M}, C::Click, IDC_MERGE, "Merge: image 2 onto image 1's point, image 3 onto image 2's"},
        {{Qt::Key_A}, C::Click, IDC_AUTO, "Auto: the images back where the automatic alignment puts them"},
        {{kCtrl | Qt::Key_S}, C::Click, IDC_SAVE, "Save: stitch at full resolution and send to every archive"},
        {{Qt::Key_Delete}, C::Click, IDOK, "Cancel: discard the examination shown (asks first)"},
        {{Qt::Key_F}, C::Fit, 0, "Fit: the whole arrangement in sight"},
        {{Qt::Key_N}, C::NextSeam, 0, "The next uncertain seam (else the next seam) at 1:1"},
        {{Qt::Key_D}, C::CheckView, 0, "Check view on or off: the difference of the two images in each overlap"},
        {{kCtrl | Qt::Key_Z}, C::Undo, 0, "Undo the last drag, arrow press, Merge or Auto"},
        {{kCtrl | Qt::ShiftModifier | Qt::Key_Z, kCtrl | Qt::Key_Y}, C::Redo, 0, "Redo what was undone"},
        {{Qt::Key_F1}, C::Help, 0, "This page: every key and mouse action"},
        {{Qt::Key_Escape}, C::Close, 0, "Close the station (asks first)"},
    };
    return keys;
}

const std::vector<MouseAction>& MouseActions()
{
    static const std::vector<MouseAction> actions = {
        {"Wheel", "Zoom in or out around the pointer (never further out than the whole)"},
        {"Left click or drag on an image", "Select it / move it; with its Set point box ticked, a click sets its point"},
        {"Middle drag, or Space + left drag", "Pan"},
        {"Double middle-click", "Fit: the whole arrangement in sight"},
        {"Right drag", "Window (up and down) and level (left and right) of every image; Ctrl: three times the step"},
        {"Shift + right drag", "Window and level of the image under the pointer only"},
        {"Double right-click", "Every image back to the window it was received with"},
        {"Right click beside the view", "The menu: this page, About Plavex"},
    };
    return actions;
}

const StationKey* FindStationKey(QKeyCombination pressed)
{
    const QKeyCombination key(pressed.keyboardModifiers() & ~Qt::KeypadModifier, pressed.key());
    for (const StationKey& k : StationKeys())
        for (QKeyCombination c : k.keys)
            if (c == key)
                return &k;
    return nullptr;
}

std::string KeyNames(const StationKey& key)
{
    std::string names;
    for (QKeyCombination c : key.keys)
        names += (names.empty() ? "" : " or ") + QKeySequence(c).toString(QKeySequence::PortableText).toStdString();
    return names;
}

std::string ControlToolTip(int controlId)
{
    for (const StationKey& k : StationKeys())
        if (k.command == StationCommand::Click && k.controlId == controlId)
            return std::string(k.does) + "\nKey: " + KeyNames(k);
    return {};
}
