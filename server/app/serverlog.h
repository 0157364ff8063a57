// The server's log on standard error: one line "kestran32: <text>" per message, control
// characters shown as spaces. A message repeated without change is printed once; the count
// of its repeats follows with the next other message or once a minute (TRepeatFilter).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/repeat_filter.h"

class TServerLog {
public:
    using TSink = std::function<void(std::string_view line)>;  // one line with its newline
    using TClock = std::function<int64_t()>;                   // monotonic milliseconds

    // Unset: standard error and the monotonic clock.
    explicit TServerLog(TSink sink = nullptr, TClock clock = nullptr);
    TServerLog(const TServerLog&) = delete;
    TServerLog& operator=(const TServerLog&) = delete;

    void Write(std::string_view text);

private:
    TSink fsink;
    TClock fclock;
    std::mutex flock;  // a line is written whole, from whichever thread
    TRepeatFilter ffilter;
};

// The process's server log.
TServerLog& ProcessLog();
// One message to the process's server log.
void ServerLog(const std::string& text);
// The log file that standard error of a server started by a client is (platform/server_log.h):
// the process's log keeps it bounded after every line.
void SetServerLogFile(const std::string& path);
