#include "receive/postprocess.h"

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationevents.h"
#include "receive/elementtext.h"
#include "receive/filing.h"
#include "receive/filingreport.h"
#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

struct EditSection {
    const char* name;
    uint16_t vr;  // of an element the edit must insert
};
constexpr EditSection kEdits[] = {{"Manufacture", VR_LO}, {"Photometric", VR_LO}, {"Extra", VR_CS}};

// The folder line's test: a path ending in a separator (an empty subfolder) counts as absent.
bool FolderExists(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return false;
    std::error_code ec;
    return std::filesystem::exists(folder, ec);
}

// Hexadecimal digits only, at most four of them, a "0x" in front accepted.
bool ParseHex16(std::string text, uint16_t& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = uint16_t(std::stoul(text, nullptr, 16));
    return true;
}

constexpr const char* kExplicitLittleEndian = "1.2.840.10008.1.2.1";

}  // namespace

bool IsFinalAsCaptured(LDicomDS& ds, const std::string& transferSyntax)
{
    // The capture file's meta information names the command's UIDs; saving would take the body's.
    auto text = [&](uint32_t tag) { return GetElementText(ds.FindFirstElement(nullptr, tag), &ds); };
    return transferSyntax == kExplicitLittleEndian && text(TAG_MEDIA_STORAGE_SOP_CLASS_UID) == text(TAG_SOP_CLASS_UID) &&
           text(TAG_MEDIA_STORAGE_SOP_INSTANCE_UID) == text(TAG_SOP_INSTANCE_UID);
}

FilingResult MoveIntoPlace(const std::string& captured, const std::string& target)
{
    std::error_code ec;
    if (!SyncFile(captured))
        return FilingResult::NotWritten;
    std::filesystem::rename(captured, target, ec);
    // The name on disk too before the device hears "stored", as for a file written anew.
    return ec || !SyncParentFolder(target) ? FilingResult::NotWritten : FilingResult::Filed;
}

bool IsNativeTransferSyntax(const std::string& uid)
{
    return uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" || uid == "1.2.840.10008.1.2.2";
}

int EditDataSet(LDicomDS& ds, const std::string& iniPath, bool* pChanged)
{
    const CProfile ini(iniPath);
    for (const EditSection& edit : kEdits) {
        const std::string group = ini.GetString(edit.name, "group", "");
        const std::string item = ini.GetString(edit.name, "item", "");
        std::string value = ini.GetString(edit.name, "TagValue", "");
        if (group.empty() || item.empty() || value.empty())
            continue;
        // A tag that does not parse whole would edit some other element: the edit fails.
        const std::string element = item.size() > 4 ? item.substr(item.size() - 4) : item;
        uint16_t g = 0, e = 0;
        if (!ParseHex16(group, g) || !ParseHex16(element, e))
            return 0;
        if (value.size() % 2)
            value.insert(value.begin(), ' ');
        if (SetElementText(&ds, MakeTag(g, e), edit.vr, value) == 0)
            return 0;
        if (pChanged)
            *pChanged = true;
    }
    return 1;
}

FilingResult ProcessReceivedFile(const PostProcessContext& context, LDicomDS& ds, const std::string& captured,
                                 const std::string& target, const std::string& subfolder)
{
    FilingReport& report = context.report;

    if (context.options.bRemoveSR) {
        DicomElement* modality = ds.FindFirstElement(nullptr, TAG_MODALITY);
        if (modality == nullptr) {
            report.Notify("There is no TAG_MODALITY Field in File", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
            return FilingResult::Kept;
        }
        if (GetElementText(modality, &ds) == "SR") {
            ds.ResetDS();
            if (std::remove(captured.c_str()) == 0) {
                report.Notify("- [Success] Deleted File, Because of SR", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
                return FilingResult::Filed;
            }
            report.Notify("- [Fail] Deleted File, Because of SR", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
            return FilingResult::Kept;
        }
    }

    const std::string folder = JoinPath(context.options.strReceiveDir, subfolder);
    if (!FolderExists(folder))
        report.Log(Format("\r\n\r\n[Received Folder: %s]\r\n", subfolder.c_str()));
    CreateFolderPath(folder);

    bool edited = false;
    if (EditDataSet(ds, context.options.strIniPath, &edited) == 0) {
        report.Notify(Format("[Error] File Edit : %s", captured.c_str()), RECEIVE_CODE_NONE, 0);
        edited = true;  // the edits before the failed one stay
    }
    if (!edited && IsFinalAsCaptured(ds, context.transferSyntax))
        return ds.CanSave(LDicomDS::SAVE_EXPLICIT_LE) ? MoveIntoPlace(captured, target) : FilingResult::Malformed;

    if (!IsNativeTransferSyntax(context.transferSyntax) && ds.MakeNative() != 0) {
        report.Notify(Format("[Error] Cannot Decode Pixel Data : %s", captured.c_str()), RECEIVE_CODE_NONE, 0);
        return FilingResult::Kept;
    }
    // The save is written beside the target and renamed over it: no half-written final file.
    switch (ds.SaveDS(target, LDicomDS::SAVE_EXPLICIT_LE)) {
    case LDicomDS::DS_SUCCESS:
        return FilingResult::Filed;
    case LDicomDS::DS_ERROR_UNSUPPORTED:
        return FilingResult::Malformed;
    default:
        return FilingResult::NotWritten;
    }
}
