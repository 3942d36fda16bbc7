#include "workstation/savedfile.h"

#include <filesystem>

#include "app/safepath.h"
#include "app/settings.h"

std::string SafeFileComponent(const std::string& patientId)
{
    // A Patient ID's padding goes, and the dots that Windows drops from either end of a name.
    const size_t first = patientId.find_first_not_of(" .");
    if (first == std::string::npos)
        return {};
    std::string name = patientId.substr(first, patientId.find_last_not_of(" .") - first + 1);
    if (name.size() > 128)
        name.resize(128);
    name = SafePathComponent(name);
    return name.find_first_not_of('_') == std::string::npos ? std::string() : name;
}

std::string OutboxFolder(const std::string& receiveDir)
{
    const std::filesystem::path saveRoot = std::filesystem::path(receiveDir).parent_path();
    return JoinPath(saveRoot.string(), "outbox");
}

std::string SavedFilePath(const std::string& receiveDir, const std::string& patientId,
                          const std::string& sopInstanceUID)
{
    const std::string safe = SafeFileComponent(patientId);
    return JoinPath(JoinPath(OutboxFolder(receiveDir), SafeFileComponent(sopInstanceUID)),
                    safe.empty() ? std::string(kFallbackSaveName) : safe + ".dcm");
}
