// Virtual-time event loop for tests.
#include "server/transport/virtualeventloop.h"

void TVirtualEventLoop::AdvanceBy(uint32_t ms) {
    RunPending();
    const uint32_t target = fnow + ms;
    for (;;) {
        TLoopTimer* t = NextTimer();
        if (!t || static_cast<int32_t>(target - t->Due()) < 0) break;
        if (static_cast<int32_t>(t->Due() - fnow) > 0) fnow = t->Due();
        t->Fire(fnow);
        RunPending();
    }
    fnow = target;
    RunPending();
}

int TVirtualEventLoop::RunPending() {
    int total = 0;
    for (int n; (n = RunQueued()) > 0;) total += n;
    return total;
}

bool TVirtualEventLoop::WaitAndRunPending(std::chrono::milliseconds timeout) {
    {
        std::unique_lock<std::mutex> g(fwaitlock);
        fwaitcv.wait_for(g, timeout, [this] { return fwoken || HasQueued(); });
        fwoken = false;
    }
    return RunPending() > 0;
}

void TVirtualEventLoop::Wake() {
    {
        std::lock_guard<std::mutex> g(fwaitlock);
        fwoken = true;
    }
    fwaitcv.notify_all();
}
