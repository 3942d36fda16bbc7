#include "toolkit/lmemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnFreeMemory(size_t nKeepBytes)
{
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
    if (nKeepBytes > 0 && mallinfo2().fordblks <= nKeepBytes)
        return;
#endif
    malloc_trim(0);
#else
    (void)nKeepBytes;
#endif
}
