#pragma once

// Hands the memory that the allocator holds free back to the system, where the allocator allows
// it (glibc: malloc_trim); elsewhere nothing. Blocks still partly in use stay.
void ReturnFreeMemory();
