#include "audit/auditspool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".syslog";

}  // namespace

AuditSpool::AuditSpool(std::string folder, std::size_t maxMessages) : m_strFolder(std::move(folder)), m_nMax(maxMessages)
{
    std::error_code ec;
    fs::create_directories(m_strFolder, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(m_strFolder, ec)) {
        const fs::path name = entry.path().filename();
        if (name.extension() != kExtension) {
            // What a write cut short left.
            if (name.extension() == ".part") fs::remove(entry.path(), ec);
            continue;
        }
        const std::string stem = name.stem().string();
        if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos || stem.size() > 19) continue;
        m_numbers.push_back(std::stoull(stem));
    }
    std::sort(m_numbers.begin(), m_numbers.end());
    if (!m_numbers.empty()) m_nNext = m_numbers.back() + 1;
}

std::string AuditSpool::PathOf(std::uint64_t number) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llu%s", static_cast<unsigned long long>(number), kExtension);
    return (fs::path(m_strFolder) / name).string();
}

std::size_t AuditSpool::Add(const std::string& message, bool& written)
{
    std::size_t dropped = 0;
    while (m_numbers.size() >= m_nMax && !m_numbers.empty()) {
        RemoveOldest();
        ++dropped;
    }
    const std::string path = PathOf(m_nNext);
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(message.data(), static_cast<std::streamsize>(message.size()));
        written = static_cast<bool>(out.flush());
    }
    std::error_code ec;
    if (written) fs::rename(part, path, ec);
    if (!written || ec) {
        fs::remove(part, ec);
        written = false;
        return dropped;
    }
    m_numbers.push_back(m_nNext++);
    return dropped;
}

std::optional<std::string> AuditSpool::Oldest()
{
    while (!m_numbers.empty()) {
        std::ifstream in(PathOf(m_numbers.front()), std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_numbers.pop_front();  // removed by hand meanwhile
    }
    return std::nullopt;
}

void AuditSpool::RemoveOldest()
{
    if (m_numbers.empty()) return;
    std::error_code ec;
    fs::remove(PathOf(m_numbers.front()), ec);
    m_numbers.pop_front();
}
