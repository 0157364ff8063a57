// A stand-in for the client library in the panel's tests: a status record (with the laser line
// online) and a second status the test fills, the commands the panel puts, the registration
// results the test chooses, a real pipe as the message port (nothing is ever written to it;
// tests hand notifications to the window directly) and a queue of messages that readmessage
// hands out (for the once-per-frame reading).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "panel/kestlibapi.h"

struct FakeKestlib {
    static constexpr std::uint32_t kHandle = 0x00123456;
    static constexpr std::uint32_t kMessageNr = 0xC123;

    tstatusrec rec{};
    TLaserStatus2 s2{};
    std::vector<TCommandMsg> sent;
    std::vector<std::uintptr_t> registered, released;
    std::uint16_t registerResult = 0;
    std::uint16_t putResult = 0;
    bool nullStatus = false;
    int pipeWrite = -1;
    // Messages readmessage hands out, oldest first: msg, wParam, lParam.
    std::deque<std::array<std::uint32_t, 3>> queued;
    int reads = 0;  // readmessage calls

    static FakeKestlib*& current() {
        static FakeKestlib* f = nullptr;
        return f;
    }

    FakeKestlib() {
        current() = this;
        rec.kestran.FLAG1 = mask_online;
        publish();
    }
    ~FakeKestlib() {
        if (pipeWrite >= 0) ::close(pipeWrite);
        current() = nullptr;
    }
    FakeKestlib(const FakeKestlib&) = delete;
    FakeKestlib& operator=(const FakeKestlib&) = delete;

    // Puts the address of the second status into the record's pointer array.
    void publish() {
        tPointerArray pa{};
        pa.paf_LaserStatus2 = &s2;
        std::memcpy(rec.PointerArray, &pa, sizeof pa);
    }

    // Queues the notification of event `ev` for readmessage.
    void queue(std::uint8_t ev, std::uint8_t datum = 0) {
        queued.push_back({kMessageNr, 0, lparam(ev, datum)});
    }

    // The notification message for event `ev` with `datum`, as the library posts it.
    static std::uint32_t lparam(std::uint8_t ev, std::uint8_t datum = 0, std::uint16_t code = 0) {
        return ev | (static_cast<std::uint32_t>(datum) << 8) |
               (static_cast<std::uint32_t>(code) << 16);
    }

    TKestlibApi api() {
        TKestlibApi a;
        a.registerapplication = [](std::uintptr_t h) -> std::uint16_t {
            current()->registered.push_back(h);
            return current()->registerResult;
        };
        a.getmessagenumber = []() -> std::uint32_t { return kMessageNr; };
        a.getstatuspointer = []() -> tstatusrec* {
            return current()->nullStatus ? nullptr : &current()->rec;
        };
        a.putcommand = [](const TCommandMsg* c) -> std::uint16_t {
            current()->sent.push_back(*c);
            return current()->putResult;
        };
        a.releasedll = [](std::uintptr_t h) -> std::uint16_t {
            current()->released.push_back(h);
            return 0;
        };
        a.openmessageport = [](std::uint32_t* h) -> int {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
            current()->pipeWrite = fds[1];
            *h = kHandle;
            return fds[0];
        };
        a.readmessage = [](int, std::uint32_t* m, std::uint32_t* w, std::uint32_t* l) {
            FakeKestlib& f = *current();
            ++f.reads;
            if (f.queued.empty()) return 0;
            *m = f.queued.front()[0];
            *w = f.queued.front()[1];
            *l = f.queued.front()[2];
            f.queued.pop_front();
            return 1;
        };
        a.closemessageport = [](int fd) { ::close(fd); };
        return a;
    }
};
