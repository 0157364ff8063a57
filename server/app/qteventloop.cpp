// The event-loop interface on Qt's loop.
#include "server/app/qteventloop.h"

#include <errno.h>
#include <sys/epoll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

TQtEventLoop::TQtEventLoop() : fepoll(epoll_create1(EPOLL_CLOEXEC)) {
    if (!fepoll.valid()) std::perror("TQtEventLoop: epoll_create1");
    fepollnotifier = std::make_unique<QSocketNotifier>(fepoll.get(), QSocketNotifier::Read);
    QObject::connect(fepollnotifier.get(), &QSocketNotifier::activated, &fcontext,
                     [this] { RunReady(); });
    ftimer.setSingleShot(true);
    ftimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ftimer, &QTimer::timeout, &fcontext, [this] { Pump(); });
}

TQtEventLoop::~TQtEventLoop() {
    ftimer.stop();
    fepollnotifier->setEnabled(false);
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
    if (std::find(all.begin(), all.end(), n) == all.end()) {  // destroyed
        if (it != fwatches.end()) {
            if (it->fd >= 0) epoll_ctl(fepoll.get(), EPOLL_CTL_DEL, it->fd, nullptr);
            fwatches.erase(it);
        }
        return;
    }
    if (it == fwatches.end()) {
        fwatches.push_back({n});
        it = fwatches.end() - 1;
    }
    it->resting = false;
    Sync(*it);
}

void TQtEventLoop::Sync(TWatch& w) {
    // A rest takes the descriptor out of the set rather than clearing its events: every
    // change of a member polls the device, and a terminal's poll waits for the kernel to
    // finish delivering the reply that has just been read.
    const int fd = w.owner->Active() && !w.resting ? w.owner->Fd() : -1;
    if (w.fd == fd) return;
    if (w.fd >= 0) epoll_ctl(fepoll.get(), EPOLL_CTL_DEL, w.fd, nullptr);
    w.fd = fd;
    if (fd < 0) return;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(fepoll.get(), EPOLL_CTL_ADD, fd, &e);
}

void TQtEventLoop::EndRests() {
    for (TWatch& w : fwatches) {
        if (!w.resting) continue;
        w.resting = false;
        w.owner->EndRest();
        Sync(w);
    }
}

void TQtEventLoop::RunReady() {
    epoll_event ready[8];
    const int count = epoll_wait(fepoll.get(), ready, 8, 0);
    for (int i = 0; i < count; ++i) {
        const int fd = ready[i].data.fd;
        // An earlier handler may have stopped or destroyed this one.
        auto it = std::find_if(fwatches.begin(), fwatches.end(),
                               [fd](const TWatch& w) { return w.fd == fd; });
        if (it == fwatches.end()) continue;
        TLoopNotifier* n = it->owner;
        if (!NotifierReady(n, fd)) continue;
        EndRests();
        n->Run();
        if (!NotifierReady(n, fd) || !n->Resting()) continue;
        for (TWatch& w : fwatches) {
            if (w.owner != n) continue;
            w.resting = true;  // until the next pump
            Sync(w);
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
    // Armed already for this time: restarting would only replace Qt's timer record.
    if (ftimer.isActive() && farmeddue == t->Due()) return;
    farmeddue = t->Due();
    const int32_t d = static_cast<int32_t>(t->Due() - NowMs());
    ftimer.start(d > 0 ? d : 0);
}
