#pragma once

#include "receive/filing.h"

#include <cstdint>
#include <memory>
#include <string>

class CaptureWorkFile;
class FilingReport;

// A captured object whose last fragment came, as its peer had it then: whole in its work file and
// still to be filed, or already failed with the status its response carries.
struct CapturedObject {
    bool bToFile = false;
    uint16_t nStatus = 0; // of one that failed during capture
    std::string strClassUID;
    std::string strInstanceUID;
    std::string strTransferSyntax;
    FilingOptions options;   // as the peer gave them when the object began
    std::string strWorkFile; // in the receive folder's work folder
    std::shared_ptr<const CaptureWorkFile> pWorkFile; // its writes, run before the filing
    // An object of the ordinary mode that went on into its work file past the memory budget
    // (PDataCapture::ContinueObject): filed as the ordinary mode files, by FileSpilledObject.
    bool bSpilled = false;
};

// Names the object from its data set and files it into its final place (receive/postprocess.h),
// or keeps its bytes under its instance UID when it cannot be filed but is whole; the status its
// response must carry. Only files and the report are touched: any thread may do it.
uint16_t FileCapturedObject(const CapturedObject& object, FilingReport& report);
// Files a spilled object as the ordinary mode files it: its work file moved into place as it came
// when it is what the save writes (receive/postprocess.h IsFinalAsCaptured), read back and saved
// by FileDataSet otherwise, and then removed.
uint16_t FileSpilledObject(const CapturedObject& object, FilingReport& report);
