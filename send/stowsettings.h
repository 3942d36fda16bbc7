#pragma once

#include <string>

struct SendDestination;
struct StationSettings;

// A DICOMweb archive as [DSEND_n] describes it when "Type" is STOW-RS. Read for every attempt.
struct StowSettings {
    enum class Auth { None, Basic, Bearer };
    std::string strUrl;  // the service root, without a trailing slash
    Auth auth = Auth::None;
    std::string strUser;
    std::string strPasswordFile;
    std::string strTokenFile;
    int nTimeout = 60000;  // ms the archive may stay silent in a request
    std::string strError;  // what makes the section unusable; every attempt fails with it
};

// True when [DSEND_n] "Type" is anything but DIMSE (the default): a value that is not STOW-RS
// either is then named by every attempt instead of sending by C-STORE where nobody asked for it.
bool IsStowDestination(const StationSettings& settings, int index);
StowSettings ReadStowSettings(const StationSettings& settings, int index);

// For a DICOMweb destination: its host and port as the URL names them, so that the queue, the
// logs and the status line name it as they name a DIMSE archive.
void ApplyStowAddress(const StationSettings& settings, SendDestination& dest);

// The Authorization header of this attempt, read from the password or token file now (so a token
// another program refreshed is used at once). False with the reason; the reason never holds what
// the files contain.
bool ReadStowAuthorization(const StowSettings& stow, std::string& header, std::string& error);
