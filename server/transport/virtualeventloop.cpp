// Virtual-time event loop for tests.
#include "server/transport/virtualeventloop.h"

#include <poll.h>

#include <algorithm>
#include <vector>

void TVirtualEventLoop::AdvanceBy(uint32_t ms) {
    // Calls queued before the advance run at the old time.
    RunPending();
    const uint32_t target = fnow + ms;
    for (;;) {
        TLoopTimer* t = NextTimer();
        // Signed difference, so it holds across the wrap: from 0xFFFFFFF0 plus 80 the target is
        // 0x40, and a timer due at 0x9 gives 0x37 > 0 and fires.
        if (!t || static_cast<int32_t>(target - t->Due()) < 0) break;
        // The clock never moves back, so a timer already overdue fires at the current time.
        if (static_cast<int32_t>(t->Due() - fnow) > 0) fnow = t->Due();
        ++ffired;
        t->Fire(fnow);
        // Calls queued by the handler run before the next timer, at the time the handler saw.
        RunPending();
    }
    // After the last due timer, the clock jumps to the target even though no timer fell due there.
    fnow = target;
    RunPending();
}

int TVirtualEventLoop::RunPending() {
    int total = 0;
    // Keeps going until a pass runs nothing, so calls queued by the calls just run are run too.
    for (int n; (n = RunQueued()) > 0;) total += n;
    return total;
}

bool TVirtualEventLoop::WaitAndRunPending(std::chrono::milliseconds timeout) {
    // Descriptors: polled in short slices so that a post from another thread is seen too.
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::vector<pollfd> fds;
    std::vector<TLoopNotifier*> owners;
    for (;;) {
        if (RunPending() > 0) return true;
        fds.clear();
        owners.clear();
        for (TLoopNotifier* n : Notifiers()) {
            if (!n->Active()) continue;
            // A rest skips only the next real wait, which virtual time lacks, so it is ended on
            // every pass.
            n->EndRest();  // virtual time: every wait looks at every descriptor
            fds.push_back({n->Fd(), POLLIN, 0});
            owners.push_back(n);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The poll slice is clamped to 0–5 ms so queued posts are checked often while descriptors
        // are watched.
        const int slice =
            static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 5)));
        if (fds.empty()) {
            std::unique_lock<std::mutex> g(fwaitlock);
            // With no descriptors, it sleeps on the condition variable until Wake, a queued call
            // or the end of `left`.
            fwaitcv.wait_for(g, left, [this] { return fwoken || HasQueued(); });
            fwoken = false;
            return RunPending() > 0;
        }
        int ran = 0;
        if (poll(fds.data(), static_cast<nfds_t>(fds.size()), slice) > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
                // The owner list was taken before poll, so each entry is checked with
                // NotifierReady before its handler runs.
                if (!NotifierReady(owners[i], fds[i].fd)) continue;
                owners[i]->Run();
                ++ran;
            }
        }
        ran += RunPending();
        if (ran > 0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

void TVirtualEventLoop::Wake() {
    {
        std::lock_guard<std::mutex> g(fwaitlock);
        // The flag is set under the lock so a wake that comes between the predicate check and the
        // sleep is not lost.
        fwoken = true;
    }
    fwaitcv.notify_all();
}
