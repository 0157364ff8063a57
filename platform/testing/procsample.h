// What a running process costs, read from /proc for the benchmarks: the context switches of
// every thread (voluntary ones are the thread's own waits) and the CPU time (tick-based and the
// scheduler's exact run time) at one moment, so that two samples give wake-ups and CPU per
// second over the window between them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kx::platform::testing {

struct TProcSample {
    int64_t t = 0;            // NowUs when taken
    long long switches = 0;   // all context switches of all threads
    long long voluntary = 0;  // of these, the threads' own waits
    long long cputicks = 0;   // user + system time, clock ticks
    long long systicks = 0;   // of these, system time
    long long runns = 0;      // time on a CPU, nanoseconds, exact (schedstat of every thread)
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
    double sys_percent = 0;      // of these, in the kernel
    // CPU from the scheduler's exact run time. The tick-based figure above charges a whole
    // clock tick to a process that happens to run at the tick: a program that wakes briefly
    // on a timer can be charged several times what it ran.
    double run_percent = 0;
};
TProcRates Rates(const TProcSample& a, const TProcSample& b);

// A "Key: value kB" line of /proc/<pid>/status (VmRSS:, VmHWM:), 0 when absent.
long StatusKb(pid_t pid, const char* key);

// The p-th percentile (0..100) of `values`, the nearest rank; -1 when there are none.
double Percentile(std::vector<double> values, double p);

}  // namespace kx::platform::testing
