// lasersim's frame log for the benchmarks: parsing and the clock that ties it to ours.
#include "platform/testing/simlog.h"

#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "platform/testing/processsandbox.h"
#include "platform/unique_fd.h"

namespace kx::platform::testing {

int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The division truncates the nanoseconds to whole microseconds.
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::vector<TLogLine> ParseLog(const std::string& text) {
    std::vector<TLogLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        TLogLine x;
        // A line needs at least the time, kind and device. The rest, possibly empty, becomes
        // bytes.
        if (!(l >> x.t >> x.kind >> x.device)) continue;
        std::getline(l, x.bytes);
        // Drops only the one separator space. Any further leading spaces belong to the frame.
        if (!x.bytes.empty() && x.bytes[0] == ' ') x.bytes.erase(0, 1);
        out.push_back(x);
    }
    return out;
}

std::size_t FrameBytes(const std::string& s) {
    std::size_t n = 0;
    // n counts one per byte. At a backslash, i also skips the escape's remaining characters: three
    // for \xNN, one otherwise. "a\x41\\" gives 3. A lone backslash at the end counts as one byte.
    for (std::size_t i = 0; i < s.size(); ++i, ++n) {
        if (s[i] != '\\' || i + 1 >= s.size()) continue;
        i += s[i + 1] == 'x' ? 3 : 1;
    }
    return n;
}

TLogClock::TLogClock(std::string path) : fpath(std::move(path)) {
    fthread = std::thread([this] { Run(); });
}

TLogClock::~TLogClock() {
    // Run checks the flag once per round, and poll waits at most 100 ms, so join returns soon
    // after.
    fstop = true;
    fthread.join();
}

void TLogClock::Run() {
    const kx::platform::UniqueFd in(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    std::size_t done = 0;
    bool watching = false;
    while (!fstop) {
        // Retried every round, so a log created after the constructor is watched once it appears.
        if (!watching) watching = inotify_add_watch(in.get(), fpath.c_str(), IN_MODIFY) >= 0;
        pollfd p{in.get(), POLLIN, 0};
        // The timeout also wakes the loop without any event, so fstop and a file that was not yet
        // watchable are noticed.
        poll(&p, 1, 100);
        const int64_t seen = NowUs();
        char buf[4096];
        // Drains the pending events. Only the wake-up matters; their contents are not used.
        while (read(in.get(), buf, sizeof buf) > 0) {
        }
        const std::string text = Slurp(fpath);
        const std::size_t end = text.rfind('\n');
        // Only whole lines up to the last newline are parsed. `done` is the offset of the first
        // line not yet seen, so a half-written last line waits for a later round.
        if (end == std::string::npos || end + 1 <= done) continue;
        for (const auto& l : ParseLog(text.substr(done, end + 1 - done))) {
            // One `seen` serves all lines read in this round.
            const int64_t start = seen - static_cast<int64_t>(l.t * 1e6);
            // Keeps the smallest bound. Only this thread stores, so the separate load and store
            // cannot lose an update.
            if (start < fstart.load()) fstart.store(start);
        }
        done = end + 1;
    }
}

}  // namespace kx::platform::testing
