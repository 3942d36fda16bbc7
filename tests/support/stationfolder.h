#pragma once

#include <QTemporaryDir>
#include <string>

#include "app/stationsettings.h"

// A station's working folder for a test: a fresh temporary folder, its settings file, and the
// settings start-up derives from them (CPlavexApp::DerivePaths and ReadSettings). Whatever a test
// gives the settings to keeps a reference, so they live as long as the folder.
class StationFolder {
public:
    // iniText, when given, is the settings file before the settings are read; the folder is made
    // in parent, else in the system's temporary folder.
    explicit StationFolder(const std::string& iniText = {}, const std::string& parent = {});
    StationFolder(const StationFolder&) = delete;
    StationFolder& operator=(const StationFolder&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string Path(const std::string& name) const;
    // Writes the settings file only: what an association reads again sees it, settings do not.
    void WriteIni(const std::string& iniText) const;
    // Writes the settings file and reads the settings again, as a restart would; false when
    // start-up would refuse them.
    bool Restart(const std::string& iniText);

    StationSettings settings;

private:
    bool Read();

    QTemporaryDir m_dir;
    std::string m_strPath;
};
