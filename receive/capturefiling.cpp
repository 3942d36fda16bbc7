#include "receive/capturefiling.h"

#include "app/format.h"
#include "app/settings.h"
#include "receive/captureworkfile.h"
#include "app/stationevents.h"
#include "receive/filenaming.h"
#include "receive/filing.h"
#include "receive/filingreport.h"
#include "receive/postprocess.h"
#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"
#include "toolkit/ul/dimse.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string CleanUID(const CapturedObject& object)
{
    std::string uid;
    CleanInstanceUID(object.strInstanceUID, uid);
    return uid;
}

// Removes the work file of an object the device is told was not stored.
void Refuse(const CapturedObject& object, const std::string& line, FilingReport& report)
{
    std::error_code ec;
    fs::remove(object.strWorkFile, ec);
    report.Notify(line, RECEIVE_CODE_NONE, 0);
}

// false: the bytes could not be put in place, and the object is refused.
bool KeepWorkFile(const CapturedObject& object, FilingReport& report)
{
    // Its bytes stay, out of the work folder, under the instance UID in the receive folder. Only
    // once they are there may the device hear "stored": the work folder is emptied at start-up.
    const std::string kept = CollapseSeparators(JoinPath(object.options.strReceiveDir, CleanUID(object)));
    std::error_code ec;
    SyncFile(object.strWorkFile);
    fs::rename(object.strWorkFile, kept, ec);
    if (ec || !SyncFolder(object.options.strReceiveDir)) {
        Refuse(object, Format("=> [Error: Cannot Write File] %s", kept.c_str()), report);
        return false;
    }
    report.Notify(Format("=> [Kept Capture File] %s", kept.c_str()), RECEIVE_CODE_NONE, 0);
    return true;
}

}  // namespace

uint16_t FileSpilledObject(const CapturedObject& object, FilingReport& report)
{
    if (!object.bToFile)
        return object.nStatus;
    if (object.pWorkFile && object.pWorkFile->Failed()) {
        Refuse(object, Format("=> [Error: Cannot Write File] %s", object.strWorkFile.c_str()), report);
        return ul::STATUS_OUT_OF_RESOURCES;
    }
    uint16_t status = ul::STATUS_SUCCESS;
    {
        LDicomDS ds;
        const bool bRead = ds.LoadDSValuesOnUse(object.strWorkFile) == 0;
        const std::string uid = CleanUID(object);
        // Written again, the image would be read whole into memory, which it left to stay within
        // the budget: as it came it is what the save writes, and it moves into place.
        if (bRead && !uid.empty() && IsFinalAsCaptured(ds, object.strTransferSyntax) &&
            ds.CanSave(LDicomDS::SAVE_EXPLICIT_LE)) {
            const std::string name = InstanceFileName(uid);
            report.instance = ReadAuditInstance(ds);
            CreateFolderPath(object.options.strReceiveDir);
            if (MoveIntoPlace(object.strWorkFile, JoinPath(object.options.strReceiveDir, name)) != FilingResult::Filed) {
                Refuse(object, Format("=> [Error: Cannot Write File] %s", name.c_str()), report);
                return ul::STATUS_OUT_OF_RESOURCES;
            }
            report.Notify(Format("[Received...] %s", name.c_str()), RECEIVE_CODE_NONE, 0);
            return ul::STATUS_SUCCESS;
        }
        status = FileDataSet(object.strInstanceUID, bRead ? &ds : nullptr, object.options, report);
    }
    std::error_code ec;
    fs::remove(object.strWorkFile, ec);
    return status;
}

uint16_t FileCapturedObject(const CapturedObject& object, FilingReport& report)
{
    if (!object.bToFile)
        return object.nStatus;
    const std::string& capturePath = object.strWorkFile;
    if (object.pWorkFile && object.pWorkFile->Failed()) {
        Refuse(object, Format("=> [Error: Cannot Write File] %s", capturePath.c_str()), report);
        return ul::STATUS_OUT_OF_RESOURCES;
    }
    // Loaded once, for the name and for the final file. Pixel data is read from the work file
    // only when the final file is written anew: the work file stays in place until then.
    LDicomDS ds;
    if (ds.LoadDSValuesOnUse(capturePath) != 0) {
        Refuse(object, Format("=> [Error: Cannot Read Data Set] %s", object.strInstanceUID.c_str()), report);
        return ul::STATUS_CANNOT_UNDERSTAND;
    }
    report.instance = ReadAuditInstance(ds);
    std::string subfolder;
    std::string name = MakeFileName(object.options.strIniPath, ds, subfolder);
    if (name.empty())
        name = InstanceFileName(CleanUID(object));
    const std::string folder = JoinPath(object.options.strReceiveDir, subfolder);
    std::string target = CollapseSeparators(JoinPath(folder, name));
    const std::string line = Format("[Received...] %s", name.c_str());

    std::error_code ec;
    // Bounded: each step gives a higher number, and past 10^6 no device is still numbering.
    for (int i = 0; object.options.bOverwrite && fs::exists(target, ec) && i < 1000000; ++i) {
        name = RenumberFileName(name);
        target = CollapseSeparators(JoinPath(folder, name));
    }

    FilingResult result = FilingResult::Kept;
    try {
        result = ProcessReceivedFile(PostProcessContext{report, object.options, object.strTransferSyntax}, ds,
                                     capturePath, target, subfolder);
    } catch (const std::exception&) {
        result = FilingResult::Kept;
    }
    uint16_t status = ul::STATUS_SUCCESS;
    switch (result) {
    case FilingResult::Filed:
        report.Log("   Received File: " + target + "(" + capturePath + ")\r\n");
        fs::remove(capturePath, ec);
        break;
    case FilingResult::Kept:
        if (!KeepWorkFile(object, report))
            status = ul::STATUS_OUT_OF_RESOURCES;
        break;
    case FilingResult::Malformed:
        Refuse(object, Format("=> [Error: Malformed Object] %s", object.strInstanceUID.c_str()), report);
        status = ul::STATUS_CANNOT_UNDERSTAND;
        break;
    case FilingResult::NotWritten:
        Refuse(object, Format("=> [Error: Cannot Write File] %s", target.c_str()), report);
        status = ul::STATUS_OUT_OF_RESOURCES;
        break;
    }
    if (status == ul::STATUS_SUCCESS)
        report.Notify(line, RECEIVE_CODE_NONE, 0);
    return status;
}
