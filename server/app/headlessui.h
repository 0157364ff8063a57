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

// One line "kestran32: <text>" on standard error, control characters shown as spaces.
void ServerLog(const std::string& text);
