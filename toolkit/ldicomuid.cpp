#include "toolkit/ldicomuid.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

const LDicomUIDEntry kTable[] = {
#include "toolkit/ldicomuidtable.inc"
};

}  // namespace

const LDicomUIDEntry* LDicomUID::Find(const std::string& uid) {
    // Devices pad UIDs to even length with a zero byte; the registry has none.
    std::string key = uid;
    while (!key.empty() && (key.back() == '\0' || key.back() == ' '))
        key.pop_back();
    auto less = [](const LDicomUIDEntry& e, const std::string& k) { return std::strcmp(e.pszCode, k.c_str()) < 0; };
    const LDicomUIDEntry* it = std::lower_bound(std::begin(kTable), std::end(kTable), key, less);
    if (it != std::end(kTable) && key == it->pszCode)
        return it;
    return nullptr;
}

int LDicomUID::GetCount() { return int(std::size(kTable)); }

const LDicomUIDEntry* LDicomUID::GetEntry(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return &kTable[index];
}
