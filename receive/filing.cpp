#include "receive/filing.h"

#include "app/format.h"
#include "app/stationevents.h"
#include "receive/elementtext.h"
#include "receive/filingreport.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomprewrite.h"
#include "toolkit/lfilesync.h"
#include "toolkit/ul/dimse.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string IncomingFolder(const std::string& strReceiveDir)
{
    return (fs::path(strReceiveDir) / INCOMING_FOLDER).string();
}

bool CleanInstanceUID(const std::string& strRaw, std::string& strUID)
{
    size_t nEnd = strRaw.size();
    while (nEnd > 0 && (strRaw[nEnd - 1] == '\0' || strRaw[nEnd - 1] == ' '))
        --nEnd;
    // Cut before it is looked at: one byte past the longest UID already refuses it.
    strUID.assign(strRaw, 0, std::min<size_t>(nEnd, 65));
    if (strUID.empty() || strUID.size() > 64)
        return false;
    if (strUID.front() == '.' || strUID.back() == '.' || strUID.find("..") != std::string::npos)
        return false;
    for (char c : strUID)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

std::string InstanceFileName(const std::string& strUID) { return strUID + ".dcm"; }

void StampStation(LDicomDS* pDS)
{
    SetElementText(pDS, TAG_IMPLEMENTATION_CLASS_UID, VR_UI, LDICOM_IMPLEMENTATION_CLASS_UID);
    SetElementText(pDS, TAG_IMPLEMENTATION_VERSION_NAME, VR_SH, LDICOM_IMPLEMENTATION_VERSION);
}

void CreateFolderPath(const std::string& strPath)
{
    if (strPath.empty())
        return;
    std::error_code error;
    fs::create_directories(fs::path(strPath), error);
}

uint16_t FileDataSet(const std::string& strInstanceUID, LDicomDS* pDS, const FilingOptions& options,
                     FilingReport& report, DicomPrewrite* pArriving)
{
    const std::string& strReceiveDir = options.strReceiveDir;
    CreateFolderPath(strReceiveDir);

    std::string strUID;
    if (!CleanInstanceUID(strInstanceUID, strUID)) {
        report.Notify(Format("=> [Error: Invalid SOP Instance UID] %s", Excerpt(strUID).c_str()), RECEIVE_CODE_NONE, 0);
        return ul::STATUS_CANNOT_UNDERSTAND;
    }
    const std::string strName = InstanceFileName(strUID);
    if (!pDS) {
        report.Notify(Format("=> [Error: Cannot Read Data Set] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return ul::STATUS_CANNOT_UNDERSTAND;
    }

    // The folder of this mode is the receive folder itself: its name part is empty.
    report.Log(Format("\r\n\r\n[Received Folder: %s]\r\n", ""));

    StampStation(pDS);
    report.instance = ReadAuditInstance(*pDS);

    const fs::path final = fs::path(strReceiveDir) / strName;
    // Written while it arrived, it only needs its last bytes and its name; otherwise, or when
    // that fails, it is saved as usual.
    if (pArriving && pArriving->Finish(*pDS, LDicomDS::SAVE_EXPLICIT_LE, final.string()) == LDicomDS::DS_SUCCESS) {
        report.Notify(Format("[Received...] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return ul::STATUS_SUCCESS;
    }
    const fs::path incoming = IncomingFolder(strReceiveDir);
    const fs::path partial = incoming / strName;
    std::error_code error;
    fs::create_directories(incoming, error);
    const int nSaved = error ? LDicomDS::DS_ERROR_FILE : pDS->SaveDS(partial.string(), LDicomDS::SAVE_EXPLICIT_LE);
    if (nSaved == LDicomDS::DS_ERROR_UNSUPPORTED) {
        // Pixel data that its transfer syntax cannot hold (compressed in a native one): the
        // object is at fault, not the station's disk.
        report.Notify(Format("=> [Error: Malformed Object] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return ul::STATUS_CANNOT_UNDERSTAND;
    }
    bool bStored = nSaved == 0;
    if (bStored) {
        // Replaces an object of the same instance UID stored before; the device hears "stored"
        // only once the new name is on disk too.
        fs::rename(partial, final, error);
        bStored = !error && SyncFolder(strReceiveDir);
    }
    if (!bStored) {
        fs::remove(partial, error);
        const std::string strLine = Format("=> [Error: Cannot Save DS Pointer] %s", strName.c_str());
        report.Notify(strLine, RECEIVE_CODE_NONE, 0);
        // The error line also takes the place of the "[Received...]" line that closes every
        // filing, so the operator sees it twice, as the station always showed it.
        report.Notify(strLine, RECEIVE_CODE_NONE, 0);
        return ul::STATUS_OUT_OF_RESOURCES;
    }
    report.Notify(Format("[Received...] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
    return ul::STATUS_SUCCESS;
}
