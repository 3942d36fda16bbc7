#include "workstation/stationicons.h"

#include <QString>

// The icons live in this library; the initialiser must be named so that a static link keeps it.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

QIcon StationIcon(int resourceId)
{
    static const bool once = (InitIconResources(), true);
    (void)once;
    return QIcon(QStringLiteral(":/icons/icon%1.png").arg(resourceId));
}
