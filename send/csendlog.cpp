#include "send/csendlog.h"

#include <filesystem>
#include <system_error>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"

DailySendLog::DailySendLog(std::string workDir) : m_strWorkDir(std::move(workDir)) {}

std::string DailySendLog::LogPath(std::time_t now) const
{
    std::tm t{};
    int year = 0, month = 0, day = 0;
    if (LocalTime(now, t)) {
        year = t.tm_year + 1900;
        month = t.tm_mon + 1;
        day = t.tm_mday;
    }
    return JoinPath(JoinPath(m_strWorkDir, "Log"), Format("%04d%02d%02d", year, month, day) + ".log");
}

std::string DailySendLog::TimeKey(std::time_t now)
{
    std::tm t{};
    if (!LocalTime(now, t))
        return Format("%02d%02d%02d", -1, -1, -1);
    return Format("%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

const char* DailySendLog::Section(int result)
{
    switch (result) {
    case RESULT_FAILED: return "SendFail";
    case RESULT_CANCELLED: return "SendCancel";
    case RESULT_COMMITTED: return "SendCommitted";
    default: return "Send";
    }
}

bool DailySendLog::Write(int result, const std::string& path, std::time_t now, const std::string& archive) const
{
    const std::string logPath = LogPath(now);
    std::error_code ec;
    // A fresh installation has no Log folder; without it every outcome would be lost.
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
    const CProfile log(logPath);
    const std::string section = Section(result);
    const std::string time = TimeKey(now);
    // Several archives answer within one second: each outcome keeps its own line.
    constexpr const char* kUnset = "\x01unset";
    std::string key = time;
    for (int n = 2; log.GetString(section, key, kUnset) != kUnset; ++n)
        key = Format("%s_%d", time.c_str(), n);
    if (!log.WriteString(section, key, path))
        return false;
    return archive.empty() || log.WriteString(section + "Archive", key, archive);
}
