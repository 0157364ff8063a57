// A test client of the end-to-end tests, linked against libKestlib64.so:
//   e2e_client flood CODE COUNT   puts COUNT commands as fast as the ring takes them, then
//                                 prints how often each event came back ("code:count ...")
//                                 and the datum of the last event 133
//   e2e_client die                registers and ends without releasing
//   e2e_client owner CODE B1      puts one command with number 4321 and prints the events
//                                 that come back with its owner ("owner 101 54"), waiting
//                                 until event 54 or 30 s
//   e2e_client survive            registers once and stays: prints "ready" at the first event,
//                                 "closed" when event 112 comes, "back" at the next server's
//                                 first event, then "answered <event>" for a commcheck
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "clientlib/kestlib.h"

namespace {

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits at most `ms` for one event of the clients' message; its code, or -1.
int nextEvent(int fd, long long ms, uint32_t* lparam = nullptr) {
    const uint32_t clientMsg = getmessagenumber();
    const long long end = nowMs() + ms;
    while (nowMs() < end) {
        uint32_t m, wp, lp;
        if (readmessage(fd, &m, &wp, &lp) == 1) {
            if (m != clientMsg) continue;
            if (lparam) *lparam = lp;
            return static_cast<int>(lp & 0xFF);
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(end - nowMs()));
    }
    return -1;
}

int say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    return 0;
}

int survive(int fd, uint32_t h) {
    if (nextEvent(fd, 60000) < 0) return 5;
    say("ready");
    int ev;
    while ((ev = nextEvent(fd, 60000)) != event_kestran_closed) {
        if (ev < 0) return 6;
    }
    say("closed");
    if (nextEvent(fd, 60000) < 0) return 7;
    say("back");
    TCommandMsg c{};
    c.ApId = static_cast<int32_t>(h);
    c.commandnr = 77;
    c.command.commandID = kxcom_commcheck;
    const long long end = nowMs() + 30000;
    uint16_t r;
    while ((r = putcommand(&c)) == err_dll_no_init && nowMs() < end) usleep(20000);
    if (r != 0) return 8;
    uint32_t lp = 0;
    while ((ev = nextEvent(fd, 30000, &lp)) >= 0) {
        if ((lp >> 16) != kxcom_commcheck) continue;
        if (ev == event_kestran_closed) return 9;
        if (ev >= 96 && ev != 102) break;
    }
    std::printf("answered %d\n", ev);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t h = 0;
    const int fd = openmessageport(&h);
    if (fd < 0) return 3;
    if (registerapplication(h) != 0) return 3;
    if (std::strcmp(argv[1], "die") == 0) _exit(0);
    if (std::strcmp(argv[1], "owner") == 0 && argc >= 4) {
        const uint32_t clientMsg = getmessagenumber();
        TCommandMsg c{};
        c.ApId = static_cast<int32_t>(h);
        c.commandnr = 4321;
        c.command.commandID = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
        c.command.param.B1 = static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0));
        const long long end = nowMs() + 30000;
        uint16_t r = 256;
        while (r != 0 && nowMs() < end) {
            r = putcommand(&c);
            if (r != 0) usleep(20000);  // the server is not ready yet
        }
        std::printf("owner");
        bool done = false;
        while (!done && nowMs() < end) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            uint32_t m, wp, lp;
            while (readmessage(fd, &m, &wp, &lp) == 1) {
                if (m != clientMsg || wp != c.commandnr || (lp >> 16) != c.command.commandID)
                    continue;
                std::printf(" %u", lp & 0xFF);
                if ((lp & 0xFF) == event_get_system_status) done = true;
            }
        }
        std::printf("\n");
        releasedll(h);
        closemessageport(fd);
        return done ? 0 : 5;
    }
    if (std::strcmp(argv[1], "survive") == 0) return survive(fd, h);
    if (std::strcmp(argv[1], "flood") != 0 || argc < 4) return 2;
    const auto code = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    const int count = std::atoi(argv[3]);
    const uint32_t clientMsg = getmessagenumber();
    std::map<int, int> seen;
    int lastFull = -1;
    auto drain = [&] {
        uint32_t m, wp, lp;
        while (readmessage(fd, &m, &wp, &lp) == 1) {
            if (m != clientMsg) continue;
            const int ev = static_cast<int>(lp & 0xFF);
            ++seen[ev];
            if (ev == 133) lastFull = static_cast<int>((lp >> 8) & 0xFF);
        }
    };
    const long long end = nowMs() + 60000;
    int sent = 0, refused = 0;
    while (sent < count && nowMs() < end) {
        TCommandMsg c{};
        c.ApId = static_cast<int32_t>(h);
        c.commandnr = static_cast<uint16_t>(sent + 1);
        c.command.commandID = code;
        const uint16_t r = putcommand(&c);
        if (r == 0) {
            ++sent;
        } else if (r == 260) {
            ++refused;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1);
        } else if (r == 256) {
            usleep(20000);  // the server is not ready yet
        } else {
            return 4;
        }
        drain();
    }
    // The answers to the last commands.
    const long long quiet = nowMs() + 3000;
    while (nowMs() < quiet) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        drain();
    }
    std::printf("sent %d ring-full %d last133 %d events", sent, refused, lastFull);
    for (auto [ev, n] : seen) std::printf(" %d:%d", ev, n);
    std::printf("\n");
    releasedll(h);
    closemessageport(fd);
    return 0;
}
