// TRepeatFilter (see repeat_filter.h).
#include "platform/repeat_filter.h"

void TRepeatFilter::report() {
    if (fsuppressed == 0) return;
    fsink("(the last message repeated " + std::to_string(fsuppressed) + " more time" +
          (fsuppressed == 1 ? "" : "s") + ")");
    fsuppressed = 0;
}

void TRepeatFilter::Offer(std::string_view text, int64_t nowMs) {
    if (fhave && text == flast) {
        // The first repeat starts the period clock.
        if (fsuppressed++ == 0) fsince = nowMs;
        Tick(nowMs);
        return;
    }
    report();
    flast.assign(text);
    fhave = true;
    fsink(flast);
}

void TRepeatFilter::Tick(int64_t nowMs) {
    // With the default period, repeats from time 0 are reported at the first Offer or Tick at
    // 60000 ms or later; fsince then restarts the period.
    if (fsuppressed > 0 && nowMs - fsince >= fperiod) {
        report();
        fsince = nowMs;
    }
}
