// What a running process costs, read from /proc for the benchmarks: the context switches of
// every thread (voluntary ones are the thread's own waits) and the CPU time at one moment, so
// that two samples give wake-ups and CPU per second over the window between them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace kx::platform::testing {

struct TProcSample {
    int64_t t = 0;                               // NowUs when taken
    long long switches = 0;                      // all context switches of all threads
    long long voluntary = 0;                     // of these, the threads' own waits
    long long cputicks = 0;                      // user + system time, clock ticks
    std::map<std::string, long long> perthread;  // "tid name" -> switches
    std::map<std::string, long long> pervoluntary;
};

// A sample of `pid` now (empty counts when the process is gone).
TProcSample Sample(pid_t pid);

// Rates between two samples of one process.
struct TProcRates {
    double wakeups_per_s = 0;    // all context switches per second
    double voluntary_per_s = 0;  // voluntary ones per second
    double cpu_percent = 0;      // of one core
};
TProcRates Rates(const TProcSample& a, const TProcSample& b);

// A "Key: value kB" line of /proc/<pid>/status (VmRSS:, VmHWM:), 0 when absent.
long StatusKb(pid_t pid, const char* key);

}  // namespace kx::platform::testing
