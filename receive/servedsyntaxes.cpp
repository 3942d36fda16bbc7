#include "receive/servedsyntaxes.h"

#include "toolkit/ldicomuid.h"

#include <cstring>

namespace {

struct ServedClass {
    const char* pszUID;
    StationService service;
};

// Besides the storage classes, which the dictionary names.
constexpr ServedClass kServedClasses[] = {
    {"1.2.840.10008.1.1", StationService::Verification},
    {"1.2.840.10008.1.20.1", StationService::StorageCommitment},
};

bool IsStorageClass(const DicomUIDEntry& entry)
{
    return std::strcmp(entry.pszType, "SOP Class") == 0 && std::strstr(entry.pszName, "Storage") != nullptr &&
           std::strncmp(entry.pszName, "Storage Commitment", 18) != 0;
}

} // namespace

StationService ServiceOf(const std::string& strAbstract)
{
    for (const ServedClass& served : kServedClasses)
        if (strAbstract == served.pszUID)
            return served.service;
    const DicomUIDEntry* pEntry = LDicomUID::Find(strAbstract);
    if (!pEntry || IsStorageClass(*pEntry))
        return StationService::Storage;
    return StationService::None;
}
