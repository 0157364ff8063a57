// A client of the laser server without windows: a message port of the client library as its
// "window", registration (which starts the server), the events decoded from the clients'
// message, commands put into the ring, and the release when it ends.
#pragma once

#include <csignal>
#include <cstdint>

#include "clientlib/kestlib.h"

struct TClientEvent {
    uint8_t code;      // event code
    uint8_t datum;     // low byte of the event's datum
    uint16_t command;  // requester's command code (or a datum of the event)
    uint16_t msgnr;    // requester's command number
};

class TKestranClient {
public:
    TKestranClient() = default;
    ~TKestranClient() { Close(); }
    TKestranClient(const TKestranClient&) = delete;
    TKestranClient& operator=(const TKestranClient&) = delete;

    // Opens the port and registers it; returns the library's result (0 done).
    uint16_t Open(bool dyx);
    // Releases the registration and closes the port (once).
    void Close();
    uint32_t Handle() const { return fhandle; }
    // The port's descriptor, readable when an event waits (-1 when closed).
    int Fd() const { return ffd; }

    // Waits at most timeoutMs for the next event: 1 one taken, 0 none in time or `stop`
    // became set, -1 the port failed.
    int Wait(TClientEvent& e, int timeoutMs, const volatile std::sig_atomic_t* stop);
    // The status copy, refreshed.
    const tstatusrec* Status() const { return getstatuspointer(); }
    // Puts a command; a block command takes its 140 bytes from `block`.
    uint16_t Put(uint16_t code, tparam param, uint16_t nr, const void* block);

private:
    int ffd = -1;
    uint32_t fhandle = 0;
    bool fregistered = false;
    uint32_t fmessage = 0;
};
