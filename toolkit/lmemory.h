#pragma once

#include <cstddef>

// How much free memory the allocator may keep for the next image instead of giving it back
// (toolkit/lbase.cpp): mapping image-sized blocks afresh for every image costs more than reading it.
constexpr size_t kFreeMemoryKept = 256u << 20;

// Hands the memory that the allocator holds free back to the system, where the allocator allows
// it (glibc: malloc_trim), once it holds more than nKeepBytes free; elsewhere nothing. Blocks
// still partly in use stay.
void ReturnFreeMemory(size_t nKeepBytes = 0);
