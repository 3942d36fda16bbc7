#pragma once

#include <ctime>
#include <string>
#include <vector>

struct StationSettings;

// Images are never deleted where they are: what the station gives up (an examination the
// operator discarded, one every archive has, what start-up could not use) moves into
// "<SavePath>/discarded/<YYYYMMDD-HHMMSS>-<reason>/" and is removed from there after
// [RECEIVER] "KeepDays" (default 3) days; with 0 it is deleted at once, as it always was.

// [RECEIVER] "KeepDays" (a negative value counts as the default).
int RetentionDays(const StationSettings& settings);
std::string DiscardedRoot(const StationSettings& settings);  // "<SavePath>/discarded"

// Moves the files or folders (each by rename, so on the same file system as SavePath) into a
// new retention folder named for now and the reason, flushed to disk, and writes a line naming
// it to the program log. With keepDays 0 they are deleted instead. Returns the folder ("" when
// deleted); false in ok when something could not be moved (it is then left where it was).
std::string Retain(const StationSettings& settings, const std::vector<std::string>& paths, const std::string& reason,
                   int keepDays, bool* ok = nullptr, std::time_t now = std::time(nullptr));

// Removes the retention folders older than keepDays days at now (by the time in their name).
// Returns how many went.
int PurgeRetention(const StationSettings& settings, int keepDays, std::time_t now = std::time(nullptr));
