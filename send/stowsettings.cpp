#include "send/stowsettings.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>
#include <algorithm>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/stationsettings.h"
#include "send/sendqueue.h"

namespace {

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string Section(int index) { return Format("DSEND_%d", index); }

// The first line of a small secret file, trimmed; false with the reason. A secret that would
// break the header line (control characters) is refused rather than sent.
bool ReadSecret(const std::string& path, const char* what, std::string& secret, std::string& error)
{
    constexpr qint64 kMaxSecret = 64 * 1024;
    if (path.empty()) {
        error = Format("no %s file is set", what);
        return false;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = Format("the %s file %s cannot be read", what, path.c_str());
        return false;
    }
    const QByteArray text = file.read(kMaxSecret + 1).trimmed();
    if (text.size() > kMaxSecret) {
        error = Format("the %s file %s is too large", what, path.c_str());
        return false;
    }
    if (text.isEmpty()) {
        error = Format("the %s file %s is empty", what, path.c_str());
        return false;
    }
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        error = Format("the %s file %s holds more than one line or control characters", what, path.c_str());
        return false;
    }
    secret = text.toStdString();
    return true;
}

} // namespace

bool IsStowDestination(const StationSettings& settings, int index)
{
    const std::string type = Upper(CProfile(settings.strIniPath).GetString(Section(index), "Type", "DIMSE"));
    return !type.empty() && type != "DIMSE";
}

StowSettings ReadStowSettings(const StationSettings& settings, int index)
{
    const CProfile ini(settings.strIniPath);
    const std::string section = Section(index);
    StowSettings s;
    const std::string type = ini.GetString(section, "Type", "DIMSE");
    std::string url = ini.GetString(section, "URL", "");
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    s.strUrl = url;
    s.strUser = ini.GetString(section, "User", "");
    s.strPasswordFile = ini.GetString(section, "PasswordFile", "");
    s.strTokenFile = ini.GetString(section, "TokenFile", "");
    const int timeout = ini.GetInt(section, "Timeout", 60000);
    s.nTimeout = timeout > 0 ? timeout : 60000;
    const std::string authText = ini.GetString(section, "Auth", "none");
    const std::string auth = Upper(authText);
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (Upper(type) != "STOW-RS")
        s.strError = Format("[%s] Type \"%s\" is neither DIMSE nor STOW-RS", section.c_str(), type.c_str());
    else if (url.empty())
        s.strError = Format("[%s] has no URL", section.c_str());
    else if (!parsed.isValid() || parsed.host().isEmpty() || (parsed.scheme() != "http" && parsed.scheme() != "https"))
        s.strError = Format("[%s] URL is not an http:// or https:// address", section.c_str());
    else if (!parsed.userInfo().isEmpty())
        s.strError = Format("[%s] URL holds a user name or password; use User and PasswordFile", section.c_str());
    else if (auth == "NONE")
        s.auth = StowSettings::Auth::None;
    else if (auth == "BASIC")
        s.auth = StowSettings::Auth::Basic;
    else if (auth == "BEARER")
        s.auth = StowSettings::Auth::Bearer;
    else
        s.strError = Format("[%s] Auth \"%s\" is neither none, basic nor bearer", section.c_str(), authText.c_str());
    return s;
}

void ApplyStowAddress(const StationSettings& settings, SendDestination& dest)
{
    if (!IsStowDestination(settings, dest.nIndex))
        return;
    const QUrl url(QString::fromStdString(ReadStowSettings(settings, dest.nIndex).strUrl));
    dest.strHost = url.host().toStdString();
    dest.nPort = url.port(url.scheme() == "https" ? 443 : 80);
}

bool ReadStowAuthorization(const StowSettings& stow, std::string& header, std::string& error)
{
    std::string secret;
    switch (stow.auth) {
    case StowSettings::Auth::None:
        header.clear();
        return true;
    case StowSettings::Auth::Basic:
        if (stow.strUser.empty() || stow.strUser.find(':') != std::string::npos) {
            error = stow.strUser.empty() ? "Auth basic needs a User" : "the User may not hold a colon";
            return false;
        }
        if (!ReadSecret(stow.strPasswordFile, "password", secret, error))
            return false;
        header = "Basic " + QByteArray::fromStdString(stow.strUser + ":" + secret).toBase64().toStdString();
        return true;
    case StowSettings::Auth::Bearer:
        if (!ReadSecret(stow.strTokenFile, "token", secret, error))
            return false;
        header = "Bearer " + secret;
        return true;
    }
    return false;
}
