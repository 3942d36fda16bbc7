#pragma once

#include <string>

// Where an installed station keeps its settings, receive folders, logs and send queue:
// $XDG_DATA_HOME/plavex, by default ~/.local/share/plavex (on Windows %LOCALAPPDATA%\plavex).
// An empty or relative XDG_DATA_HOME counts as unset, as the XDG base directory rules say.
// Empty when the environment names no home at all.
std::string HomeFolder();

// Makes HomeFolder() the working directory, creating it (and any missing parent) with mode 0700
// when missing; an existing folder keeps its mode. False with the reason when it cannot.
bool EnterHomeFolder(std::string* error);
