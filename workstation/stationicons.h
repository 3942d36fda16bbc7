#pragma once

#include <QIcon>

// The station's icons by resource number: 128 application, 137 blue, 138 orange and 139 grey lamp.
QIcon StationIcon(int resourceId);
