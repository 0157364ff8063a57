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
//   e2e_client dye                registers for the dye module; waits for the four tables,
//                                 copies SHG values (0xB001), reads data (0xB080), sets 500 nm
//                                 and prints what came back ("tables", "shg", "data", "wave"),
//                                 then every event code it saw ("events ...")
//   e2e_client events SECONDS     registers for the laser only and prints every event code it
//                                 saw within SECONDS or until SIGTERM ("events ...")
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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

void printEvents(const std::set<int>& seen) {
    std::printf("events");
    for (int ev : seen) std::printf(" %d", ev);
    std::printf("\n");
    std::fflush(stdout);
}

volatile std::sig_atomic_t stopped = 0;

// Every event code seen for `seconds` or until SIGTERM.
int events(int fd, int seconds) {
    std::signal(SIGTERM, [](int) { stopped = 1; });
    std::set<int> seen;
    const long long end = nowMs() + 1000LL * seconds;
    while (nowMs() < end && !stopped) {
        const int ev = nextEvent(fd, std::min(200LL, end - nowMs()));
        if (ev >= 0) seen.insert(ev);
    }
    printEvents(seen);
    return 0;
}

// The dye-module scenario of the end-to-end test (see the head comment).
class DyeClient {
public:
    DyeClient(int fd, uint32_t h) : fd_(fd), h_(h) {}

    int run() {
        // The tables load after start-up.
        const bool tables = waitStatus(
            [](const TDyxStatus& d) { return (d.ul_DyxWinStatus & 0xF00) == 0xF00; }, 90000);
        std::printf("tables %X\n", static_cast<unsigned>(dyx().ul_DyxWinStatus & 0xF00));
        std::fflush(stdout);
        if (!tables) return finish(10);
        // A part of the SHG table into the receive buffer.
        tparam p{};
        p.w1 = 400;
        p.w2 = 3;
        int ev = command(11, DyxCom_GetSHGArray, p);
        uint16_t w[5];
        std::memcpy(w, dyx().auc_ReceiveBuffer, sizeof w);
        std::printf("shg %d %u %u %u %u %u\n", ev, w[0], w[1], w[2], w[3], w[4]);
        // Bytes of the module's memory.
        p = tparam{};
        p.w1 = 0x20;
        p.w2 = 8;
        ev = command(12, DyxCom_GetData, p);
        TDyxDataArray a{};
        std::memcpy(&a, dyx().auc_ReceiveBuffer, sizeof a);
        std::printf("data %d %u %u\n", ev, a.StartAdr, a.Count);
        // A wavelength set point: the module's answer, then the new position in the status
        // (positions polled with the status from now on).
        p = tparam{};
        p.B1 = 1;
        command(14, DyxCom_SetGetPositions, p);
        p = tparam{};
        p.r1 = 500.0f;
        ev = command(13, DyxCom_SetWaveLength, p);
        auto expected = [](const TDyxStatus& d) {
            return static_cast<long>(
                std::lround((500.0f - d.f_KIVWaveOffset) * d.f_KIVWaveToPosFactor));
        };
        waitStatus(
            [&](const TDyxStatus& d) {
                return d.f_SetWaveLength == 500.0f && d.ul_KIV_PosSet == expected(d);
            },
            20000);
        std::printf("wave %d %.1f %ld %ld\n", ev, static_cast<double>(dyx().f_SetWaveLength),
                    static_cast<long>(dyx().ul_KIV_PosSet), expected(dyx()));
        return finish(0);
    }

private:
    const TDyxStatus& dyx() { return getstatuspointer()->DYX; }

    int finish(int rc) {
        printEvents(seen_);
        return rc;
    }

    // Handles one event; the code, or -1 after `ms` without one.
    int step(long long ms, uint32_t* lparam = nullptr, uint32_t* wparam = nullptr) {
        const uint32_t clientMsg = getmessagenumber();
        const long long end = nowMs() + ms;
        while (nowMs() < end) {
            uint32_t m, wp, lp;
            if (readmessage(fd_, &m, &wp, &lp) == 1) {
                if (m != clientMsg) continue;
                const int ev = static_cast<int>(lp & 0xFF);
                seen_.insert(ev);
                if (lparam) *lparam = lp;
                if (wparam) *wparam = wp;
                return ev;
            }
            pollfd pf{fd_, POLLIN, 0};
            poll(&pf, 1, static_cast<int>(end - nowMs()));
        }
        return -1;
    }

    template <class F>
    bool waitStatus(F ok, long long ms) {
        const long long end = nowMs() + ms;
        while (nowMs() < end) {
            if (ok(dyx())) return true;
            step(200);
        }
        return ok(dyx());
    }

    // Puts one command; its final event (not 102), or -1 after 30 s.
    int command(uint16_t nr, uint16_t code, tparam p) {
        TCommandMsg c{};
        c.ApId = static_cast<int32_t>(h_);
        c.commandnr = nr;
        c.command.commandID = code;
        c.command.param = p;
        const long long end = nowMs() + 30000;
        uint16_t r = 256;
        while (r != 0 && nowMs() < end) {
            r = putcommand(&c);
            if (r != 0) usleep(20000);
        }
        while (nowMs() < end) {
            uint32_t lp = 0, wp = 0;
            const int ev = step(end - nowMs(), &lp, &wp);
            if (ev < 0) break;
            if (wp != nr || (lp >> 16) != code || ev == event_command_queued) continue;
            return ev;
        }
        return -1;
    }

    int fd_;
    uint32_t h_;
    std::set<int> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    uint32_t h = 0;
    const int fd = openmessageport(&h);
    if (fd < 0) return 3;
    if (std::strcmp(argv[1], "dye") == 0) {
        if (RegisterDyxApplication(h) != 0) return 3;
        const int rc = DyeClient(fd, h).run();
        releasedll(h);
        closemessageport(fd);
        return rc;
    }
    if (registerapplication(h) != 0) return 3;
    if (std::strcmp(argv[1], "events") == 0 && argc >= 3) {
        const int rc = events(fd, std::atoi(argv[2]));
        releasedll(h);
        closemessageport(fd);
        return rc;
    }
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
