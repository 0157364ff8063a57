// The transport's event-loop interface bound to Qt's loop: the monotonic clock, calls posted
// from any thread (queued to the main thread's Qt loop), and the timers of the transport run
// from one precise single-shot QTimer armed for the earliest due timer.
#pragma once

#include <QObject>
#include <QTimer>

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

private:
    // Runs queued calls and due timers, then arms the QTimer for the next one.
    void Pump();
    void Reschedule();
    QObject fcontext;  // lives on the main thread; queued calls run in its thread
    QTimer ftimer;
    bool fpumping = false;
};
