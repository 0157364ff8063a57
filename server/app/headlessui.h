// The server without a display: every operator message and window request is written to the
// log (standard error) and a modal message counts as answered with OK.
#pragma once

#include <functional>

#include "server/app/kestranserver.h"

class THeadlessUi : public TServerUi {
public:
    // `close` ends the program once the logic allows the window to close.
    explicit THeadlessUi(std::function<void()> close) : fclose(std::move(close)) {}

    void Message(const std::string& text, const char* caption) override;
    void ShowCalibration() override;
    void ShowScrubberWarning() override;
    void Attention(TAttention which, bool show) override;
    void LogEvent(tlogevents kind) override;
    void CloseMainWindow() override;

private:
    std::function<void()> fclose;
};

// One line "kestran32: <text>" on standard error, control characters shown as spaces. When
// standard error is the server's log file (set by SetServerLogFile), the file is kept bounded.
void ServerLog(const std::string& text);
// The log file that a server started by a client writes to (platform/server_log.h).
void SetServerLogFile(const std::string& path);
