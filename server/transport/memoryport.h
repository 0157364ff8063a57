// A port in memory on the event loop, for tests of the line supervision and the link controller
// without a device: the test feeds the device's bytes and takes what was written; the port
// applies the event character and the silence time-out on the loop's clock.
#pragma once

#include <string>
#include <string_view>

#include "server/transport/eventloop.h"
#include "server/transport/lineport.h"

class TMemoryPort : public TLinePort {
public:
    explicit TMemoryPort(TEventLoop& loop);

    // The device side.
    // Bytes arrive now; the notices follow on the loop like those of a real port.
    void Feed(std::string_view bytes);
    // Everything written since the last call.
    std::string TakeWritten();
    // The device vanishes / is back (only while a port is selected).
    void Lose();
    void Restore();
    void InjectErrors(uint16_t errors);
    // Whether the device is there (false: a selection fails as with a missing device; the port
    // stays selected and Restore opens it).
    void SetPresent(bool on) { fpresent = on; }
    // Writes end with `s` from now on (Ok: they succeed again).
    void FailWrites(TLineStatus s) { fwritefail = s; }
    // Silence time-out (ms): bytes without the event character are handed over after it.
    void SetSilence(uint32_t ms) { fsilence = ms; }
    const TLineSettings& Settings() const { return fsettings; }
    // How often arrived bytes raised the hand-over on the loop (a wake-up of their own).
    uint32_t NoticeSignals() const { return fsignals; }
    bool IsOpen() const { return fopen; }

    TLineStatus SelectPort(TPort p, const TLineSettings& s) override;
    void ApplySettings(const TLineSettings& s) override { fsettings = s; }
    TPort SelectedPort() const override { return fport; }
    void SetListener(TLineListener* l) override { flistener = l; }
    TLineStatus WriteBytes(std::string_view bytes) override;
    std::size_t TakeBytes(char* dst, std::size_t n) override;
    std::size_t PendingBytes() override { return frx.size(); }

private:
    void OnArrived();
    void OnSilence();

    TEventLoop& floop;
    TLineListener* flistener = nullptr;
    TLineSettings fsettings;
    TPort fport = NoPort;
    bool fpresent = true;
    bool fopen = false;
    TLineStatus fwritefail;
    uint32_t fsilence = 200;
    uint32_t flastbyte = 0;
    uint32_t fsignals = 0;
    std::string frx, ftx;
    TLoopSignal farrived;
    TLoopTimer fsilencetimer;
};
