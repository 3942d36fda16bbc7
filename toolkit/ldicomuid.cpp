#include "toolkit/ldicomuid.h"

#include "toolkit/ldicomassociate.h"

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <cstring>
#include <iterator>

namespace {

const DicomUIDEntry kTable[] = {
#include "toolkit/ldicomuidtable.inc"
};

}  // namespace

const DicomUIDEntry* LDicomUID::Find(const std::string& uid) {
    // Devices pad UIDs to even length with a zero byte; the registry has none.
    std::string key = uid;
    while (!key.empty() && (key.back() == '\0' || key.back() == ' '))
        key.pop_back();
    auto less = [](const DicomUIDEntry& e, const std::string& k) { return std::strcmp(e.pszCode, k.c_str()) < 0; };
    const DicomUIDEntry* it = std::lower_bound(std::begin(kTable), std::end(kTable), key, less);
    if (it != std::end(kTable) && key == it->pszCode)
        return it;
    return nullptr;
}

int LDicomUID::GetCount() { return int(std::size(kTable)); }

const DicomUIDEntry* LDicomUID::GetEntry(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &kTable[index];
}

namespace {

// The digits left after root and branch, the first never 0, so that the UID keeps within 64
// characters and has no leading zero in its last component.
std::string UidFromNumber(const std::string& branch, uint64_t value)
{
    const std::string prefix = std::string(LDICOM_UID_ROOT) + "." + branch + ".";
    const size_t room = prefix.size() < 64 ? 64 - prefix.size() : 0;
    const size_t digits = std::min<size_t>(room, 19);
    if (digits == 0)
        return {};
    uint64_t low = 1;
    for (size_t i = 1; i < digits; ++i)
        low *= 10;
    return prefix + std::to_string(low + value % (9 * low));  // exactly `digits` digits
}

}  // namespace

std::string LDicomUID::Generate(const std::string& branch)
{
    std::random_device device;
    const uint64_t value = (uint64_t(device()) << 32) ^ uint64_t(device()) ^
                           uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return UidFromNumber(branch, value);
}

std::string LDicomUID::Derive(const std::string& branch, const std::string& key)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), QCryptographicHash::Sha256);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    return UidFromNumber(branch, value);
}

bool LDicomUID::IsOwn(const std::string& uid)
{
    const std::string root = std::string(LDICOM_UID_ROOT) + ".";
    return uid.compare(0, root.size(), root) == 0;
}
