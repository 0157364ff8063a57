// The windowless client of the command-line tools.
#include "tools/common/client.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace {

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

uint16_t TKestranClient::Open(bool dyx) {
    fmessage = getmessagenumber();
    ffd = openmessageport(&fhandle);
    if (ffd < 0) return err_dll_no_init;
    const uint16_t r = dyx ? RegisterDyxApplication(fhandle) : registerapplication(fhandle);
    // A failed start of the server leaves the registration in place (result 256).
    fregistered = r == 0 || r == err_dll_no_init;
    return r;
}

void TKestranClient::Close() {
    if (fregistered) releasedll(fhandle);
    fregistered = false;
    if (ffd >= 0) closemessageport(ffd);
    ffd = -1;
}

int TKestranClient::Wait(TClientEvent& e, int timeoutMs, const volatile std::sig_atomic_t* stop) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (stop && *stop) return 0;
        uint32_t msg = 0, wp = 0, lp = 0;
        const int r = readmessage(ffd, &msg, &wp, &lp);
        if (r < 0) return -1;
        if (r == 1) {
            if (msg != fmessage) continue;
            e.code = static_cast<uint8_t>(lp & 0xFF);
            e.datum = static_cast<uint8_t>((lp >> 8) & 0xFF);
            e.command = static_cast<uint16_t>(lp >> 16);
            e.msgnr = static_cast<uint16_t>(wp);
            return 1;
        }
        const int64_t left = end - nowMs();
        if (left <= 0) return 0;
        pollfd p{ffd, POLLIN, 0};
        // Short slices, so that a signal is seen even where poll restarts.
        const int pr = ::poll(&p, 1, static_cast<int>(left < 200 ? left : 200));
        if (pr < 0 && errno != EINTR) return -1;
    }
}

uint16_t TKestranClient::Put(uint16_t code, tparam param, uint16_t nr, const void* block) {
    TCommandMsg c{};
    c.ApId = static_cast<int32_t>(fhandle);
    c.commandnr = nr;
    c.command.commandID = code;
    c.command.param = param;
    // Our 64-bit process passes the block's address explicitly for every block command.
    if (code >= 0xC000) return putcommandblock(&c, block);
    return putcommand(&c);
}
