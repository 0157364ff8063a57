// The traffic log file of a server without a display: every line the serial line's log
// (TComprot) writes goes to kestran32-traffic.log in the application-data folder, one line
// ended by "\n" as in the log window. The file is private (0600) and bounded: when a line
// would make it pass the limit it is renamed to kestran32-traffic.log.1 (replacing the older
// one) and a new file is begun. A write that fails drops the line and retries with the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

class TTrafficLogFile {
public:
    static constexpr const char* kFileName = "kestran32-traffic.log";
    static constexpr std::size_t kDefaultLimit = 4 * 1024 * 1024;

    // folder with a trailing slash.
    explicit TTrafficLogFile(std::string folder, std::size_t limit = kDefaultLimit);

    // Appends one line and its "\n"; false when it could not be written.
    bool Write(std::string_view line);

    const std::string& FileName() const { return fname; }

private:
    bool open();

    std::string fname;
    std::size_t flimit;
    std::size_t fsize = 0;
    kx::platform::UniqueFd ffd;
};
