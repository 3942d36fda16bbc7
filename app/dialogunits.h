#pragma once

#include <QFont>
#include <QRect>

// The dialog templates were drawn in dialog units of the 8-point "MS Sans Serif" font: at 96 dpi
// one horizontal unit is 6/4 pixels and one vertical unit 13/8 pixels. Edges are rounded, not
// sizes, so that controls that touch in the template touch on the screen at every scale.
QRect DluToPixels(int x, int y, int w, int h, double scale = 1.0);

// The template font, scaled with the layout: 11 pixels high at scale 1, as 8 points at 96 dpi.
// With a larger font the captions would no longer fit their template rectangles.
QFont TemplateFont(double scale = 1.0);
