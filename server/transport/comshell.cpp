// The port shell over TComm32E.
#include "server/transport/comshell.h"

// Looks the rate up by the enum's position; a value past the twelfth entry falls back to 9600.
// Example: ___9600 is position 6, and rates[6] is 9600.
uint32_t BaudRateValue(TBaudRate1 b) {
    static constexpr uint32_t rates[] = {110,  300,   600,   1200,  2400,  4800,
                                         9600, 14400, 19200, 38400, 57600, 115200};
    const auto i = static_cast<unsigned>(b);
    return i < 12 ? rates[i] : 9600;
}

Tcomshell::Tcomshell(TEventLoop& loop) : comm1(loop) {
    comm1.SetBaudRate(9600);
    comm1.SetDatabits(TDataBitsB::_8);
    comm1.SetStopbits(TStopBitsB::_1);
    comm1.SetParity(TParityB::_None);
    comm1.SetEventByte(13);
    comm1.SetRXTimeoutcontrol(true);
    // Each receive callback is forwarded only for a nonzero count and only when the owner has set
    // the matching handler, with the shell as sender.
    comm1.OnRxFlagSignal = [this](TComm32E*, uint16_t count) {
        if (count != 0 && OnRxFlag) OnRxFlag(this);
    };
    comm1.OnRxCharSignal = [this](TComm32E*, uint16_t count) {
        if (count != 0 && OnReceive) OnReceive(this, count);
    };
}

int Tcomshell::SetPort(TPort p) {
    const int r = comm1.SetPort(p);
    // The port is read back from comm1 rather than copied from p, so it holds whatever port the
    // device kept after the call.
    FPort = comm1.port();
    return r;
}

void Tcomshell::SetBaudRate(TBaudRate1 b) {
    comm1.SetBaudRate(BaudRateValue(b));
    FBaudRate = b;
}

void Tcomshell::SetRxByte(uint8_t b) {
    comm1.SetEventByte(b);
    Frxbyte = comm1.EventByte();
}

void Tcomshell::SetEvents(bool on) {
    // The error bit is always set; on adds both receive bits.
    TCommEventsB e = CommEventBit(TCommEventB::ErrMask);
    if (on) e |= CommEventBit(TCommEventB::RxCharMask) | CommEventBit(TCommEventB::RxFlagMask);
    comm1.SetEvents(e);
}
