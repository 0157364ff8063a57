// The event-loop interface on Qt's loop.
#include "server/app/qteventloop.h"

#include <time.h>

#include <algorithm>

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
    EndRests();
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

void TQtEventLoop::NotifierChanged(TLoopNotifier* n) {
    auto it = fwatches.begin();
    while (it != fwatches.end() && it->owner != n) ++it;
    const auto& all = Notifiers();
    const bool registered = std::find(all.begin(), all.end(), n) != all.end();
    if (!registered) {
        // Destroyed: its Qt notifier may be the one whose signal runs now.
        if (it != fwatches.end()) {
            it->qt.release()->deleteLater();
            fwatches.erase(it);
        }
        return;
    }
    const int fd = n->Active() ? n->Fd() : -1;
    if (it != fwatches.end() && it->qt && (fd < 0 || it->qt->socket() != fd)) {
        it->qt->setEnabled(false);
        if (fd >= 0) {  // another descriptor: a new Qt notifier
            it->qt.release()->deleteLater();
        }
    }
    if (fd < 0) return;
    if (it == fwatches.end()) {
        fwatches.push_back({n, nullptr, false});
        it = fwatches.end() - 1;
    }
    if (!it->qt) {
        it->qt = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(it->qt.get(), &QSocketNotifier::activated, &fcontext,
                         [this, n, fd] { Ready(n, fd); });
    }
    it->qt->setEnabled(true);
}

void TQtEventLoop::EndRests() {
    for (TWatch& w : fwatches) {
        if (!w.resting) continue;
        w.resting = false;
        w.owner->EndRest();
        if (w.qt && w.owner->Active() && w.qt->socket() == w.owner->Fd()) w.qt->setEnabled(true);
    }
}

void TQtEventLoop::Ready(TLoopNotifier* n, int fd) {
    if (!NotifierReady(n, fd)) return;
    EndRests();
    n->Run();
    if (NotifierReady(n, fd) && n->Resting()) {
        for (TWatch& w : fwatches) {
            if (w.owner != n || !w.qt) continue;
            w.qt->setEnabled(false);  // until the next pump
            w.resting = true;
        }
    }
    RunQueued();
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
