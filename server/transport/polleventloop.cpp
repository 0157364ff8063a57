// Real-time event loop on poll() and an eventfd.
#include "server/transport/polleventloop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

TPollEventLoop::TPollEventLoop() : fwakefd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fwakefd.valid()) std::perror("TPollEventLoop: eventfd");
    fpoll.reserve(8);
    fpolled.reserve(8);
}

TPollEventLoop::~TPollEventLoop() = default;

uint32_t TPollEventLoop::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void TPollEventLoop::Wake() {
    if (!fwakefd.valid()) return;
    uint64_t one = 1;
    // A full counter (never reached in practice) or EAGAIN still leaves the fd readable.
    ssize_t r = write(fwakefd.get(), &one, sizeof one);
    (void)r;
}

void TPollEventLoop::Quit() {
    fquit.store(true);
    Wake();
}

void TPollEventLoop::RunOnce(uint32_t limit) {
    int ran = RunQueued();
    // Fire what is due; a bounded number per pass, so that a handler re-arming a zero delay
    // cannot starve the queue.
    uint32_t now = NowMs();
    for (int i = 0; i < 64; ++i) {
        TLoopTimer* t = NextTimer();
        if (!t || !TimeReached(now, t->Due())) break;
        t->Fire(now);
        RunQueued();
        ++ran;
        if (fquit.load()) return;
    }
    // Back to the caller after any work, so that RunUntil tests its condition.
    if (ran > 0 || HasQueued() || fquit.load()) return;
    now = NowMs();
    int32_t wait = static_cast<int32_t>(limit - now);
    if (TLoopTimer* t = NextTimer()) {
        int32_t d = static_cast<int32_t>(t->Due() - now);
        if (d < wait) wait = d;
    }
    if (wait < 0) wait = 0;
    fpoll.clear();
    fpolled.clear();
    fpoll.push_back({fwakefd.get(), POLLIN, 0});
    for (TLoopNotifier* n : Notifiers()) {
        if (!n->Active()) continue;
        if (n->Resting()) {  // out of this wait only
            n->EndRest();
            continue;
        }
        fpoll.push_back({n->Fd(), POLLIN, 0});
        fpolled.push_back(n);
    }
    const int r = poll(fpoll.data(), static_cast<nfds_t>(fpoll.size()), wait);
    if (r <= 0) return;
    if (fpoll[0].revents & POLLIN) {
        uint64_t v;
        ssize_t n = read(fwakefd.get(), &v, sizeof v);
        (void)n;
    }
    for (std::size_t i = 1; i < fpoll.size(); ++i) {
        if (!(fpoll[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        // An earlier handler may have stopped or destroyed this one.
        TLoopNotifier* n = fpolled[i - 1];
        if (NotifierReady(n, fpoll[i].fd)) n->Run();
    }
}

void TPollEventLoop::Run() {
    fquit.store(false);
    while (!fquit.load()) RunOnce(NowMs() + 1000);
}

bool TPollEventLoop::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    fquit.store(false);
    const uint32_t end = NowMs() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (fquit.load() || TimeReached(NowMs(), end)) return done();
        RunOnce(end);
    }
}

void TPollEventLoop::RunFor(uint32_t ms) {
    RunUntil([] { return false; }, ms);
}
