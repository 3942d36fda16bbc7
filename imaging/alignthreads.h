#pragma once
// The alignment's one form of parallelism: independent jobs, each on a thread of its own. A
// full-size set needs several cores to be aligned in a fraction of the time it takes to load.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// job(i) for every i in [0, n); returns when all are done. The jobs share nothing but what they
// read.
template <class Job>
void RunEach(size_t n, const Job& job)
{
    std::vector<std::thread> threads;
    for (size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back(job, i);
        } catch (const std::system_error&) {
            job(i);  // no thread to be had: do it here
        }
    }
    if (n > 0)
        job(0);
    for (std::thread& t : threads)
        t.join();
}
