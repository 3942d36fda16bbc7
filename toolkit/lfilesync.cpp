#include "toolkit/lfilesync.h"

#include <atomic>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> s_bSync{true};

bool SyncPath(const std::string& path, bool folder)
{
    if (!s_bSync.load())
        return true;
#ifdef _WIN32
    // Windows commits a folder's entries with the file; only files can be flushed.
    if (folder)
        return true;
    const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0)
        return false;
    const bool ok = _commit(fd) == 0;
    _close(fd);
    return ok;
#else
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

} // namespace

void SetFileSync(bool on) { s_bSync.store(on); }
bool IsFileSync() { return s_bSync.load(); }
bool SyncFile(const std::string& path) { return SyncPath(path, false); }
bool SyncFolder(const std::string& path) { return SyncPath(path.empty() ? std::string(".") : path, true); }

bool SyncParentFolder(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return SyncFolder(parent.empty() ? std::string(".") : parent.string());
}

void StartWriteBack(int fd, uint64_t offset, uint64_t length)
{
#ifdef __linux__
    if (s_bSync.load() && fd >= 0 && length > 0)
        ::sync_file_range(fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)length;
#endif
}

bool WriteOut(int fd)
{
    if (!s_bSync.load())
        return true;
#ifdef __linux__
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#else
    return SyncData(fd);
#endif
}

bool SyncData(int fd)
{
    if (!s_bSync.load())
        return true;
#ifdef _WIN32
    return _commit(fd) == 0;
#elif defined(__linux__)
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}
