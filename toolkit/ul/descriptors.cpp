#include "toolkit/ul/descriptors.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>
#endif

namespace ul {
namespace {

// Kept free for what a connection leads to: a received file and its work file, the program log,
// the send queue's database, a connection to an archive.
constexpr long kReserve = 32;

}  // namespace

bool DescriptorsRunningOut()
{
#ifdef _WIN32
    return false;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    long open = 0;
    while (readdir(dir))
        ++open;
    closedir(dir);
    // The listing counts ".", ".." and its own descriptor.
    open -= 3;
    return open + kReserve >= static_cast<long>(limit.rlim_cur);
#endif
}

}  // namespace ul
