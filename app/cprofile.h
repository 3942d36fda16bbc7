#pragma once

#include <memory>
#include <string>

struct ProfileIndex;

// One value of a file in INI form, read or written with the rules of the Windows profile functions:
// section and key names match without regard to case, values are trimmed and lose one pair of
// surrounding quotes, a string read returns at most 511 characters, lines starting with ';' are
// comments. Every call sees the file as it is now (a file unchanged since the last read, by its
// identity, size and times, is not read again), unless it is a Snapshot; reads never write. A
// value, key or line of megabytes costs one scan of the file per read, never a copy of its own.
class CProfile {
public:
    static constexpr std::size_t kMaxValue = 511;

    explicit CProfile(std::string path);
    virtual ~CProfile() = default;

    // The stored value, else the default (without its trailing blanks); both cut to kMaxValue.
    std::string GetString(std::string section, std::string key, std::string def) const;
    // Leading sign and decimal digits of the stored value (32-bit wrap-around, 0 when no digit);
    // the default when the key is missing or its value is empty.
    int GetInt(std::string section, std::string key, int def) const;
    // Creates the file, the section and the key as needed; an existing key is replaced in its
    // line, every other byte of the file is kept. The file is replaced whole (temporary file and
    // rename), so a failed write leaves the old contents. False when it could not be written.
    bool WriteString(std::string section, std::string key, std::string value) const;

    // The file as it is now, read once: the copy's reads all answer from that one version (as
    // start-up reads its settings), however large the file; its writes still go to the file.
    CProfile Snapshot() const;

    const std::string& GetPath() const { return m_strPath; }
    // Why the file gives only defaults although it exists ("is not text (...)", "cannot be read
    // (...)"); empty when it reads, or is simply missing. A file that is not text is read as empty.
    std::string Problem() const;

private:
    std::shared_ptr<const ProfileIndex> Read() const;

    std::string m_strPath;
    std::shared_ptr<const ProfileIndex> m_pSnapshot;  // null: every read goes to the file
};
