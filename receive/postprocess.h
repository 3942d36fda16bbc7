#pragma once

#include <string>

class FilingReport;
class LDicomDS;
struct FilingOptions;

// What the filing of one captured object needs, as its peer had it.
struct PostProcessContext {
    FilingReport& report;            // status and log lines
    const FilingOptions& options;    // the receive folder, the settings file, "Remove SR"
    std::string transferSyntax;      // of the object's presentation context
};

// What became of a captured object.
enum class FilingResult {
    Filed,       // the final file is saved, or the object was a removed structured report
    Kept,        // not filed, but whole: the capture file must stay
    Malformed,   // its pixel data cannot be written as its transfer syntax declares
    NotWritten,  // the final file could not be written
};

// A capture file in explicit VR little endian whose meta information names the UIDs of its body is
// the final file already: it moves into place (MoveIntoPlace), the device's bytes as they came,
// instead of being written a second time.
bool IsFinalAsCaptured(LDicomDS& ds, const std::string& transferSyntax);
// Flushes the capture file, renames it to target and flushes target's folder: Filed or NotWritten.
FilingResult MoveIntoPlace(const std::string& captured, const std::string& target);

// Turns the capture file, loaded into ds, into the final file at target: structured reports
// dropped when asked, the configured edits applied, compressed pixel data made native (every
// frame), saved as explicit VR little endian. A capture file that is in explicit VR little endian
// already and that no edit changed becomes the final file as it is.
FilingResult ProcessReceivedFile(const PostProcessContext& context, LDicomDS& ds, const std::string& captured,
                        const std::string& target, const std::string& subfolder);

// The [Manufacture], [Photometric] and [Extra] edits of iniPath, in that order; 1 when every
// applicable one succeeded, 0 at the first failure. *pChanged is set when an edit was applied.
int EditDataSet(LDicomDS& ds, const std::string& iniPath, bool* pChanged = nullptr);

bool IsNativeTransferSyntax(const std::string& uid);
