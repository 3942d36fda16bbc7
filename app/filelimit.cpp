#include "app/filelimit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <fstream>
#endif

long RaiseOpenFileLimit()
{
#ifdef _WIN32
    return 0;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    rlim_t wanted = limit.rlim_max;
    // An unlimited hard limit is not a value the kernel takes for the soft one: its own ceiling is.
    if (wanted == RLIM_INFINITY) {
        long ceiling = 0;
        std::ifstream("/proc/sys/fs/nr_open") >> ceiling;
        wanted = ceiling > 0 ? static_cast<rlim_t>(ceiling) : limit.rlim_cur;
    }
    if (wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<long>(limit.rlim_cur);
#endif
}
