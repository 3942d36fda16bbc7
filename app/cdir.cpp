/*
 * Reads one folder into two sorted name lists, leaving both as they were if the folder cannot be
 * opened. List gathers names into local vectors, sorts them with NameLess and only then appends
 * them to the members, where GetFileName reads the files by index until Clear empties both.
 */
#include "app/cdir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/settings.h"

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// NTFS collates names by their upper-case form, so "A_B" sorts after "AAB".
bool NameLess(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: toupper on a negative value is undefined, and
        // UTF-8 names can hold such bytes.
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // names differing only in case (possible here, not on NTFS): a fixed order
}

}  // namespace

int CDir::List(std::string folder)
{
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!folder.empty() && blank(folder.back())) folder.pop_back();
    std::size_t first = 0;
    while (first < folder.size() && blank(folder[first])) ++first;
    folder.erase(0, first);
    if (folder.empty()) return -1;
    if (!IsSeparator(folder.back())) folder += kPathSeparator;

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(folder), ec);
    if (ec) return -1;
    m_strPath = folder;

    std::vector<std::string> files, folders;
    // A failure partway ends the loop; the names gathered so far are still listed and the result
    // is 0.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        std::string name = it->path().filename().u8string();
        // A failed type query gives false, so such an entry lands among the files.
        if (it->is_directory(typeError))
            folders.push_back(std::move(name));
        else
            files.push_back(std::move(name));
    }
    // Directory iteration has no fixed order. Only the new names are sorted, so those of a second
    // listing follow all of the first.
    std::sort(files.begin(), files.end(), NameLess);
    std::sort(folders.begin(), folders.end(), NameLess);
    m_arrFiles.insert(m_arrFiles.end(), files.begin(), files.end());
    m_arrFolders.insert(m_arrFolders.end(), folders.begin(), folders.end());
    return 0;
}

std::string CDir::GetFileName(int index) const
{
    if (index < 0 || index >= GetFileCount()) return {};
    return m_arrFiles[static_cast<std::size_t>(index)];
}

void CDir::Clear()
{
    m_arrFiles.clear();
    m_arrFolders.clear();
}
