// The server's log (see serverlog.h).
#include "server/app/serverlog.h"

#include <chrono>
#include <cstdio>

#include "platform/server_log.h"

namespace {

// Write turns control bytes into spaces and, under the mutex, offers the text with the clock's
// time to the repeat filter. The filter's output gets the "kestran32: " prefix and goes to the
// sink. The default sink writes to standard error and, once SetServerLogFile has named a file,
// bounds that file after each line. ProcessLog builds one shared log on first use.
std::string gLogFile;  // standard error's file, when a client started the server

}  // namespace

void SetServerLogFile(const std::string& path) {
    gLogFile = path;
    kx::platform::boundServerLog(gLogFile);
}

TServerLog::TServerLog(TSink sink, TClock clock)
    : fsink(sink ? std::move(sink) : TSink([](std::string_view line) {
          std::fwrite(line.data(), 1, line.size(), stderr);
          std::fflush(stderr);
          if (!gLogFile.empty()) kx::platform::boundServerLog(gLogFile);
      })),
      fclock(clock ? std::move(clock) : TClock([] {
          return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
      })),
      ffilter([this](std::string_view text) {
          std::string line = "kestran32: ";
          line.append(text);
          line += '\n';
          fsink(line);
      }) {}

void TServerLog::Write(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    // The cast makes bytes above 127 count as printable, so only values 0 to 31 become spaces.
    for (char c : text) clean += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    const std::lock_guard<std::mutex> g(flock);
    ffilter.Offer(clean, fclock());
}

TServerLog& ProcessLog() {
    static TServerLog log;
    return log;
}

void ServerLog(const std::string& text) {
    ProcessLog().Write(text);
}
