#include "workstation/savedfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app/settings.h"

std::string SafeFileComponent(const std::string& patientId)
{
    std::string name;
    for (unsigned char ch : patientId) {
        const bool bad = ch < 0x20 || ch == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr;
        name += bad ? '_' : static_cast<char>(ch);
    }
    auto trimmable = [](char ch) { return ch == ' ' || ch == '.'; };
    while (!name.empty() && trimmable(name.back()))
        name.pop_back();
    size_t first = 0;
    while (first < name.size() && trimmable(name[first]))
        ++first;
    name.erase(0, first);
    if (name.find_first_not_of('_') == std::string::npos)
        return {};
    if (name.size() > 128)
        name.resize(128);

    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    bool device = std::any_of(std::begin(kDevices), std::end(kDevices),
                              [&](const char* d) { return stem == d; });
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
        device = true;
    return device ? "_" + name : name;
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
