// The transport's event-loop interface bound to Qt's loop: the monotonic clock, calls posted
// from any thread (queued to the main thread's Qt loop), the timers of the transport run
// from one precise single-shot QTimer armed for the earliest due timer, and each descriptor
// notifier on a QSocketNotifier of its own.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <vector>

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
    void Ready(TLoopNotifier* n, int fd);
    // Watches again the descriptors left out of the wait after their handler (Rest).
    void EndRests();
    struct TWatch {
        TLoopNotifier* owner;
        std::unique_ptr<QSocketNotifier> qt;  // made when the descriptor is first watched
        bool resting = false;
    };
    std::vector<TWatch> fwatches;
    QObject fcontext;  // lives on the main thread; queued calls run in its thread
    QTimer ftimer;
    bool fpumping = false;
};
