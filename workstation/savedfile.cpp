#include "workstation/savedfile.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/settings.h"

// The root of the station's implementation class UID (a UUID-derived root, PS3.5 B.2).
const char* const kStationUidRoot = "2.25.69338720880293097748440480337999545852";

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

std::string SavedFilePath(const std::string& receiveDir, const std::string& patientId)
{
    const std::string safe = SafeFileComponent(patientId);
    return JoinPath(receiveDir, safe.empty() ? std::string(kFallbackSaveName) : safe + ".dcm");
}

std::string MakeStitchedInstanceUID(const std::vector<std::string>& sourceInstanceUIDs)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::string& uid : sourceInstanceUIDs) {
        hash.addData(QByteArrayView(uid.data(), static_cast<qsizetype>(uid.size())));
        hash.addData(QByteArrayView("\n", 1));
    }
    const QByteArray digest = hash.result();
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    // ".2" marks stitched instances under the root; 18 digits without a leading zero keep the
    // UID within its 64 characters.
    constexpr uint64_t kLow = 100000000000000000ULL;  // 10^17
    return std::string(kStationUidRoot) + ".2." + std::to_string(kLow + value % (9 * kLow));
}
