// Line supervision: paces requests (one outstanding at a time), waits for the reply with a
// time-out, repeats a request once when no reply comes, declares the line offline after the
// repeat fails too, and runs the transmit/receive indications and four blink timers. Frame
// contents are its owner's business (OnTx supplies frames, OnRx judges replies).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "server/transport/comshell.h"
#include "server/transport/eventloop.h"

class TControlCom {
public:
    using TNotifyEvent = std::function<void(TControlCom* sender)>;
    // Asked for the next frame: set p1 to a zero-terminated frame (or leave it null).
    using TTxEvent = std::function<void(TControlCom* sender, const char*& p1, bool& Longwait)>;
    // A reply arrived; returns true when it is faulty.
    using TRxEvent = std::function<bool(TControlCom* sender, const char* p1, uint16_t len)>;
    // Asked for the frame to send again.
    using TRepeatEvent = std::function<void(TControlCom* sender, const char*& p1, bool errorflag)>;

    static constexpr uint32_t kTick = 25;
    static constexpr std::size_t kRecSize = 4101;

    explicit TControlCom(TEventLoop& loop);
    TControlCom(const TControlCom&) = delete;
    TControlCom& operator=(const TControlCom&) = delete;

    void SetPort(TPort1 p);
    TPort1 Port() const { return fport; }
    int32_t commresult() const { return fcommres; }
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
    bool TxEnable = false;

    bool Offline() const { return Foffline; }
    // A request is outstanding (sent, no reply yet).
    bool Busy() const { return sflag; }
    uint32_t currenttime() const { return floop.NowMs(); }
    Tcomshell& comshell() { return comshell1; }

    TNotifyEvent OnBlink1, OnBlink2, OnBlink3, OnBlink4, OnOffline, OnOnline, OnTxFlash, OnRxFlash,
        OnRxTimeOutOn, OnRxTimeOutOff;
    TTxEvent OnTx;
    TRxEvent OnRx;
    TRepeatEvent Onrepeat;

    // One tick of the supervision (run by the 25 ms timer; public for tests).
    void Tick();

private:
    void SetBlinkTime(int i, uint16_t ms);
    void SetBlinkEnable(int i, bool on);
    void Receive(uint16_t count);
    void SendFrame(const char* frame);
    uint32_t Now() const { return floop.NowMs(); }

    TEventLoop& floop;
    TLoopTimer Timer1;
    Tcomshell comshell1;
    uint16_t Ftxtime = 100;
    std::array<uint16_t, 4> FBlinkt{500, 1000, 1000, 1000};
    TBaudRate1 Fbaudrate = TBaudRate1::___9600;
    uint8_t Frxbyte = 13;
    bool Frxbevent = true;
    bool Foffline = false;
    bool fofflineon = false;
    bool Ftimeren = false;
    std::array<bool, 4> fbten{true, true, true, true};
    TPort1 fport = NoPort;
    int32_t fcommres = 0;
    bool Rxflashevent = false;
    bool Txflashevent = false;
    // Due times of the 32-bit millisecond clock, compared as signed differences.
    uint32_t timerxflash = 0, timetxflash = 0, timetx = 0, timecurr = 0, timetout = 0,
             timeblinktout = 0;
    std::array<uint32_t, 4> timeblink{};
    bool sflag = false;
    const char* txpointer = nullptr;
    std::array<char, kRecSize> recdata{};
    bool flagrx = false;
    bool fvoffline = false;
    uint32_t frepeatcounter = 0;
    std::size_t flastlen = 0;
};
