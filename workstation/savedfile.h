#pragma once

#include <string>

// The name the stitched image is saved under when the patient has no usable ID.
constexpr const char* kFallbackSaveName = "torvane.dcm";

// The Patient ID as one safe file-name component: surrounding blanks and dots go, 128 characters
// at most are kept, and the rest is made safe by SafePathComponent (app/safepath.h). Empty when
// nothing usable is left.
std::string SafeFileComponent(const std::string& patientId);

// Where saved images wait for the sender: "<SavePath>/outbox", beside the receive folder.
std::string OutboxFolder(const std::string& receiveDir);

// "<outbox>/<SOP Instance UID>/<safe patient id>.dcm", or ".../torvane.dcm": one folder per
// saved instance, so that a re-save never overwrites a file still being sent.
std::string SavedFilePath(const std::string& receiveDir, const std::string& patientId,
                          const std::string& sopInstanceUID);
