#pragma once

#include <string>

// What a receive folder holds that no device was ever told is stored: everything in its
// ".incoming" work folder and the "*.part" files of saves that were cut short. A station that was
// killed leaves them; they are removed at start-up, before anything listens. Returns how many.
int ClearUnacknowledged(const std::string& receiveDir);

// The "*.part" files anywhere below folder (a receive folder, the outbox): saves a kill cut short.
int RemoveCutShortSaves(const std::string& folder);
