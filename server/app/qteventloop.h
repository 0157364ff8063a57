// The transport's event-loop interface bound to Qt's loop: the monotonic clock, calls posted
// from any thread (queued to the main thread's Qt loop), the timers of the transport run
// from one precise single-shot QTimer armed for the earliest due timer, and the watched
// descriptors in one epoll set that Qt's loop watches through a single QSocketNotifier.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <vector>

#include "platform/unique_fd.h"
#include "server/transport/eventloop.h"

class TQtEventLoop : public TQueuedEventLoop {
public:
    TQtEventLoop();
    ~TQtEventLoop() override;
    TQtEventLoop(const TQtEventLoop&) = delete;
    TQtEventLoop& operator=(const TQtEventLoop&) = delete;

    uint32_t NowMs() const override;

protected:
    void Wake() override;
    void TimersChanged() override { Reschedule(); }
    void NotifierChanged(TLoopNotifier* n) override;

private:
    // Runs queued calls and due timers, then arms the QTimer for the next one.
    void Pump();
    void Reschedule();
    // The epoll set is readable: runs the handlers of the ready descriptors.
    void RunReady();
    // Watches again the descriptors left out of the wait after their handler (Rest).
    void EndRests();
    struct TWatch {
        TLoopNotifier* owner;
        int fd = -1;  // in the epoll set (not while resting), or -1
        bool resting = false;
    };
    // Brings the epoll set in line with the watch: its descriptor, left out while it rests.
    // A change of the set needs no wake-up of Qt's loop (only the set's own descriptor is in
    // Qt's poll).
    void Sync(TWatch& w);
    std::vector<TWatch> fwatches;
    kx::platform::UniqueFd fepoll;
    std::unique_ptr<QSocketNotifier> fepollnotifier;
    QObject fcontext;  // lives on the main thread; queued calls run in its thread
    QTimer ftimer;
    uint32_t farmeddue = 0;  // the due time ftimer is armed for, while it is active
    bool fpumping = false;
};
