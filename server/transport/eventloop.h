// The event-loop interface of the transport: a monotonic millisecond clock, calls posted to
// the main thread, timers, descriptor notifiers and cross-thread wake-ups. The server binds it
// to its GUI loop, the tests to a virtual-time loop, plain programs to the poll loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLoopTimer;
class TLoopSignal;
class TLoopNotifier;

// True when the 32-bit millisecond time `now` has reached `due`. Times are compared as a
// signed difference, so the comparison stays right across the wrap of the clock (about
// every 49.7 days) as long as the two lie less than 24.8 days apart.
inline bool TimeReached(uint32_t now, uint32_t due) {
    return static_cast<int32_t>(now - due) >= 0;
}

class TEventLoop {
public:
    virtual ~TEventLoop() = default;

    // Monotonic millisecond clock; wraps at 2^32.
    virtual uint32_t NowMs() const = 0;

    // Runs `fn` on the main thread after the current handler returns. Callable from any
    // thread. Meant for rare calls: the call object may allocate. Hot paths use TLoopSignal.
    virtual void Post(std::function<void()> fn) = 0;

protected:
    friend class TLoopTimer;
    friend class TLoopSignal;
    friend class TLoopNotifier;
    // Main thread only: the timer list changed (added, removed, armed or stopped).
    virtual void AddTimer(TLoopTimer* t) = 0;
    virtual void RemoveTimer(TLoopTimer* t) = 0;
    virtual void TimersChanged() = 0;
    // Signals: Add/Remove on the main thread, Raise from any thread.
    virtual void AddSignal(TLoopSignal* s) = 0;
    virtual void RemoveSignal(TLoopSignal* s) = 0;
    virtual void RaiseSignal(TLoopSignal* s) = 0;
    // Notifiers: main thread only; the watch changed (started, stopped, another descriptor).
    virtual void AddNotifier(TLoopNotifier* n) = 0;
    virtual void RemoveNotifier(TLoopNotifier* n) = 0;
    virtual void NotifierChanged(TLoopNotifier* n) = 0;
};

// A timer owned by its user and registered with a loop for its whole life; starting and
// stopping it never allocates. Its handler runs on the main thread. Main thread only.
class TLoopTimer {
public:
    TLoopTimer(TEventLoop& loop, std::function<void()> handler);
    ~TLoopTimer();
    TLoopTimer(const TLoopTimer&) = delete;
    TLoopTimer& operator=(const TLoopTimer&) = delete;

    // Arms the timer: first expiry `ms` from now, then every `ms` when periodic.
    void Start(uint32_t ms, bool periodic);
    void Stop();
    bool Active() const { return factive; }
    uint32_t Interval() const { return finterval; }

    // For loop implementations.
    uint32_t Due() const { return fdue; }
    uint64_t Sequence() const { return fseq; }
    // Takes the expiry: re-arms a periodic timer from its due time (or from `now` when it
    // has fallen more than one period behind), disarms a one-shot one; then runs the handler.
    void Fire(uint32_t now);

private:
    TEventLoop& floop;
    std::function<void()> fhandler;
    uint32_t fdue = 0;
    uint32_t finterval = 0;
    uint64_t fseq = 0;
    bool factive = false;
    bool fperiodic = false;
    static uint64_t fnextseq;
};

// A wake-up that any thread may raise; the handler runs once on the main thread for any
// number of raises before it runs (raises coalesce). Raising never allocates. Destroying
// the signal on the main thread cancels a pending run.
class TLoopSignal {
public:
    TLoopSignal(TEventLoop& loop, std::function<void()> handler);
    ~TLoopSignal();
    TLoopSignal(const TLoopSignal&) = delete;
    TLoopSignal& operator=(const TLoopSignal&) = delete;

    void Raise();

    // For loop implementations: the loop calls Run after taking the signal off its queue.
    void Run();

private:
    friend class TQueuedEventLoop;
    TEventLoop& floop;
    std::function<void()> fhandler;
    bool fqueued = false;  // guarded by the loop's queue lock
};

// Watches a file descriptor for its owner: the handler runs on the main thread when the
// descriptor is readable or hung up, and again at every pass of the loop while it stays so
// (level-triggered), until the watch is stopped. The handler must read what is there or stop
// the watch. Main thread only; starting and stopping never allocates in the loops of this
// folder.
class TLoopNotifier {
public:
    TLoopNotifier(TEventLoop& loop, std::function<void()> handler);
    ~TLoopNotifier();
    TLoopNotifier(const TLoopNotifier&) = delete;
    TLoopNotifier& operator=(const TLoopNotifier&) = delete;

    // Watches `fd` (an open descriptor the owner keeps open while watched).
    void Watch(int fd);
    void Stop();
    bool Active() const { return factive; }
    int Fd() const { return ffd; }
    // Leaves the descriptor out of the loop's next wait; it is looked at again from the pass
    // after it (the next timer or posted call). For a handler that has just taken a whole
    // message and expects nothing more soon: the wait right after it would otherwise meet the
    // kernel still finishing the delivery that woke it, and wait for that (a switch of its own).
    void Rest() { fresting = factive; }
    bool Resting() const { return fresting; }
    // For loop implementations: the rest is over.
    void EndRest() { fresting = false; }

    // For loop implementations: the descriptor is ready.
    void Run();

private:
    TEventLoop& floop;
    std::function<void()> fhandler;
    int ffd = -1;
    bool factive = false;
    bool fresting = false;
};

// Common part of the loops in this folder: the timer list, and one FIFO of posted calls and
// raised signals that keeps their order. Derived loops supply the clock and the wake-up.
class TQueuedEventLoop : public TEventLoop {
public:
    TQueuedEventLoop();
    ~TQueuedEventLoop() override;

    void Post(std::function<void()> fn) override;

protected:
    void AddTimer(TLoopTimer* t) override;
    void RemoveTimer(TLoopTimer* t) override;
    void TimersChanged() override {}
    void AddSignal(TLoopSignal* s) override;
    void RemoveSignal(TLoopSignal* s) override;
    void RaiseSignal(TLoopSignal* s) override;
    void AddNotifier(TLoopNotifier* n) override;
    void RemoveNotifier(TLoopNotifier* n) override;
    void NotifierChanged(TLoopNotifier*) override {}

    // Called (from any thread) when the queue turns non-empty.
    virtual void Wake() {}

    // Runs every posted call and raised signal queued before this call (main thread).
    // Returns the number run.
    int RunQueued();
    bool HasQueued() const;
    // The active timer due first (ties: armed first), or none.
    TLoopTimer* NextTimer() const;
    // The registered notifiers (active or not), in the order created.
    const std::vector<TLoopNotifier*>& Notifiers() const { return fnotifiers; }
    // Whether `n` is still registered, watches `fd` and is active (a handler run before it
    // may have stopped or destroyed it).
    bool NotifierReady(const TLoopNotifier* n, int fd) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> fimpl;
    std::vector<TLoopTimer*> ftimers;
    std::vector<TLoopNotifier*> fnotifiers;
};
