// The port shell: one serial port with the line settings of this system (9600 8N1, event
// character CR, silence time-out on), selected by port number, reporting two receive events.
#pragma once

#include <cstdint>
#include <functional>

#include "server/transport/comm32e.h"

// TPort1 has the values of TPort.
using TPort1 = TPort;

enum class TBaudRate1 : uint8_t {
    ____110,
    ____300,
    ____600,
    ___1200,
    ___2400,
    ___4800,
    ___9600,
    __14400,
    __19200,
    __38400,
    __57600,
    _115200
};

// Bit rate selected by each TBaudRate1 value.
uint32_t BaudRateValue(TBaudRate1 b);

class Tcomshell {
public:
    using TNotifyEvent = std::function<void(Tcomshell* sender)>;
    using TNotifyReceiveEvent1 = std::function<void(Tcomshell* sender, uint16_t count)>;

    explicit Tcomshell(TEventLoop& loop);

    int SetPort(TPort p);
    TPort Port() const { return FPort; }
    void SetBaudRate(TBaudRate1 b);
    TBaudRate1 BaudRate() const { return FBaudRate; }
    void SetRxByte(uint8_t b);
    uint8_t RxByte() const { return Frxbyte; }
    // true: error, characters-received and event-character events; false: errors only.
    void SetEvents(bool on);

    int Write(const void* data, uint16_t len) { return comm1.Write(data, len); }
    int Read(void* data, uint16_t len) { return comm1.Read(data, len); }

    TComm32E& comm() { return comm1; }

    TNotifyEvent OnRxFlag;
    TNotifyReceiveEvent1 OnReceive;

private:
    TComm32E comm1;
    TPort FPort = NoPort;
    TBaudRate1 FBaudRate = TBaudRate1::___9600;
    uint8_t Frxbyte = 13;
};
