// The headless stand-in for the server's windows.
#include "server/app/headlessui.h"

#include "server/app/attentiontexts.h"

namespace KestranTexts {

// The kind indexes the table directly, e.g. kind 2 yields "laser online". Any value outside the 18
// entries, such as -1 or 18, yields "unknown".
const char* LogEventName(int kind) {
    static constexpr const char* names[] = {"timer",
                                            "error",
                                            "laser online",
                                            "laser offline",
                                            "new fill",
                                            "gas mode",
                                            "laser changed",
                                            "new correction factor",
                                            "start",
                                            "check-up call",
                                            "spark gap start call",
                                            "spark gap open call",
                                            "spark gap start",
                                            "gas change call",
                                            "flow change",
                                            "dye module online",
                                            "dye module offline",
                                            "timer 2"};
    if (kind < 0 || kind >= static_cast<int>(std::size(names))) return "unknown";
    return names[kind];
}

}  // namespace KestranTexts

// Lines go to the log given at construction, otherwise to the process's server log.
void THeadlessUi::log(const std::string& text) {
    if (flog)
        flog->Write(text);
    else
        ServerLog(text);
}

void THeadlessUi::Message(const std::string& text, const char* caption) {
    // The " [OK]" suffix records that the message counts as answered, since nobody is there to
    // answer it.
    log(std::string(caption) + ": " + text + " [OK]");
}

void THeadlessUi::ShowCalibration() {
    log(std::string(KestranTexts::kCalibrationCaption) + ": window requested, no display");
}

void THeadlessUi::ShowScrubberWarning() {
    log(std::string(KestranTexts::kAttentionCaption) + ": " + KestranTexts::kScrubber);
}

void THeadlessUi::Attention(TAttention which, bool show) {
    // Hiding has nothing to report. Showing logs the boot-mode text for Bootmode and the
    // HV-charging text for any other value.
    if (!show) return;
    log(std::string(KestranTexts::kAttentionCaption) + ": " +
        (which == TAttention::Bootmode ? KestranTexts::kBootmode : KestranTexts::kHVCharging));
}

void THeadlessUi::LogEvent(tlogevents kind) {
    // The periodic log events carry nothing for a reader of the log.
    if (kind == KLOGTIMER || kind == KLOGTIMER2) return;
    log(std::string("log event: ") + KestranTexts::LogEventName(kind));
}

void THeadlessUi::CloseMainWindow() {
    // Without a close function the request is ignored and the program keeps running.
    if (fclose) fclose();
}
