#include "exam/examinbox.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "app/cdir.h"
#include "app/settings.h"

namespace {

namespace fs = std::filesystem;

// Unreadable files cannot name their examination: each stands alone under its path.
ExamKey GroupKeyOf(const ExamImageInfo& info)
{
    return info.bReadable ? KeyOf(info) : ExamKey{"", info.strPath, ""};
}

}  // namespace

void ExamInbox::SetFolder(const std::string& folder)
{
    if (folder == m_strFolder)
        return;
    m_strFolder = folder;
    m_files.clear();
    m_complete.clear();
    m_taken.clear();
    m_unloadable.clear();
}

void ExamInbox::Scan()
{
    CDir dir;
    dir.List(m_strFolder);
    struct Seen {
        std::string path;
        int64_t modified;
        uintmax_t size;
    };
    std::vector<Seen> present;
    for (int i = 0; i < dir.GetFileCount(); ++i) {
        const std::string path = JoinPath(m_strFolder, dir.GetFileName(i));
        std::error_code ec;
        const auto modified = fs::last_write_time(path, ec);
        const uintmax_t size = ec ? 0 : fs::file_size(path, ec);
        if (ec)
            continue;
        present.push_back({path, static_cast<int64_t>(modified.time_since_epoch().count()), size});
    }
    std::map<std::string, File> files;
    std::vector<Seen> fresh;
    for (const Seen& s : present) {
        auto known = m_files.find(s.path);
        if (known != m_files.end() && known->second.nModified == s.modified && known->second.nSize == s.size)
            files.emplace(s.path, std::move(known->second));
        else
            fresh.push_back(s);
    }
    // Files new to this scan arrived in the order they were written.
    std::sort(fresh.begin(), fresh.end(), [](const Seen& a, const Seen& b) {
        return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
    });
    for (const Seen& s : fresh) {
        File file;
        file.info = ReadExamImageInfo(s.path);
        // Kept, to be read once, but never offered.
        file.bOwn = file.info.bReadable && IsStationImage(file.info);
        file.nSequence = m_nNextSequence++;
        file.nModified = s.modified;
        file.nSize = s.size;
        files.emplace(s.path, std::move(file));
    }
    m_files = std::move(files);

    // What has gone is forgotten: taken files that were discarded, examinations that left.
    for (auto it = m_taken.begin(); it != m_taken.end();)
        it = m_files.count(*it) ? std::next(it) : m_taken.erase(it);
    for (auto it = m_unloadable.begin(); it != m_unloadable.end();)
        it = m_files.count(it->first) ? std::next(it) : m_unloadable.erase(it);
    const std::set<ExamKey> keys = KeysPresent();
    for (auto it = m_complete.begin(); it != m_complete.end();)
        it = keys.count(*it) ? std::next(it) : m_complete.erase(it);
}

std::set<ExamKey> ExamInbox::KeysPresent() const
{
    std::set<ExamKey> keys;
    for (const auto& [path, file] : m_files)
        if (!file.bOwn)
            keys.insert(GroupKeyOf(file.info));
    return keys;
}

std::vector<ExamInbox::Group> ExamInbox::Groups() const
{
    std::map<ExamKey, Group> byKey;
    for (const auto& [path, file] : m_files) {
        if (file.bOwn || m_taken.count(path))
            continue;
        const ExamKey key = GroupKeyOf(file.info);
        Group& group = byKey[key];
        if (group.files.empty() || file.nSequence < group.nSequence)
            group.nSequence = file.nSequence;
        group.key = key;
        group.files.push_back(&file);
    }
    std::vector<Group> groups;
    for (auto& [key, group] : byKey)
        groups.push_back(std::move(group));
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.nSequence < b.nSequence; });
    return groups;
}

bool ExamInbox::SettleFull()
{
    bool waiting = false;
    for (const Group& group : Groups()) {
        if (group.files.size() >= 3)
            m_complete.insert(group.key);
        else if (!m_complete.count(group.key))
            waiting = true;
    }
    return waiting;
}

void ExamInbox::SettleAll()
{
    for (const Group& group : Groups())
        m_complete.insert(group.key);
}

bool ExamInbox::IsComplete(const Group& group) const { return m_complete.count(group.key) != 0; }

std::string ExamInbox::WhyNotReady(const Group& group) const
{
    const size_t count = group.files.size();
    for (const File* file : group.files)
        if (auto it = m_unloadable.find(file->info.strPath); it != m_unloadable.end())
            return it->second;
    for (const File* file : group.files)
        if (const std::string reason = NotStitchableReason(file->info); !reason.empty())
            return file->info.strFileName + ": " + reason;
    if (count < 2 || count > 3)
        return count == 1 ? "only 1 image; a set needs 2 or 3" : std::to_string(count) + " images; a set needs 2 or 3";
    return {};
}

std::vector<std::string> ExamInbox::NextReady() const
{
    for (const Group& group : Groups()) {
        if (!IsComplete(group) || !WhyNotReady(group).empty())
            continue;
        std::vector<std::string> files;
        for (const File* file : group.files)
            files.push_back(file->info.strPath);
        return files;
    }
    return {};
}

std::vector<ExamWaiting> ExamInbox::Complete(bool showable) const
{
    std::vector<ExamWaiting> complete;
    for (const Group& group : Groups()) {
        if (!IsComplete(group))
            continue;
        std::string reason = WhyNotReady(group);
        if (reason.empty() != showable)
            continue;
        const ExamImageInfo& first = group.files.front()->info;
        complete.push_back(
            {first.strPatientID, first.strPatientName, static_cast<int>(group.files.size()), std::move(reason)});
    }
    return complete;
}

std::vector<ExamWaiting> ExamInbox::Ready() const { return Complete(true); }

std::vector<ExamWaiting> ExamInbox::Waiting() const { return Complete(false); }

void ExamInbox::Discard(const std::vector<std::string>& files)
{
    std::set<ExamKey> keys;
    for (const std::string& path : files) {
        auto it = m_files.find(path);
        if (it == m_files.end())
            continue;
        keys.insert(GroupKeyOf(it->second.info));
        m_files.erase(it);
        m_taken.erase(path);
        m_unloadable.erase(path);
    }
    for (const ExamKey& key : KeysPresent())
        keys.erase(key);
    for (const ExamKey& key : keys)
        m_complete.erase(key);
}

void ExamInbox::Take(const std::vector<std::string>& files) { m_taken.insert(files.begin(), files.end()); }

void ExamInbox::Return(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        m_taken.erase(file);
}

void ExamInbox::SetUnloadable(const std::vector<std::string>& files, const std::string& reason)
{
    for (const std::string& file : files)
        m_unloadable[file] = reason;
}
