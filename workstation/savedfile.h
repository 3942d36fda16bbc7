#pragma once

#include <string>
#include <vector>

// The name the stitched image is saved under in the receive folder.
constexpr const char* kFallbackSaveName = "torvane.dcm";

// The Patient ID as one safe file-name component: separators, control characters and the
// characters Windows forbids become '_', surrounding blanks and dots go, device names get a
// leading '_'. Empty when nothing usable is left.
std::string SafeFileComponent(const std::string& patientId);

// "<receive dir>/<safe patient id>.dcm", or "<receive dir>/torvane.dcm".
std::string SavedFilePath(const std::string& receiveDir, const std::string& patientId);

// The station's UID root, under which it makes the UIDs of its own instances.
extern const char* const kStationUidRoot;

// The stitched image's own SOP Instance UID: the same for the same received images (so saving
// a set again, even after a restart, replaces the one instance), different for another set.
std::string MakeStitchedInstanceUID(const std::vector<std::string>& sourceInstanceUIDs);
