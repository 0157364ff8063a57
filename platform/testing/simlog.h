// lasersim's frame log as the benchmarks read it: its lines ("<seconds> <kind> <device>
// <bytes>"), and where its time 0 lies on this process's monotonic clock, found by watching
// the log with inotify while it is written (each line seen at `seen` with time t says
// start <= seen - t; the smallest bound over all lines is kept).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kx::platform::testing {

// Monotonic microseconds (the clock of NowMs).
int64_t NowUs();

// One line of the log.
struct TLogLine {
    double t = 0;  // seconds since lasersim started
    std::string kind, device, bytes;
};

// The lines of a log text; lines of another shape are skipped.
std::vector<TLogLine> ParseLog(const std::string& text);

// Bytes of a logged frame (the escapes \r, \\ and \xNN count as one byte each).
std::size_t FrameBytes(const std::string& s);

// Watches the log at `path` (it may not exist yet) on a thread of its own until destroyed.
class TLogClock {
public:
    explicit TLogClock(std::string path);
    ~TLogClock();
    TLogClock(const TLogClock&) = delete;
    TLogClock& operator=(const TLogClock&) = delete;
    // lasersim's time 0 in NowUs; INT64_MAX until a line was seen.
    int64_t StartUs() const { return fstart.load(); }

private:
    void Run();

    std::string fpath;
    std::atomic<bool> fstop{false};
    std::atomic<int64_t> fstart{INT64_MAX};
    std::thread fthread;
};

}  // namespace kx::platform::testing
