// The port seam of the line: what the exchange needs from a serial port, in four operations
// (write bytes; receive bytes with event-character and silence notices; device lost/back; line
// errors), the port's settings, and the one result type of the line's failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// TPort1 has the values of TPort.
using TPort1 = TPort;

// The bit rates a port can be set to.
enum class TBaudRate1 : uint8_t {
    Baud110,
    Baud300,
    Baud600,
    Baud1200,
    Baud2400,
    Baud4800,
    Baud9600,
    Baud14400,
    Baud19200,
    Baud38400,
    Baud57600,
    Baud115200,
};
// Bit rate selected by each TBaudRate1 value.
uint32_t BaudRateValue(TBaudRate1 b);

// Everything that can go wrong on the line, as a value. `error` keeps errno where the system
// gave one.
enum class TLineResult : uint8_t {
    Ok,
    NoPort,        // port 0, or no device name for the number
    OpenFailed,    // open() of the device failed
    InUse,         // another process or another open holds the port
    NotExclusive,  // the device refused exclusive use
    NotATerminal,  // the device is no terminal
    LineSettings,  // the device refused the line settings
    NotOpen,       // no device is open (none selected, or it vanished)
    WriteFailed,   // write() failed on an open device
    WriteShort,    // the device took fewer bytes than given
};
const char* LineResultName(TLineResult r);

struct TLineStatus {
    TLineResult result = TLineResult::Ok;
    int error = 0;  // errno, 0 when none applies
    bool Ok() const { return result == TLineResult::Ok; }
    bool operator==(const TLineStatus&) const = default;
};
// "write failed: Input/output error (errno 5)", "ok".
std::string Describe(TLineStatus s);

// The settings of this system's line: 9600 8N1, event character CR, receive events on.
struct TLineSettings {
    TBaudRate1 baud = TBaudRate1::Baud9600;
    uint8_t eventbyte = 13;
    // true: received bytes are reported (event character and silence); false: errors only.
    bool receive = true;
};

// Why received bytes are handed over.
enum class TLineNotice : uint8_t {
    EventChar,  // the event character has arrived
    Silence,    // bytes without it waited out the silence time-out
};

// The port's user: called on the main thread.
class TLineListener {
public:
    virtual ~TLineListener() = default;
    // `count` bytes wait to be taken.
    virtual void LineReceived(TLineNotice why, std::size_t count) = 0;
    // The device vanished (false) or is back (true).
    virtual void LineDevice(bool present) = 0;
    // Line errors (CE_* bits) were seen.
    virtual void LineErrors(uint16_t errors) = 0;
};

class TLinePort {
public:
    virtual ~TLinePort() = default;

    // Selects port `p` (NoPort closes) with the settings.
    virtual TLineStatus SelectPort(TPort p, const TLineSettings& s) = 0;
    // Applies changed settings to the selected port.
    virtual void ApplySettings(const TLineSettings& s) = 0;
    virtual TPort SelectedPort() const = 0;
    // Who receives the notices (nullptr: nobody).
    virtual void SetListener(TLineListener* l) = 0;

    // Writes all of `bytes` or tells why not.
    virtual TLineStatus WriteBytes(std::string_view bytes) = 0;
    // Takes at most `n` of the bytes that have arrived; returns how many.
    virtual std::size_t TakeBytes(char* dst, std::size_t n) = 0;
    virtual std::size_t PendingBytes() = 0;
};
