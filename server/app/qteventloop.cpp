// The event-loop interface on Qt's loop.
#include "server/app/qteventloop.h"

#include <time.h>

TQtEventLoop::TQtEventLoop() {
    ftimer.setSingleShot(true);
    ftimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ftimer, &QTimer::timeout, &fcontext, [this] { Pump(); });
}

TQtEventLoop::~TQtEventLoop() {
    ftimer.stop();
}

uint32_t TQtEventLoop::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void TQtEventLoop::Wake() {
    // Any thread: a queued call into the main thread's loop.
    QMetaObject::invokeMethod(
        &fcontext, [this] { Pump(); }, Qt::QueuedConnection);
}

void TQtEventLoop::Pump() {
    if (fpumping) return;
    fpumping = true;
    RunQueued();
    const uint32_t now = NowMs();
    // A bounded number per pass, so that a timer re-armed with no delay cannot starve Qt.
    for (int i = 0; i < 64; ++i) {
        TLoopTimer* t = NextTimer();
        if (!t || !TimeReached(now, t->Due())) break;
        t->Fire(now);
        RunQueued();
    }
    fpumping = false;
    Reschedule();
    if (HasQueued()) Wake();
}

void TQtEventLoop::Reschedule() {
    if (fpumping) return;
    TLoopTimer* t = NextTimer();
    if (!t) {
        ftimer.stop();
        return;
    }
    const int32_t d = static_cast<int32_t>(t->Due() - NowMs());
    ftimer.start(d > 0 ? d : 0);
}
