#pragma once

#include <cstdint>
#include <string>

class FilingReport;
class LDicomDS;
class DicomPrewrite;

// Where a received object is written and what the device hears of it, for both receive modes:
// the file name an instance UID gives, the hidden folder an object is written in until it is
// whole, the station's stamp, and the ordinary mode's filing itself (FileDataSet). Capture mode
// files through receive/capturefiling.h with the same options. Nothing here knows the peer: only
// files and the report are touched, so any thread may file.

// What filing takes from the association it files for, as its peer read the settings.
struct FilingOptions {
    std::string strReceiveDir;  // the receive folder in use
    std::string strIniPath;     // capture mode: the naming rules and edits, read for every object
    bool bOverwrite = false;    // capture mode: a name already taken gets a new number
    bool bRemoveSR = false;     // capture mode: structured reports are not kept
};

// Objects are written in this hidden subfolder of the receive folder and moved into place when
// complete, so that no partial file ever lies under a final name; the set count sees plain
// files only, not this folder.
constexpr const char* INCOMING_FOLDER = ".incoming";
std::string IncomingFolder(const std::string& strReceiveDir);

// The affected SOP instance UID as it may become a file name: padding stripped, then accepted
// only when it is a valid UID (digits and dots, 1 to 64 characters, no empty component).
bool CleanInstanceUID(const std::string& strRaw, std::string& strUID);
// The name of the object of a clean instance UID in the ordinary mode, and in capture mode when
// no "Filename" rule names it.
std::string InstanceFileName(const std::string& strUID);

// The file is the station's: its meta information names this implementation.
void StampStation(LDicomDS* pDS);

// Makes the folder and those above it; a failure shows in the write that follows.
void CreateFolderPath(const std::string& strPath);

// Files one data set of the ordinary mode under InstanceFileName in the options' receive folder,
// replacing an object of the same instance UID, and gives the C-STORE status to answer. A null
// pDS is a data set that could not be read. pArriving: what was written of it while it arrived,
// kept when it is what the save writes.
uint16_t FileDataSet(const std::string& strInstanceUID, LDicomDS* pDS, const FilingOptions& options,
                     FilingReport& report, DicomPrewrite* pArriving = nullptr);
