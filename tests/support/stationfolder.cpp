#include "tests/support/stationfolder.h"

#include <QDir>
#include <fstream>

#include "app/cplavexapp.h"
#include "app/settings.h"

namespace {

QString FolderTemplate(const std::string& parent)
{
    const QString base = parent.empty() ? QDir::tempPath() : QString::fromStdString(parent);
    return base + "/station-XXXXXX";
}

}  // namespace

StationFolder::StationFolder(const std::string& iniText, const std::string& parent)
    : m_dir(FolderTemplate(parent)), m_strPath(m_dir.path().toStdString())
{
    if (!iniText.empty())
        WriteIni(iniText);
    Read();
}

std::string StationFolder::Path(const std::string& name) const { return JoinPath(m_strPath, name); }

void StationFolder::WriteIni(const std::string& iniText) const
{
    std::ofstream(Path(CPlavexApp::kIniName), std::ios::binary) << iniText;
}

bool StationFolder::Restart(const std::string& iniText)
{
    WriteIni(iniText);
    return Read();
}

bool StationFolder::Read()
{
    StationSettings read = CPlavexApp::DerivePaths(m_strPath);
    // No host lookup: a test's station is reached on the loopback address.
    const bool bStarts = CPlavexApp::ReadSettings(read, [] { return std::string("127.0.0.1"); });
    settings = read;  // assigned, not replaced: whoever holds a reference sees the new values
    return bStarts;
}
