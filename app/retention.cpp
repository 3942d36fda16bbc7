#include "app/retention.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "toolkit/lfilesync.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultKeepDays = 3;

// The moment a retention folder's name gives, or -1 for a name that is not one of ours.
std::time_t StampTime(const std::string& name)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (name.size() < 15 || std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return -1;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void LogLine(const std::string& strLogPath, const std::string& line)
{
    std::fprintf(stderr, "plavex: %s\n", line.c_str());
    if (std::FILE* f = std::fopen(strLogPath.c_str(), "ab")) {
        const std::string text = "\r\n" + line + "\r\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

} // namespace

int RetentionDays(const StationSettings& settings)
{
    const int days = CProfile(settings.strIniPath).GetInt("RECEIVER", "KeepDays", kDefaultKeepDays);
    return days < 0 ? kDefaultKeepDays : days;
}

std::string DiscardedRoot(const StationSettings& settings) { return JoinPath(settings.SaveRoot(), "discarded"); }

std::string Retain(const StationSettings& settings, const std::vector<std::string>& paths, const std::string& reason, int keepDays, bool* ok,
                   std::time_t now)
{
    bool allMoved = true;
    std::error_code ec;
    if (keepDays == 0) {
        for (const std::string& p : paths) {
            fs::remove_all(p, ec);
            allMoved = allMoved && !ec;
        }
        LogLine(settings.strLogPath, Format("[Discarded: %s] %zu item(s) deleted ([RECEIVER] KeepDays 0)", reason.c_str(), paths.size()));
        if (ok)
            *ok = allMoved;
        return {};
    }
    const std::string base = JoinPath(DiscardedRoot(settings), TimeStamp(now) + "-" + reason);
    std::string folder = base;
    // Two discards in one second for the same reason keep apart.
    for (int n = 2; fs::exists(folder, ec); ++n)
        folder = Format("%s-%d", base.c_str(), n);
    fs::create_directories(folder, ec);
    allMoved = !ec;
    std::vector<std::string> sources;
    for (const std::string& p : paths) {
        if (!allMoved)
            break;
        const fs::path from(p);
        if (!fs::exists(from, ec))
            continue;
        fs::rename(from, fs::path(folder) / from.filename(), ec);
        if (ec) {
            allMoved = false;
            break;
        }
        sources.push_back(from.parent_path().string());
    }
    SyncFolder(folder);
    SyncParentFolder(folder);
    for (const std::string& s : sources)
        SyncFolder(s);
    LogLine(settings.strLogPath, Format("[Discarded: %s] %zu item(s) kept in %s%s", reason.c_str(), sources.size(), folder.c_str(),
                   allMoved ? "" : " (some could not be moved and stay where they were)"));
    if (ok)
        *ok = allMoved;
    return folder;
}

int PurgeRetention(const StationSettings& settings, int keepDays, std::time_t now)
{
    int removed = 0;
    std::error_code ec;
    const double limit = static_cast<double>(keepDays) * 24 * 3600;
    for (fs::directory_iterator it(DiscardedRoot(settings), ec), end; !ec && it != end; it.increment(ec)) {
        const std::time_t at = StampTime(it->path().filename().string());
        if (at < 0 || std::difftime(now, at) < limit)
            continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        removed += removeError ? 0 : 1;
    }
    return removed;
}
