// Line supervision: pacing, reply time-out, repeat, offline, indications, blink timers.
#include "server/transport/controlcom.h"

#include <cstring>

// Timer1 runs Tick, but it is started only by SetTimerEnable(true), so nothing is paced or sent
// before that.
TControlCom::TControlCom(TEventLoop& loop)
    : floop(loop), Timer1(loop, [this] { Tick(); }), comshell1(loop) {
    comshell1.SetPort(NoPort);
    comshell1.SetEvents(true);
    comshell1.SetBaudRate(TBaudRate1::___9600);
    comshell1.SetRxByte(13);
    // On the event character the whole input queue is taken, clamped to 65535 to fit Receive's
    // 16-bit count.
    comshell1.OnRxFlag = [this](Tcomshell*) {
        const int n = comshell1.comm().InQueCount();
        Receive(static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
    };
    comshell1.OnReceive = [this](Tcomshell*, uint16_t count) { Receive(count); };
    // Transmit and blink due times start one period from now, while the time-out indication is due
    // at once.
    timecurr = Now();
    timetx = timecurr + Ftxtime;
    for (int i = 0; i < 4; ++i) timeblink[i] = timecurr + FBlinkt[i];
    timeblinktout = timecurr;
}

void TControlCom::SetPort(TPort1 p) {
    if (p == fport) return;
    fport = p;
    // A result of zero or less means the port did not open; fport goes back to NoPort, so a later
    // call with the same port is not skipped, and fcommres keeps the result.
    fcommres = comshell1.SetPort(p);
    if (fcommres <= 0) fport = NoPort;
}

void TControlCom::SetTxTime(uint16_t ms) {
    if (ms == Ftxtime) return;
    Ftxtime = ms;
    // Changing the period restarts its count from now; the blink setters below do the same.
    timetx = Now() + ms;
}

void TControlCom::SetBlinkTime(int i, uint16_t ms) {
    if (ms == FBlinkt[i]) return;
    FBlinkt[i] = ms;
    timeblink[i] = Now() + ms;
}

void TControlCom::SetBlinkEnable(int i, bool on) {
    if (on == fbten[i]) return;
    fbten[i] = on;
    timeblink[i] = Now() + FBlinkt[i];
}

void TControlCom::SetBaudrate(TBaudRate1 b) {
    if (b == Fbaudrate) return;
    Fbaudrate = b;
    comshell1.SetBaudRate(b);
}

void TControlCom::SetRxByte(uint8_t b) {
    if (b == Frxbyte) return;
    Frxbyte = b;
    comshell1.SetRxByte(b);
}

void TControlCom::SetRxByteEvent(bool on) {
    if (on == Frxbevent) return;
    Frxbevent = on;
    comshell1.SetEvents(on);
}

void TControlCom::SetTimerEnable(bool on) {
    if (on == Ftimeren) return;
    Ftimeren = on;
    if (!on) {
        Timer1.Stop();
        return;
    }
    // Re-enabling restarts the schedules from now, so due times that passed while stopped do not
    // all fire on the first tick.
    timecurr = Now();
    timetx = timecurr + Ftxtime;
    for (int i = 0; i < 4; ++i) timeblink[i] = timecurr + FBlinkt[i];
    Timer1.Start(kTick, true);
}

void TControlCom::Receive(uint16_t count) {
    std::memset(recdata.data(), 0, 200);
    // At most kRecSize - 1 = 4100 bytes are read, leaving room for the zero written after the
    // data.
    const uint16_t want = count > kRecSize - 1 ? static_cast<uint16_t>(kRecSize - 1) : count;
    const int len = comshell1.Read(recdata.data(), want);
    // An empty read changes no state, so a pending request stays outstanding.
    if (len < 1) return;
    flagrx = true;
    recdata[static_cast<std::size_t>(len)] = 0;
    timerxflash = Now() + RxFlashTime;
    Rxflashevent = true;
    // Without OnRx every reply counts as good; only a good reply reports online and clears both
    // offline flags, but sflag clears either way, so the next request may follow once timetx is
    // reached.
    const bool faulty = OnRx ? OnRx(this, recdata.data(), static_cast<uint16_t>(len)) : false;
    if (!faulty) {
        if (OnOnline) OnOnline(this);
        Foffline = false;
        fvoffline = false;
    }
    sflag = false;
    flagrx = false;
}

void TControlCom::SendFrame(const char* frame) {
    // The length comes from strlen, so a frame ends at its first zero byte.
    flastlen = std::strlen(frame);
    comshell1.Write(frame, static_cast<uint16_t>(flastlen > 0xFFFF ? 0xFFFF : flastlen));
    Txflashevent = true;
    sflag = true;
    // Arms the reply time-out and clears fvoffline, so a fresh or repeated request gets the full
    // two-stage time-out in Tick.
    timetout = Now() + RxTimeout;
    fvoffline = false;
}

void TControlCom::Tick() {
    if (OnRxFlash && Rxflashevent && TimeReached(Now(), timerxflash)) {
        Rxflashevent = false;
        OnRxFlash(this);
    }
    if (OnTxFlash && Txflashevent && TimeReached(Now(), timetxflash)) {
        Txflashevent = false;
        OnTxFlash(this);
    }
    const TNotifyEvent* blinks[4] = {&OnBlink1, &OnBlink2, &OnBlink3, &OnBlink4};
    for (int i = 0; i < 4; ++i) {
        if (fbten[i] && TimeReached(Now(), timeblink[i])) {
            timeblink[i] = Now() + FBlinkt[i];
            if (*blinks[i]) (*blinks[i])(this);
        }
    }
    // The time-out works in two stages: the first tick past timetout only sets fvoffline below,
    // and since timetout is not moved, the next tick lands here. The first expiry of a request
    // repeats it; the second declares offline. Example: RxTimeout 2000 and 25 ms ticks give a
    // repeat about 2025 ms after sending and offline about 2025 ms after the repeat. If Onrepeat
    // leaves txpointer null, nothing is resent and the next tick counts the second expiry.
    if (sflag && fvoffline && !flagrx && TimeReached(Now(), timetout)) {
        ++frepeatcounter;
        if (frepeatcounter > 1 || !Onrepeat) {
            sflag = false;
            if (OnOffline) OnOffline(this);
            Foffline = true;
        } else {
            timetx = Now() + Ftxtime;
            txpointer = nullptr;
            timetxflash = Now() + TxFlashTime;
            Onrepeat(this, txpointer, false);
            if (txpointer) SendFrame(txpointer);
        }
    }
    if (sflag && !fvoffline && !flagrx && TimeReached(Now(), timetout)) fvoffline = true;
    // A new request goes out only when TxEnable is set and nothing is outstanding, so timetx is a
    // minimum gap between requests.
    if (TxEnable && !sflag && TimeReached(Now(), timetx)) {
        timetx = Now() + Ftxtime;
        txpointer = nullptr;
        timetxflash = Now() + TxFlashTime;
        bool longwait = false;
        if (OnTx) OnTx(this, txpointer, longwait);
        if (txpointer) {
            // Example: with TxFlashTime 100, a long request delays the next one by a further 400
            // ms.
            if (longwait) timetx += 4u * TxFlashTime;
            SendFrame(txpointer);
            // The counter is reset only for a fresh request, not for a repeat, so one repeat is
            // allowed per request.
            frepeatcounter = 0;
        }
    }
    // Toggles between the On and Off time-out callbacks every BlinkTimeoutTime whatever the line
    // state; with 1000 each phase lasts one second.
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
