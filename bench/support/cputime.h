#pragma once
// CPU time as the benchmarks compare it: user plus system seconds.
#include <QtGlobal>

// Of this process (RUSAGE_SELF) or of its children ended and reaped so far (RUSAGE_CHILDREN).
double CpuSeconds(int nWho);
// Of another running process so far, from /proc (a long-lived peer such as storescp); 0 when
// it cannot be read.
double ProcessCpuSeconds(qint64 nPid);
