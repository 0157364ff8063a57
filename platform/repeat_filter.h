// TRepeatFilter: a log that does not flood. A message is passed the first time and again only
// when it changes; identical repeats are counted, and the count is passed on with the next
// change or once a period (a minute by default) while the repeats go on. Time is handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TRepeatFilter {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit TRepeatFilter(Sink sink, int64_t periodMs = 60000)
        : fsink(std::move(sink)), fperiod(periodMs) {}

    // A message at time nowMs (milliseconds of a monotonic clock).
    void Offer(std::string_view text, int64_t nowMs);
    // Passes the count of repeats due by nowMs; call it from time to time (Offer does too).
    void Tick(int64_t nowMs);
    // Repeats of the last message not yet reported.
    int Suppressed() const { return fsuppressed; }

private:
    void report();

    Sink fsink;
    int64_t fperiod;
    std::string flast;
    bool fhave = false;
    int fsuppressed = 0;
    int64_t fsince = 0;  // when the count of repeats started
};
