#pragma once

#include <string>

// One value of a file in INI form, read or written with the rules of the Windows profile functions:
// section and key names match without regard to case, values are trimmed and lose one pair of
// surrounding quotes, a string read returns at most 511 characters, lines starting with ';' are
// comments. Every call sees the file as it is now (a file unchanged since the last read, by its
// identity, size and times, is not read again); reads never write.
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

    const std::string& GetPath() const { return m_strPath; }
    // Why the file gives only defaults although it exists ("is not text (...)", "cannot be read
    // (...)"); empty when it reads, or is simply missing. A file that is not text is read as empty.
    std::string Problem() const;

private:
    std::string m_strPath;
};
