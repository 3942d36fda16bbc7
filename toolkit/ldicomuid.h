#pragma once

#include <string>

// One entry of the UID dictionary (PS3.6 Annex A).
struct LDicomUIDEntry {
    const char* pszCode;  // the UID
    const char* pszName;  // the standard's descriptive name
    const char* pszType;  // "SOP Class", "Transfer Syntax", ...
};

// Lookup of UIDs in the standard's registry.
class LDicomUID {
public:
    // Entry of the UID, or null when the registry does not know it.
    static const LDicomUIDEntry* Find(const std::string& uid);
    // Number of entries and entry by index (ascending UID text order).
    static int GetCount();
    static const LDicomUIDEntry* GetEntry(int index);
};
