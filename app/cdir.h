#pragma once

#include <string>
#include <vector>

// The entries of one folder: plain files in ascending name order without regard to case (the
// order of a directory search on NTFS, which decides which received image is shown on top), and
// sub-folders apart.
class CDir {
public:
    CDir() = default;
    virtual ~CDir() { Clear(); }

    // 0 when listed; -1 when the folder text is blank or the folder cannot be read, the lists
    // then untouched. A second listing appends to the first.
    int List(std::string folder);
    int GetFileCount() const { return static_cast<int>(m_arrFiles.size()); }
    // Empty for an index outside the list.
    std::string GetFileName(int index) const;
    void Clear();

private:
    std::vector<std::string> m_arrFiles;
    std::vector<std::string> m_arrFolders;
    std::string m_strPath;  // trimmed, always ending in a separator
};
