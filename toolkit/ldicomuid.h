#pragma once

#include <string>

// One entry of the UID dictionary (PS3.6 Annex A).
struct DicomUIDEntry {
    const char* pszCode;  // the UID
    const char* pszName;  // the standard's descriptive name
    const char* pszType;  // "SOP Class", "Transfer Syntax", ...
};

// Lookup of UIDs in the standard's registry.
class LDicomUID {
public:
    // Entry of the UID, or null when the registry does not know it.
    static const DicomUIDEntry* Find(const std::string& uid);
    // Number of entries and entry by index (ascending UID text order).
    static int GetCount();
    static const DicomUIDEntry* GetEntry(int index);

    // UIDs of the station's own objects, under LDICOM_UID_ROOT and then `branch` (a number).
    // Generate: a fresh one at every call. Derive: always the same one for the same key.
    static std::string Generate(const std::string& branch);
    static std::string Derive(const std::string& branch, const std::string& key);
    // Whether the UID was made under the station's root.
    static bool IsOwn(const std::string& uid);
};
