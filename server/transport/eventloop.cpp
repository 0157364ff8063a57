// Timers, signals and the shared queue of the event loops.
#include "server/transport/eventloop.h"

#include <algorithm>
#include <mutex>
#include <utility>

// Sequence numbers are shared by all timers and start at 1; NextTimer uses them to order timers
// with equal due times by when they were armed.
uint64_t TLoopTimer::fnextseq = 1;

// The timer registers for its whole life and the destructor unregisters it, so the loop's list
// holds only live timers.
TLoopTimer::TLoopTimer(TEventLoop& loop, std::function<void()> handler)
    : floop(loop), fhandler(std::move(handler)) {
    floop.AddTimer(this);
}

TLoopTimer::~TLoopTimer() {
    floop.RemoveTimer(this);
}

void TLoopTimer::Start(uint32_t ms, bool periodic) {
    if (periodic && ms == 0) ms = 1;  // a zero period would never let the loop rest
    finterval = ms;
    fperiodic = periodic;
    // The due time wraps with the clock and is only ever compared through TimeReached or a signed
    // difference.
    fdue = floop.NowMs() + ms;
    // Each arming takes a fresh number, so a re-armed timer ranks behind others armed earlier for
    // the same due time.
    fseq = fnextseq++;
    factive = true;
    floop.TimersChanged();
}

void TLoopTimer::Stop() {
    if (!factive) return;
    factive = false;
    floop.TimersChanged();
}

// The timer's own state is updated before the handler runs, so a Start or Stop inside the handler
// is what stands afterwards.
void TLoopTimer::Fire(uint32_t now) {
    if (!factive) return;
    if (fperiodic) {
        // Example: period 25, due 100, fired at now 130: the next due 125 has already passed, so
        // it becomes 155 instead of firing again at once.
        fdue += finterval;
        // A loop that was blocked for longer than a period does not fire a burst to catch up.
        if (TimeReached(now, fdue)) fdue = now + finterval;
        fseq = fnextseq++;
    } else {
        factive = false;
    }
    // The handler runs last because it may re-arm, stop or destroy the timer.
    if (fhandler) fhandler();
}

TLoopSignal::TLoopSignal(TEventLoop& loop, std::function<void()> handler)
    : floop(loop), fhandler(std::move(handler)) {
    floop.AddSignal(this);
}

TLoopSignal::~TLoopSignal() {
    floop.RemoveSignal(this);
}

void TLoopSignal::Raise() {
    floop.RaiseSignal(this);
}

void TLoopSignal::Run() {
    if (fhandler) fhandler();
}

TLoopNotifier::TLoopNotifier(TEventLoop& loop, std::function<void()> handler)
    : floop(loop), fhandler(std::move(handler)) {
    floop.AddNotifier(this);
}

TLoopNotifier::~TLoopNotifier() {
    floop.RemoveNotifier(this);
}

// Watching the same descriptor again while active is a no-op; a negative descriptor makes the
// watch inactive.
void TLoopNotifier::Watch(int fd) {
    if (factive && fd == ffd) return;
    ffd = fd;
    factive = fd >= 0;
    floop.NotifierChanged(this);
}

void TLoopNotifier::Stop() {
    // The rest flag is cleared even when the watch is already inactive.
    fresting = false;
    if (!factive) return;
    factive = false;
    floop.NotifierChanged(this);
}

void TLoopNotifier::Run() {
    if (factive && fhandler) fhandler();
}

// Posted calls and raised signals share one vector so their relative order is kept.
struct TQueuedEventLoop::TImpl {
    struct TEntry {
        TLoopSignal* sig = nullptr;
        std::function<void()> fn;
    };
    mutable std::mutex lock;
    std::vector<TEntry> incoming;  // guarded by lock
    // Swapped with incoming on each drain, so the reserved capacity passes back and forth between
    // the two.
    std::vector<TEntry> draining;  // main thread; signal pointers guarded by lock
};

TQueuedEventLoop::TQueuedEventLoop() : fimpl(std::make_unique<TImpl>()) {
    fimpl->incoming.reserve(64);
    fimpl->draining.reserve(64);
}

TQueuedEventLoop::~TQueuedEventLoop() = default;

void TQueuedEventLoop::Post(std::function<void()> fn) {
    bool wake;
    {
        std::lock_guard<std::mutex> g(fimpl->lock);
        // Only the empty-to-non-empty change wakes the loop; later entries join a queue a pending
        // wake will drain. Wake runs outside the lock.
        wake = fimpl->incoming.empty();
        fimpl->incoming.push_back({nullptr, std::move(fn)});
    }
    if (wake) Wake();
}

void TQueuedEventLoop::AddTimer(TLoopTimer* t) {
    ftimers.push_back(t);
}

void TQueuedEventLoop::RemoveTimer(TLoopTimer* t) {
    // Erases every occurrence of the pointer.
    ftimers.erase(std::remove(ftimers.begin(), ftimers.end(), t), ftimers.end());
    TimersChanged();
}

void TQueuedEventLoop::AddNotifier(TLoopNotifier* n) {
    fnotifiers.push_back(n);
}

void TQueuedEventLoop::RemoveNotifier(TLoopNotifier* n) {
    fnotifiers.erase(std::remove(fnotifiers.begin(), fnotifiers.end(), n), fnotifiers.end());
    NotifierChanged(n);
}

// The pointer is compared against the list before it is dereferenced, so a notifier destroyed by
// an earlier handler is never touched.
bool TQueuedEventLoop::NotifierReady(const TLoopNotifier* n, int fd) const {
    for (const TLoopNotifier* m : fnotifiers)
        if (m == n) return n->Active() && n->Fd() == fd;
    return false;
}

// Signals need no list: their queue entries are found by pointer on removal.
void TQueuedEventLoop::AddSignal(TLoopSignal*) {}

// Nulls the signal in both queues under the same lock RunQueued takes to read an entry, so a
// destroyed signal is skipped and never run.
void TQueuedEventLoop::RemoveSignal(TLoopSignal* s) {
    std::lock_guard<std::mutex> g(fimpl->lock);
    for (auto& e : fimpl->incoming)
        if (e.sig == s) e.sig = nullptr;
    for (auto& e : fimpl->draining)
        if (e.sig == s) e.sig = nullptr;
    s->fqueued = false;
}

void TQueuedEventLoop::RaiseSignal(TLoopSignal* s) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(fimpl->lock);
        // Raises coalesce: a signal already queued is not added twice. RunQueued clears the flag
        // just before Run, so a raise during the handler queues another run.
        if (s->fqueued) return;
        s->fqueued = true;
        wake = fimpl->incoming.empty();
        fimpl->incoming.push_back({s, {}});
    }
    if (wake) Wake();
}

// The queue is swapped out under the lock and run outside it, so handlers may post or raise; those
// new entries land in the fresh incoming vector and run on a later call, not in this pass.
int TQueuedEventLoop::RunQueued() {
    {
        std::lock_guard<std::mutex> g(fimpl->lock);
        if (fimpl->incoming.empty()) return 0;
        std::swap(fimpl->incoming, fimpl->draining);
    }
    int n = 0;
    for (std::size_t i = 0; i < fimpl->draining.size(); ++i) {
        auto& e = fimpl->draining[i];
        TLoopSignal* sig = nullptr;
        // An entry without a call is a signal entry; a Post of an empty function looks like a
        // cancelled signal and is skipped.
        if (!e.fn) {
            std::lock_guard<std::mutex> g(fimpl->lock);
            sig = e.sig;  // null when the signal was destroyed meanwhile
            if (!sig) continue;
            e.sig = nullptr;
            sig->fqueued = false;
        }
        ++n;
        if (sig) {
            sig->Run();
        } else {
            // The call is moved out first, so the entry holds nothing while it runs.
            auto fn = std::move(e.fn);
            e.fn = nullptr;
            fn();
        }
    }
    // Cleared under the lock because RemoveSignal walks this vector too.
    std::lock_guard<std::mutex> g(fimpl->lock);
    fimpl->draining.clear();
    return n;
}

bool TQueuedEventLoop::HasQueued() const {
    std::lock_guard<std::mutex> g(fimpl->lock);
    return !fimpl->incoming.empty();
}

TLoopTimer* TQueuedEventLoop::NextTimer() const {
    TLoopTimer* best = nullptr;
    for (TLoopTimer* t : ftimers) {
        if (!t->Active()) continue;
        if (!best) {
            best = t;
            continue;
        }
        // A signed difference keeps the order across the clock's wrap. Example: t due 0x00000010,
        // best due 0xFFFFFFF0: d is +0x20, so best stays first.
        int32_t d = static_cast<int32_t>(t->Due() - best->Due());
        if (d < 0 || (d == 0 && t->Sequence() < best->Sequence())) best = t;
    }
    return best;
}
