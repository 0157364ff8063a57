// Line supervision: paces requests (one outstanding at a time), waits for the reply with a
// time-out, asks its owner what to send when no reply comes (a repeat, or nothing: the line
// is declared offline), and runs the transmit/receive indications and four blink timers. Frame
// contents are its owner's business (OnTx supplies frames, OnRx judges replies). It reaches
// the device only through a port (TLinePort): its own serial port, or one handed in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <string>

#include "server/transport/eventloop.h"
#include "server/transport/lineport.h"

class TComm32E;

class TControlCom final : private TLineListener {
public:
    using TNotifyEvent = std::function<void(TControlCom* sender)>;
    // Asked for the next frame: set p1 to a zero-terminated frame (or leave it null).
    using TTxEvent = std::function<void(TControlCom* sender, const char*& p1, bool& Longwait)>;
    // A reply arrived; returns true when it is faulty.
    using TRxEvent = std::function<bool(TControlCom* sender, const char* p1, uint16_t len)>;
    // The request out got no reply by its time-out (`timeouts`: how many times now): set p1 to
    // the frame to send in its place, or leave it null to give up (the line goes offline).
    using TRepeatEvent =
        std::function<void(TControlCom* sender, const char*& p1, uint32_t timeouts)>;
    // A frame could not be written to an open device (it goes again at the next slot).
    using TWriteFailedEvent = std::function<void(TControlCom* sender, TLineStatus why)>;
    // At the slot for the frame whose write failed: true to write it again, false to drop it
    // (the slot then asks for the next frame).
    using TResendEvent = std::function<bool(TControlCom* sender)>;

    static constexpr uint32_t kTick = 25;
    // A flash-off is taken by the first run of the supervision once it is due (a tick or a
    // reply); the timer is armed for it only when nothing else runs within this slack.
    static constexpr uint32_t kFlashSlack = 2 * kTick;
    static constexpr std::size_t kRecSize = 4101;

    // Runs on `port` when given (it must outlive this object), else on a serial port of its own.
    explicit TControlCom(TEventLoop& loop, TLinePort* port = nullptr);
    ~TControlCom();
    TControlCom(const TControlCom&) = delete;
    TControlCom& operator=(const TControlCom&) = delete;

    void SetPort(TPort1 p);
    TPort1 Port() const { return fport; }
    int32_t commresult() const { return fcommres; }
    // Why the last port change failed (Ok when it succeeded).
    TLineStatus OpenStatus() const { return fopenstatus; }
    // The last write, and whether the device has vanished (it is reopened when back).
    TLineStatus WriteStatus() const { return fwritestatus; }
    bool DeviceLost() const { return fdevicelost; }
    // Line errors (CE_* bits) seen since the last call.
    uint16_t TakeLineErrors() { return std::exchange(flineerrors, uint16_t{0}); }
    void SetTxTime(uint16_t ms);
    uint16_t TxTime() const { return Ftxtime; }
    void SetBlinkTime1(uint16_t ms) { SetBlinkTime(0, ms); }
    void SetBlinkTime2(uint16_t ms) { SetBlinkTime(1, ms); }
    void SetBlinkTime3(uint16_t ms) { SetBlinkTime(2, ms); }
    void SetBlinkTime4(uint16_t ms) { SetBlinkTime(3, ms); }
    uint16_t BlinkTime(int i) const { return FBlinkt[i]; }
    void SetBlinkT1Enable(bool on) { SetBlinkEnable(0, on); }
    void SetBlinkT2Enable(bool on) { SetBlinkEnable(1, on); }
    void SetBlinkT3Enable(bool on) { SetBlinkEnable(2, on); }
    void SetBlinkT4Enable(bool on) { SetBlinkEnable(3, on); }
    bool BlinkEnable(int i) const { return fbten[i]; }
    void SetBaudrate(TBaudRate1 b);
    TBaudRate1 Baudrate() const { return Fbaudrate; }
    void SetRxByte(uint8_t b);
    uint8_t RxByte() const { return Frxbyte; }
    void SetRxByteEvent(bool on);
    bool RxByteEvent() const { return Frxbevent; }
    void SetTimerEnable(bool on);
    bool TimerEnable() const { return Ftimeren; }

    // Plain settings.
    uint16_t BlinkTimeoutTime = 1000;
    uint16_t RxFlashTime = 100;
    uint16_t TxFlashTime = 100;
    uint16_t RxTimeout = 2000;

    // Transmitting on or off; while it is off no request goes out and the supervision runs
    // only for its timers.
    void SetTxEnable(bool on);
    bool TxEnable() const { return ftxenable; }

    bool Offline() const { return Foffline; }
    // A request is outstanding (sent, no reply yet).
    bool Busy() const { return sflag; }
    uint32_t currenttime() const { return floop.NowMs(); }

    TNotifyEvent OnBlink1, OnBlink2, OnBlink3, OnBlink4, OnOffline, OnOnline, OnTxFlash, OnRxFlash,
        OnRxTimeOutOn, OnRxTimeOutOff;
    TTxEvent OnTx;
    TRxEvent OnRx;
    TRepeatEvent Onrepeat;
    // Unset: the failure is written to stderr, once per run of equal failures.
    TWriteFailedEvent OnWriteFailed;
    TResendEvent OnResend;

    // Work for the line waits (a client's command): the next transmit slot comes as soon as
    // the line is free and the request spacing has passed, not on the next grid point. Holds
    // for one slot.
    void Nudge();
    bool Nudged() const { return fnudged; }

    // One tick of the supervision (run on the 25 ms grid; public for tests).
    void Tick();

private:
    void OnTimer();
    void Reschedule();
    void SetBlinkTime(int i, uint16_t ms);
    void SetBlinkEnable(int i, bool on);
    void Receive(std::size_t count);
    void EndDueFlashes();
    void TickSteps();
    void SendFrame(const char* frame);
    void LineReceived(TLineNotice why, std::size_t count) override;
    void LineDevice(bool present) override;
    void LineErrors(uint16_t errors) override;
    uint32_t Now() const { return floop.NowMs(); }

    TEventLoop& floop;
    TLoopTimer Timer1;
    std::unique_ptr<TComm32E> fownport;
    TLinePort& fline;
    TLineSettings fsettings;
    uint16_t Ftxtime = 100;
    std::array<uint16_t, 4> FBlinkt{500, 1000, 1000, 1000};
    TBaudRate1 Fbaudrate = TBaudRate1::Baud9600;
    uint8_t Frxbyte = 13;
    bool Frxbevent = true;
    bool Foffline = false;
    bool fofflineon = false;
    bool Ftimeren = false;
    std::array<bool, 4> fbten{true, true, true, true};
    TPort1 fport = NoPort;
    int32_t fcommres = 0;
    TLineStatus fopenstatus;
    TLineStatus fwritestatus;
    std::string fresend;  // a frame whose write failed
    bool fdevicelost = false;
    uint16_t flineerrors = 0;
    bool ftxenable = false;
    bool Rxflashevent = false;
    bool Txflashevent = false;
    // Due times of the 32-bit millisecond clock, compared as signed differences.
    uint32_t timerxflash = 0, timetxflash = 0, timetx = 0, timecurr = 0, timetout = 0,
             timeblinktout = 0;
    std::array<uint32_t, 4> timeblink{};
    uint32_t fgrid = 0;      // the grid point of the last tick (or the timer's start)
    uint32_t fnexttick = 0;  // the grid point the timer is armed for
    bool sflag = false;
    bool fnudged = false;
    bool fticking = false;
    const char* txpointer = nullptr;
    std::array<char, kRecSize> recdata{};
    bool flagrx = false;
    bool fvoffline = false;
    uint32_t frepeatcounter = 0;
    std::size_t flastlen = 0;
};
