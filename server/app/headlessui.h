// The server without a display: every operator message and window request is written to the
// log (standard error, a repeated message once) and a modal message counts as answered with OK.
#pragma once

#include <functional>

#include "server/app/kestranserver.h"
#include "server/app/serverlog.h"

class THeadlessUi : public TServerUi {
public:
    // `close` ends the program once the logic allows the window to close; `log` (none: the
    // process's log) takes the lines.
    explicit THeadlessUi(std::function<void()> close, TServerLog* log = nullptr)
        : fclose(std::move(close)), flog(log) {}

    void Message(const std::string& text, const char* caption) override;
    void ShowCalibration() override;
    void ShowScrubberWarning() override;
    void Attention(TAttention which, bool show) override;
    void LogEvent(tlogevents kind) override;
    void CloseMainWindow() override;

private:
    void log(const std::string& text);

    std::function<void()> fclose;
    TServerLog* flog;
};
