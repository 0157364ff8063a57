// The serial port of the server: opens a COM port by number (Linux device through the port
// naming rule), applies the line settings on termios, and hands the receive events of its reader
// thread to handlers on the main thread. Knows nothing about frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/transport/eventloop.h"

// Port selection: ordinal n is COM port n.
enum TPort : uint8_t {
    NoPort,
    Com1,
    Com2,
    Com3,
    Com4,
    Com5,
    Com6,
    Com7,
    Com8,
    Com9,
    Com10,
    Com11,
    Com12,
    Com13,
    Com14,
    Com15,
    Com16,
    Com17,
    Com18,
    Com19,
    Com20,
    Com21,
    Com22,
    Com23,
    Com24,
    Com25,
    Com26,
    Com27,
    Com28,
    Com29,
    Com30,
    Com31,
    Com32,
    Com33,
    Com34,
    Com35,
    Com36,
    Com37,
    Com38,
    Com39,
    Com40,
    Com41,
    Com42,
    Com43,
    Com44,
    Com45,
    Com46,
    Com47,
    Com48,
    Com49,
    Com50,
    Com51,
    Com52,
    Com53,
    Com54,
    Com55,
    Com56,
    Com57,
    Com58,
    Com59
};

enum class TParityB : uint8_t { _None, _Odd, _Even, _Mark, _Space };
enum class TDataBitsB : uint8_t { _4, _5, _6, _7, _8 };
enum class TStopBitsB : uint8_t { _1, _1_5, _2 };
enum class TRTS : uint8_t { rts_off, rts_on, rts_handshake, rts_toggle };
enum class TCommEventB : uint8_t {
    BreakMask,
    CtsMask,
    DsrMask,
    ErrMask,
    Event1Mask,
    Event2Mask,
    PerrMask,
    RingMask,
    RlsdMask,
    Rx80FullMask,
    RxCharMask,
    RxFlagMask,
    TxEmptyMask
};
// Set of TCommEventB: bit n = ordinal n.
using TCommEventsB = uint16_t;
constexpr TCommEventsB CommEventBit(TCommEventB e) {
    return static_cast<TCommEventsB>(1u << static_cast<unsigned>(e));
}

// Line event bits as the reader thread reports them (the classic driver values).
enum : uint32_t {
    EV_RXCHAR = 0x01,
    EV_RXFLAG = 0x02,
    EV_TXEMPTY = 0x04,
    EV_CTS = 0x08,
    EV_DSR = 0x10,
    EV_RLSD = 0x20,
    EV_BREAK = 0x40,
    EV_ERR = 0x80,
    EV_RING = 0x100,
    EV_PERR = 0x200,
    EV_RX80FULL = 0x400,
    EV_EVENT1 = 0x800,
    EV_EVENT2 = 0x1000
};
// Line error bits of the error word.
enum : uint16_t {
    CE_RXOVER = 0x01,
    CE_OVERRUN = 0x02,
    CE_RXPARITY = 0x04,
    CE_FRAME = 0x08,
    CE_BREAK = 0x10
};

// Line status as last read: bytes waiting in the receive and transmit queues.
struct TComStat {
    uint32_t cbInQue = 0;
    uint32_t cbOutQue = 0;
};

class TComm32E {
public:
    using TNotifyEvent = std::function<void(TComm32E* sender)>;
    using TC32RxCharEvent = std::function<void(TComm32E* sender, uint16_t count)>;
    using TC32ErrorEvent = std::function<void(TComm32E* sender, uint16_t errors)>;

    explicit TComm32E(TEventLoop& loop);
    ~TComm32E();
    TComm32E(const TComm32E&) = delete;
    TComm32E& operator=(const TComm32E&) = delete;

    void Open();
    void Close();
    // Selects and opens a port; returns the port opened (0 when the open failed).
    int SetPort(TPort p);
    TPort port() const { return Fport; }
    // The port is open (and its device present).
    bool Enabled() const { return FCommHandle >= 0; }
    int Handle() const { return FCommHandle; }
    const std::string& CommName() const { return fcommname; }

    // Non-blocking write; bytes written, or -1 when nothing could be written.
    int Write(const void* buffer, int count);
    // As Write; `error` receives errno of a failed call (0 otherwise).
    int Write2(const void* buffer, int count, int& error);
    // Takes at most `count` bytes of what has arrived; -1 when the port is closed.
    int Read(void* buffer, int count);
    int InQueCount();
    int OutQueCount();
    // 0: no such port (or port 0), 1: free, 2: in use by another process or another open.
    static int IsPortAvailable(int portnumber);
    void PurgeIn();
    void PurgeOut();

    bool DTR(bool on);
    bool RTS(TRTS mode);
    bool BREAK(bool on);
    bool CTS() const;
    bool DSR() const;
    bool RING() const;
    bool RLSD() const;

    // Line settings; applied at once when open, else at the next Open.
    void SetBaudRate(uint32_t baud);
    uint32_t BaudRate() const { return FBaudRate; }
    void SetParity(TParityB p);
    TParityB Parity() const { return FParity; }
    void SetStopbits(TStopBitsB s);
    TStopBitsB Stopbits() const { return FStopbits; }
    void SetDatabits(TDataBitsB d);
    TDataBitsB Databits() const { return FDatabits; }
    void SetEvents(TCommEventsB e);
    TCommEventsB Events() const { return FEvents; }
    void SetEventByte(uint8_t b);
    uint8_t EventByte() const { return Frxbyte; }
    void SetRXTimeoutcontrol(bool on);
    bool RXTimeoutcontrol() const { return ftimeoutcontrol; }
    void SetRXCountOnTimeoutControl(bool on) { fCountOntimeoutcontrol = on; }
    bool RXCountOnTimeoutControl() const { return fCountOntimeoutcontrol; }
    void SetForceRxtime(uint16_t ms) { fforcerxtime = ms; }
    uint16_t ForceRxtime() const { return fforcerxtime; }
    void SetOnTimerInterval(uint16_t ms) { fontimerinterval = ms; }
    uint16_t OnTimerInterval() const { return fontimerinterval; }
    void SetRxCharCount(uint16_t n) { FRxCharCount = n; }
    uint16_t RxCharCount() const { return FRxCharCount; }
    void SetReadBufferSize(uint16_t n);
    uint16_t ReadBufferSize() const { return FReadBufferSize; }
    void SetWriteBufferSize(uint16_t n);
    uint16_t WriteBufferSize() const { return FWriteBufferSize; }
    void SetDTR_State(bool on) { DTR(on); }
    bool DTR_State() const { return fdtr; }
    void SetRTS_State(TRTS mode) { RTS(mode); }
    TRTS RTS_State() const { return frts; }

    // The device vanished while open (hang-up); it is reopened once it is back.
    bool DeviceLost() const { return flost; }

    TNotifyEvent OnBreakSignal, OnCTSSignal, OnDSRSignal, OnRingSignal, OnRLSDSignal,
        OnTxEmptySignal, OnTimerTick;
    TC32ErrorEvent OnErrorSignal;
    TC32RxCharEvent OnRxCharSignal, OnRxFlagSignal;
    // The device hung up (reported once) / was reopened after a hang-up.
    TNotifyEvent OnDeviceLost, OnDeviceBack;

    // Line events as the reader thread hands them to the main thread (also used by tests).
    void HandleEventMask(uint32_t mask);

private:
    struct TReader;
    bool OpenDevice();
    void CloseDevice();
    bool ApplyLine();
    void ApplyLineModes();
    void ClearCommError(uint16_t* errors);
    void OnLineSignal();
    void OnSilencePoll();
    void OnReopenTimer();
    void DeviceGone();
    uint32_t DriverMask() const;

    TEventLoop& floop;
    int FCommHandle = -1;
    TComStat FCT;
    TPort Fport = NoPort;
    uint32_t FBaudRate = 9600;
    TParityB FParity = TParityB::_None;
    uint8_t fparitybyte = 255;
    TStopBitsB FStopbits = TStopBitsB::_1;
    TDataBitsB FDatabits = TDataBitsB::_8;
    TCommEventsB FEvents = CommEventBit(TCommEventB::ErrMask);
    uint16_t FReadBufferSize = 2048;
    uint16_t FWriteBufferSize = 2048;
    uint8_t Frxbyte = 0;
    bool ftimeoutcontrol = true;
    uint32_t flastrxtime = 0;
    bool fCountOntimeoutcontrol = false;
    uint32_t flastintervaltime = 0;
    uint16_t fforcerxtime = 200;
    uint16_t fontimerinterval = 50;
    bool frxevent = false;
    bool fdtr = true;
    TRTS frts = TRTS::rts_on;
    uint16_t frxforcecount = 0;
    uint16_t FRxCharCount = 1;
    std::string fcommname = "NoCOM";
    bool flost = false;

    std::unique_ptr<TReader> freader;
    TLoopSignal fsignal;
    TLoopTimer fsilencetimer;
    TLoopTimer ftick;
    TLoopTimer freopentimer;
};
