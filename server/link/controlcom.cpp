// Line supervision: pacing, reply time-out, repeat, offline, indications, blink timers.
#include "server/link/controlcom.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "server/transport/comm32e.h"

namespace {

TLinePort& PortOrOwn(TLinePort* given, std::unique_ptr<TComm32E>& own, TEventLoop& loop) {
    if (given) return *given;
    own = std::make_unique<TComm32E>(loop);
    return *own;
}

}  // namespace

TControlCom::TControlCom(TEventLoop& loop, TLinePort* port)
    : floop(loop), Timer1(loop, [this] { OnTimer(); }), fline(PortOrOwn(port, fownport, loop)) {
    fline.SetListener(this);
    fline.SelectPort(NoPort, fsettings);
    timecurr = Now();
    timetx = timecurr + Ftxtime;
    for (int i = 0; i < 4; ++i) timeblink[i] = timecurr + FBlinkt[i];
    timeblinktout = timecurr;
}

TControlCom::~TControlCom() {
    fline.SetListener(nullptr);
}

void TControlCom::SetPort(TPort1 p) {
    if (p == fport) return;
    fport = p;
    fdevicelost = false;  // the port reports a missing device while it is selected
    fopenstatus = fline.SelectPort(p, fsettings);
    fcommres = static_cast<int32_t>(fline.SelectedPort());
    if (fcommres <= 0) fport = NoPort;
}

void TControlCom::SetTxTime(uint16_t ms) {
    if (ms == Ftxtime) return;
    Ftxtime = ms;
    timetx = Now() + ms;
    Reschedule();
}

void TControlCom::SetBlinkTime(int i, uint16_t ms) {
    if (ms == FBlinkt[i]) return;
    FBlinkt[i] = ms;
    timeblink[i] = Now() + ms;
    Reschedule();
}

void TControlCom::SetBlinkEnable(int i, bool on) {
    if (on == fbten[i]) return;
    fbten[i] = on;
    timeblink[i] = Now() + FBlinkt[i];
    Reschedule();
}

void TControlCom::SetTxEnable(bool on) {
    if (on == ftxenable) return;
    ftxenable = on;
    Reschedule();
}

void TControlCom::SetBaudrate(TBaudRate1 b) {
    if (b == Fbaudrate) return;
    Fbaudrate = b;
    fsettings.baud = b;
    fline.ApplySettings(fsettings);
}

void TControlCom::SetRxByte(uint8_t b) {
    if (b == Frxbyte) return;
    Frxbyte = b;
    fsettings.eventbyte = b;
    fline.ApplySettings(fsettings);
}

void TControlCom::SetRxByteEvent(bool on) {
    if (on == Frxbevent) return;
    Frxbevent = on;
    fsettings.receive = on;
    fline.ApplySettings(fsettings);
}

void TControlCom::SetTimerEnable(bool on) {
    if (on == Ftimeren) return;
    Ftimeren = on;
    if (!on) {
        Timer1.Stop();
        return;
    }
    timecurr = Now();
    timetx = timecurr + Ftxtime;
    for (int i = 0; i < 4; ++i) timeblink[i] = timecurr + FBlinkt[i];
    fgrid = timecurr;
    Reschedule();
}

// The supervision runs on a 25 ms grid, but only on the grid points where something is due:
// an idle tick changes nothing, so it is not run (and the thread sleeps through it). What
// may be due: the enabled blink timers, the reply time-out of an outstanding request, the
// next transmit slot of a free line while transmitting is on, and the time-out indication. A
// flash-off waits up to kFlashSlack for a run that happens anyway (in steady polling the next reply
// or transmit slot), so it costs no wake-up of its own. A nudged slot is not held back to the grid.
void TControlCom::Reschedule() {
    if (!Ftimeren) return;
    int32_t first = INT32_MAX;
    auto consider = [&](bool active, uint32_t due) {
        if (active) first = std::min(first, static_cast<int32_t>(due - fgrid));
    };
    consider(Rxflashevent, timerxflash + kFlashSlack);
    consider(Txflashevent, timetxflash + kFlashSlack);
    for (int i = 0; i < 4; ++i) consider(fbten[i], timeblink[i]);
    consider(sflag, timetout);
    consider(!sflag && ftxenable, timetx);
    consider(true, timeblinktout);
    const int32_t tick = static_cast<int32_t>(kTick);
    const int32_t steps = first <= tick ? 1 : (first + tick - 1) / tick;
    uint32_t next = fgrid + static_cast<uint32_t>(steps) * kTick;
    const uint32_t now = Now();
    if (fnudged && ftxenable && !sflag) {
        const uint32_t slot = TimeReached(now, timetx) ? now : timetx;
        if (static_cast<int32_t>(slot - next) < 0) next = slot;
    }
    // Fallen behind (a late run on a busy machine): the grid starts again from now.
    if (static_cast<int32_t>(next - now) < 0) next = now;
    fnexttick = next;
    Timer1.Start(next - now, false);
}

void TControlCom::Nudge() {
    fnudged = true;
    if (fticking) return;  // a tick reschedules when it ends
    Reschedule();
}

void TControlCom::OnTimer() {
    fgrid = fnexttick;
    Tick();
    Reschedule();
}

void TControlCom::LineReceived(TLineNotice, std::size_t count) {
    Receive(count);
}

void TControlCom::LineDevice(bool present) {
    fdevicelost = !present;
}

void TControlCom::LineErrors(uint16_t errors) {
    flineerrors |= errors;
}

void TControlCom::Receive(std::size_t count) {
    std::memset(recdata.data(), 0, 200);
    const std::size_t want = std::min(count, kRecSize - 1);
    const std::size_t len = fline.TakeBytes(recdata.data(), want);
    if (len < 1) return;
    EndDueFlashes();  // before this reply's indication starts: the off of the last one first
    flagrx = true;
    recdata[len] = 0;
    timerxflash = Now() + RxFlashTime;
    Rxflashevent = true;
    const bool faulty = OnRx ? OnRx(this, recdata.data(), static_cast<uint16_t>(len)) : false;
    if (!faulty) {
        if (OnOnline) OnOnline(this);
        Foffline = false;
        fvoffline = false;
    }
    sflag = false;
    flagrx = false;
    Reschedule();
}

void TControlCom::SendFrame(const char* frame) {
    flastlen = std::strlen(frame);
    const TLineStatus w =
        fline.WriteBytes(std::string_view(frame, std::min<std::size_t>(flastlen, 0xFFFF)));
    const bool newfailure = !w.Ok() && !(w == fwritestatus);
    fwritestatus = w;
    Txflashevent = true;
    // No device open (none selected, or it vanished): the request waits for its reply like
    // any other and the line goes offline. A write that an open device refused is no silent
    // laser: it is reported and the frame goes again at the next slot.
    if (!w.Ok() && w.result != TLineResult::NotOpen) {
        fresend.assign(frame, flastlen);
        if (OnWriteFailed) {
            OnWriteFailed(this, w);
        } else if (newfailure) {
            std::fprintf(stderr, "COM%d: %s\n", static_cast<int>(fport), Describe(w).c_str());
        }
        return;
    }
    fresend.clear();
    sflag = true;
    timetout = Now() + RxTimeout;
    fvoffline = false;
}

void TControlCom::EndDueFlashes() {
    if (OnRxFlash && Rxflashevent && TimeReached(Now(), timerxflash)) {
        Rxflashevent = false;
        OnRxFlash(this);
    }
    if (OnTxFlash && Txflashevent && TimeReached(Now(), timetxflash)) {
        Txflashevent = false;
        OnTxFlash(this);
    }
}

void TControlCom::Tick() {
    fticking = true;
    TickSteps();
    fticking = false;
}

void TControlCom::TickSteps() {
    EndDueFlashes();
    const TNotifyEvent* blinks[4] = {&OnBlink1, &OnBlink2, &OnBlink3, &OnBlink4};
    for (int i = 0; i < 4; ++i) {
        if (fbten[i] && TimeReached(Now(), timeblink[i])) {
            // From the due time, so that a late run does not stretch the period (and the grid
            // rounding with it); a run later than a whole period starts again from now.
            timeblink[i] += FBlinkt[i];
            if (TimeReached(Now(), timeblink[i])) timeblink[i] = Now() + FBlinkt[i];
            if (*blinks[i]) (*blinks[i])(this);
        }
    }
    if (sflag && fvoffline && !flagrx && TimeReached(Now(), timetout)) {
        // Whether to try again is the link's decision (Onrepeat); without a frame the line
        // gives up.
        ++frepeatcounter;
        txpointer = nullptr;
        if (Onrepeat) Onrepeat(this, txpointer, frepeatcounter);
        if (!txpointer) {
            sflag = false;
            if (OnOffline) OnOffline(this);
            Foffline = true;
        } else {
            timetx = Now() + Ftxtime;
            timetxflash = Now() + TxFlashTime;
            SendFrame(txpointer);
        }
    }
    if (sflag && !fvoffline && !flagrx && TimeReached(Now(), timetout)) fvoffline = true;
    // The link may drop the kept frame (its request is past its send-by time): the slot then
    // asks for the next one.
    if (ftxenable && !sflag && !fresend.empty() && TimeReached(Now(), timetx) && OnResend &&
        !OnResend(this))
        fresend.clear();
    if (ftxenable && !sflag && !fresend.empty() && TimeReached(Now(), timetx)) {
        timetx = Now() + Ftxtime;
        timetxflash = Now() + TxFlashTime;
        const std::string again = fresend;
        SendFrame(again.c_str());
    }
    if (ftxenable && !sflag && fresend.empty() && TimeReached(Now(), timetx)) {
        timetx = Now() + Ftxtime;
        txpointer = nullptr;
        timetxflash = Now() + TxFlashTime;
        fnudged = false;  // this is the slot; the handler may nudge again
        bool longwait = false;
        if (OnTx) OnTx(this, txpointer, longwait);
        if (txpointer) {
            if (longwait) timetx += 4u * TxFlashTime;
            SendFrame(txpointer);
            frepeatcounter = 0;
        }
    }
    if (TimeReached(Now(), timeblinktout)) {
        timeblinktout = Now() + BlinkTimeoutTime;
        if (fofflineon) {
            if (OnRxTimeOutOff) OnRxTimeOutOff(this);
            fofflineon = false;
        } else {
            if (OnRxTimeOutOn) OnRxTimeOutOn(this);
            fofflineon = true;
        }
    }
}
