#include "app/stationsettings.h"

#include "app/settings.h"

std::string StationSettings::SaveRoot() const
{
    const size_t cut = strReceiveDir.find_last_of(kPathSeparator);
    return cut == std::string::npos ? strWorkDir : strReceiveDir.substr(0, cut);
}
