#include "app/cprofile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Offset of the first byte that no text file holds (NUL and the other control characters but
// blanks and the DOS end-of-file mark), or npos.
std::size_t FirstBinaryByte(const std::string& text)
{
    static const auto kBinary = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[c] = !IsBlank(static_cast<char>(c)) && c != 0x1A;
        return table;
    }();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    // Eight bytes at a time: a word without a control character, all of a long line, needs no look.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (((word - 0x20 * kOnes) & ~word & kHigh) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (kBinary[bytes[j]]) return j;
    }
    for (; i < text.size(); ++i)
        if (kBinary[bytes[i]]) return i;
    return std::string::npos;
}

// How much of a value or a name the index keeps: values are read cut to CProfile::kMaxValue, so a
// line of megabytes costs its scan once, not a copy at every read.
constexpr std::size_t kKeptName = 1024;

// A value as the profile rules read it, whatever its length: trimmed, one pair of surrounding
// quotes removed, then cut. Of a long value only its start and its last character decide that,
// so only those are kept.
std::string KeptValue(std::string_view trimmed)
{
    constexpr std::size_t kHead = CProfile::kMaxValue + 1;
    if (trimmed.size() <= kHead + 1) return std::string(trimmed);
    std::string kept(trimmed.substr(0, kHead));
    kept += trimmed.back();
    return kept;
}

std::string_view TrimView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One line of the file as the profile rules see it.
struct Line {
    std::size_t begin = 0;  // offset of the first byte of the line
    std::size_t end = 0;    // offset of its line break (or the end of the file)
    std::size_t next = 0;   // offset of the next line
    enum Kind { Other, Section, Entry } kind = Other;
    std::string name;        // section or key name, trimmed; empty and bNameCut when too long
    bool bNameCut = false;   // a name longer than kKeptName, which no lookup names
    std::string value;       // entry value, trimmed (KeptValue), quotes not yet removed
};

std::string KeptName(std::string_view name, bool& bCut)
{
    bCut = name.size() > kKeptName;
    return bCut ? std::string() : std::string(name);
}

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    const std::string_view all(text);
    std::size_t pos = 0;
    // A UTF-8 byte-order mark written by an editor is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        std::size_t nl = text.find('\n', pos);
        line.end = (nl == std::string::npos) ? text.size() : nl;
        line.next = (nl == std::string::npos) ? text.size() : nl + 1;
        const std::string_view body = TrimView(all.substr(pos, line.end - pos));
        if (!body.empty() && body[0] == '[') {
            std::size_t close = body.rfind(']');
            if (close != std::string::npos) {
                line.kind = Line::Section;
                line.name = KeptName(TrimView(body.substr(1, close - 1)), line.bNameCut);
            }
        } else if (!body.empty() && body[0] != ';') {
            std::size_t eq = body.find('=');
            if (eq != std::string::npos) {
                line.kind = Line::Entry;
                line.name = KeptName(TrimView(body.substr(0, eq)), line.bNameCut);
                line.value = KeptValue(TrimView(body.substr(eq + 1)));
            }
        }
        pos = line.next;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Where a key sits: the first section of that name, and the first entry of that name in it.
struct Place {
    int section = -1;    // index of the section's header line
    int entry = -1;      // index of the entry line
    int lastEntry = -1;  // last entry line of the section (where a new key goes)
};

bool Names(const Line& line, const std::string& name) { return !line.bNameCut && SameName(line.name, name); }

Place Find(const std::vector<Line>& lines, const std::string& section, const std::string& key)
{
    Place place;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const Line& l = lines[i];
        if (l.kind == Line::Section) {
            if (place.section >= 0) break;
            if (Names(l, section)) place.section = i;
        } else if (place.section >= 0 && l.kind == Line::Entry) {
            place.lastEntry = i;
            if (place.entry < 0 && Names(l, key)) place.entry = i;
        }
    }
    return place;
}

}  // namespace

// A file as the profile reads it: its lines, or why it gives nothing.
struct ProfileIndex {
    bool bRead = false;             // false: missing, a folder, no permission (error)
    int error = 0;
    std::size_t binaryAt = std::string::npos;  // a file that is not text holds no settings
    unsigned char binaryByte = 0;
    std::vector<Line> lines;
    bool bText() const { return bRead && binaryAt == std::string::npos; }
};

namespace {

using Index = ProfileIndex;

#ifndef _WIN32
// Which file and which version of it: any write, rename over, truncation or change of rights
// gives another stamp, as the change time moves with each.
struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    bool operator==(const Stamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

Stamp StampOf(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// File times move in coarse steps: a file changed in the step it was read in could change again
// under the same stamp. Only a file left alone for a while is trusted to its stamp.
bool Settled(const struct stat& st)
{
    return st.st_ctime + 2 <= std::time(nullptr) && st.st_mtime + 2 <= std::time(nullptr);
}

// The settings are read value by value, object by object: a file unchanged since it was last
// read is not read again. What is kept is its index, whose values are already cut, so a file of
// megabytes costs no more memory than its lines.
class ReadCache {
public:
    std::shared_ptr<const Index> Find(const std::string& path, const Stamp& stamp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(path);
        if (it == m_entries.end() || !(it->second.stamp == stamp)) return nullptr;
        return it->second.index;
    }
    void Keep(const std::string& path, const Stamp& stamp, std::shared_ptr<const Index> index)
    {
        constexpr std::size_t kMaxFiles = 16;
        constexpr std::size_t kMaxLines = 100000;
        if (index->lines.size() > kMaxLines) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= kMaxFiles && m_entries.find(path) == m_entries.end()) m_entries.clear();
        m_entries[path] = Entry{stamp, std::move(index)};
    }

private:
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const Index> index;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

ReadCache& Cache()
{
    static ReadCache cache;
    return cache;
}
#endif

// The whole file, or nothing when it cannot be read (missing, a folder, no permission).
// sizeHint: the size the file had, so that one of megabytes is not copied again as it grows.
std::optional<std::string> ReadRaw(std::FILE* f, int* pError, std::size_t sizeHint = 0)
{
    std::string text;
    text.reserve(sizeHint);
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    if (failed && pError) *pError = errno;
    std::fclose(f);
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::string> ReadRaw(const std::string& path, int* pError = nullptr)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (pError) *pError = errno;
        return std::nullopt;
    }
    return ReadRaw(f, pError);
}

Index IndexOf(std::optional<std::string> text, int error)
{
    Index index;
    index.bRead = text.has_value();
    index.error = error;
    if (!text) return index;
    index.binaryAt = FirstBinaryByte(*text);
    if (index.binaryAt != std::string::npos)
        index.binaryByte = static_cast<unsigned char>((*text)[index.binaryAt]);
    else
        index.lines = SplitLines(*text);
    return index;
}

std::shared_ptr<const Index> ReadIndex(const std::string& path)
{
#ifndef _WIN32
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode)) {
        if (std::shared_ptr<const Index> index = Cache().Find(path, StampOf(before))) return index;
    }
#endif
    int error = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::make_shared<const Index>(IndexOf(std::nullopt, errno));
#ifndef _WIN32
    // The stamp of what is read, taken before the reading: a change meanwhile gives the next
    // call another stamp.
    struct stat opened {};
    const bool bKeep = ::fstat(fileno(f), &opened) == 0 && S_ISREG(opened.st_mode) && Settled(opened);
#endif
#ifndef _WIN32
    std::optional<std::string> text = ReadRaw(f, &error, S_ISREG(opened.st_mode) ? static_cast<std::size_t>(opened.st_size) : 0);
#else
    std::optional<std::string> text = ReadRaw(f, &error);
#endif
    auto index = std::make_shared<const Index>(IndexOf(std::move(text), error));
#ifndef _WIN32
    if (bKeep) Cache().Keep(path, StampOf(opened), index);
#endif
    return index;
}

std::optional<std::string> Lookup(const Index& index, const std::string& section, const std::string& key)
{
    if (!index.bText()) return std::nullopt;
    Place place = Find(index.lines, Trim(section), Trim(key));
    if (place.entry < 0) return std::nullopt;
    std::string value = index.lines[place.entry].value;
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    if (value.size() > CProfile::kMaxValue) value.resize(CProfile::kMaxValue);
    return value;
}

// Text written into a line must not start another line.
std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

CProfile::CProfile(std::string path) : m_strPath(std::move(path)) {}

CProfile CProfile::Snapshot() const
{
    CProfile copy(m_strPath);
    copy.m_pSnapshot = Read();
    return copy;
}

std::shared_ptr<const ProfileIndex> CProfile::Read() const { return m_pSnapshot ? m_pSnapshot : ReadIndex(m_strPath); }

std::string CProfile::Problem() const
{
    std::error_code ec;
    if (!std::filesystem::exists(m_strPath, ec)) return {};
    if (std::filesystem::is_directory(m_strPath, ec)) return "is a folder";
    const std::shared_ptr<const Index> index = Read();
    if (!index->bRead) return std::string("cannot be read (") + std::strerror(index->error) + ")";
    if (index->bText()) return {};
    char where[64];
    std::snprintf(where, sizeof where, "is not text (byte 0x%02X at offset %zu)", index->binaryByte, index->binaryAt);
    return where;
}

std::string CProfile::GetString(std::string section, std::string key, std::string def) const
{
    std::optional<std::string> value = Lookup(*Read(), section, key);
    if (!value) {
        while (!def.empty() && def.back() == ' ') def.pop_back();
        value = std::move(def);
    }
    if (value->size() > kMaxValue) value->resize(kMaxValue);
    return *value;
}

int CProfile::GetInt(std::string section, std::string key, int def) const
{
    std::optional<std::string> value = Lookup(*Read(), section, key);
    if (!value || value->empty()) return def;
    const std::string& s = *value;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = (s[i++] == '-');
    std::uint32_t total = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        total = total * 10u + static_cast<std::uint32_t>(s[i] - '0');
    if (negative) total = 0u - total;
    return static_cast<int>(total);
}

bool CProfile::WriteString(std::string section, std::string key, std::string value) const
{
    section = Trim(OneLine(section));
    key = Trim(OneLine(key));
    value = OneLine(value);
    if (section.empty() || key.empty()) return false;

    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(m_strPath, ec)) {
        std::optional<std::string> old = ReadRaw(m_strPath);
        if (!old || FirstBinaryByte(*old) != std::string::npos) return false;
        text = std::move(*old);
    }
    // New lines follow the file's own line breaks; a new file gets the platform's.
#ifdef _WIN32
    const bool crlf = text.empty() || text.find("\r\n") != std::string::npos;
#else
    const bool crlf = text.find("\r\n") != std::string::npos;
#endif
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string entry = key + "=" + value;

    std::vector<Line> lines = SplitLines(text);
    Place place = Find(lines, section, key);
    if (place.entry >= 0) {
        const Line& l = lines[place.entry];
        std::size_t end = l.end;
        if (end > l.begin && text[end - 1] == '\r') --end;
        text.replace(l.begin, end - l.begin, entry);
    } else if (place.section >= 0) {
        const Line& after = lines[place.lastEntry >= 0 ? place.lastEntry : place.section];
        std::size_t at = after.next;
        std::string insert = entry + eol;
        if (at == text.size() && (text.empty() || text.back() != '\n')) insert = eol + insert;
        text.insert(at, insert);
    } else {
        if (!text.empty() && text.back() != '\n') text += eol;
        text += "[" + section + "]" + eol + entry + eol;
    }

    const std::string temp = m_strPath + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, m_strPath, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}
