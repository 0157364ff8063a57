// The serial port of the server: opens a COM port by number (Linux device through the port
// naming rule), applies the line settings on termios, and reads the device on the event loop's
// descriptor notifier (no thread of its own), handing its receive events to handlers on the
// main thread. Knows nothing about frames.
#pragma once

#include <linux/serial.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "server/transport/eventloop.h"
#include "server/transport/lineport.h"

enum class TParityB : uint8_t { None, Odd, Even, Mark, Space };
enum class TDataBitsB : uint8_t { Bits4, Bits5, Bits6, Bits7, Bits8 };
enum class TStopBitsB : uint8_t { One, OneHalf, Two };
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

// Line event bits as the port reports them (the classic driver values).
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

class TComm32E : public TLinePort {
public:
    using TNotifyEvent = std::function<void(TComm32E* sender)>;
    using TC32RxCharEvent = std::function<void(TComm32E* sender, uint16_t count)>;
    using TC32ErrorEvent = std::function<void(TComm32E* sender, uint16_t errors)>;

    explicit TComm32E(TEventLoop& loop);
    ~TComm32E() override;
    TComm32E(const TComm32E&) = delete;
    TComm32E& operator=(const TComm32E&) = delete;

    // How often a missing or vanished device is tried: often enough that the line is back
    // well within a second of the device's return, cheap while it stays away (one failed
    // open, no message).
    static constexpr int kDeviceRetryMs = 250;

    // Opens the selected port and keeps the reason of a failure. A missing device (no such
    // file, device or address) keeps the port selected and is tried every kDeviceRetryMs, as
    // after a hang-up; any other failure makes the port NoPort.
    TLineStatus Open();
    void Close();
    // Selects and opens a port; returns the port selected (0 when the open failed for any
    // other reason than a missing device).
    int SetPort(TPort p);
    TPort port() const { return Fport; }
    // Why the last open failed (Ok after a successful one).
    TLineStatus LastOpenStatus() const { return flastopen; }
    // The port is open (and its device present).
    bool Enabled() const { return FCommHandle.valid(); }
    int Handle() const { return FCommHandle.get(); }
    const std::string& CommName() const { return fcommname; }
    // The port waits for whole lines (canonical input, the event character as end of line)
    // instead of single bytes.
    bool LineMode() const { return FCommHandle.valid() && flinemode; }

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
    void SetRXCountOnTimeoutControl(bool on);
    bool RXCountOnTimeoutControl() const { return fCountOntimeoutcontrol; }
    // The silence time-out: bytes without the event character are handed over once the line
    // has been silent for longer than this.
    void SetForceRxtime(uint16_t ms);
    uint16_t ForceRxtime() const { return fforcerxtime; }
    void SetOnTimerInterval(uint16_t ms) { fontimerinterval = ms; }
    uint16_t OnTimerInterval() const { return fontimerinterval; }
    void SetRxCharCount(uint16_t n);
    uint16_t RxCharCount() const { return FRxCharCount; }
    void SetReadBufferSize(uint16_t n);
    uint16_t ReadBufferSize() const { return FReadBufferSize; }
    void SetWriteBufferSize(uint16_t n);
    uint16_t WriteBufferSize() const { return FWriteBufferSize; }
    void SetDTR_State(bool on) { DTR(on); }
    bool DTR_State() const { return fdtr; }
    void SetRTS_State(TRTS mode) { RTS(mode); }
    TRTS RTS_State() const { return frts; }

    // The device vanished while open (hang-up) or was missing at the open; it is opened once
    // it is there.
    bool DeviceLost() const { return flost; }

    TNotifyEvent OnBreakSignal, OnCTSSignal, OnDSRSignal, OnRingSignal, OnRLSDSignal,
        OnTxEmptySignal, OnTimerTick;
    TC32ErrorEvent OnErrorSignal;
    TC32RxCharEvent OnRxCharSignal, OnRxFlagSignal;
    // The device hung up or is missing (reported once) / was opened after that.
    TNotifyEvent OnDeviceLost, OnDeviceBack;

    // Line events as the port hands them to their handlers (also used by tests).
    void HandleEventMask(uint32_t mask);

    // The port seam.
    TLineStatus SelectPort(TPort p, const TLineSettings& s) override;
    void ApplySettings(const TLineSettings& s) override;
    TPort SelectedPort() const override { return Fport; }
    void SetListener(TLineListener* l) override;
    TLineStatus WriteBytes(std::string_view bytes) override;
    std::size_t TakeBytes(char* dst, std::size_t n) override;
    std::size_t PendingBytes() override;

    // How often the device was found readable (a wake-up of the main thread each, unless it
    // came with another run).
    uint32_t ReadableCount() const { return freadables; }

private:
    TLineStatus OpenDevice();
    void CloseDevice();
    bool ApplyLine();
    void ApplyLineModes();
    void ApplyReadModes();
    bool SetCanonical(bool on);
    void ClearCommError(uint16_t* errors);
    void OnReadable();
    bool ReadDevice(uint32_t& mask);
    uint32_t TakeLineErrors();
    void OnSilence();
    void ArmSilence();
    void OnReplyWait();
    void OnReopenTimer();
    void DeviceGone();
    uint32_t DriverMask() const;
    void Put(const uint8_t* src, std::size_t n);
    std::size_t Space() const { return fring.size() - fcount; }

    TEventLoop& floop;
    kx::platform::UniqueFd FCommHandle;
    TComStat FCT;
    TPort Fport = NoPort;
    TLineStatus flastopen;
    uint32_t FBaudRate = 9600;
    TParityB FParity = TParityB::None;
    uint8_t fparitybyte = 255;
    TStopBitsB FStopbits = TStopBitsB::One;
    TDataBitsB FDatabits = TDataBitsB::Bits8;
    TCommEventsB FEvents = CommEventBit(TCommEventB::ErrMask);
    uint16_t FReadBufferSize = 2048;
    uint16_t FWriteBufferSize = 2048;
    uint8_t Frxbyte = 0;
    bool ftimeoutcontrol = true;
    bool fCountOntimeoutcontrol = false;
    uint32_t flastintervaltime = 0;
    uint16_t fforcerxtime = 200;
    uint16_t fontimerinterval = 50;
    bool fdtr = true;
    TRTS frts = TRTS::rts_on;
    uint16_t FRxCharCount = 1;
    std::string fcommname = "NoCOM";
    bool flost = false;
    TLineListener* flistener = nullptr;

    // The receive queue (ReadBufferSize bytes): what was read from the device and not yet
    // taken. A full queue stops the watch; the bytes wait in the device until Read.
    std::vector<uint8_t> fring;
    std::size_t fhead = 0;
    std::size_t fcount = 0;
    // Read modes (from the event mask and the settings).
    bool fflagwanted = true;   // the event character ends a reply
    bool feverychunk = false;  // report every chunk (EV_RXCHAR)
    bool flinemode = false;    // canonical input allowed
    bool fcanonical = false;   // canonical input is set on the device
    bool ffragment = false;    // bytes without the event character wait for the silence
    uint32_t flastbyte = 0;    // loop time of the last bytes read
    uint16_t flineerrors = 0;  // CE_* bits not yet handed out
    bool fcounters = false;    // TIOCGICOUNT works on the device
    serial_icounter_struct flastic{};
    uint32_t freadables = 0;
    uint32_t fwrites = 0;  // writes so far (a reply's handling may write the next request)

    TLoopNotifier freadable;
    // Armed by a write, stopped by the reply's event character: when it runs out, the port
    // drops to byte-wise input to see a reply fragment that has no event character.
    TLoopTimer freplywait;
    // Bytes without the event character: runs out the silence time-out after the last byte.
    TLoopTimer fsilence;
    TLoopTimer ftick;
    TLoopTimer freopentimer;
};
