// One device's client of the laser server on a thread of its own.
#include "tools/kestran-tango/laserlink.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kx::tango {

namespace {

// The library keeps one status copy per process (getstatuspointer): every call into it from
// the links of this process goes one at a time.
std::mutex& libraryLock() {
    static std::mutex m;
    return m;
}

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Events after which the server has published its status (the table's delivery).
bool publishes(uint8_t event) {
    const kx_event_row* e = kx_find_event(event);
    if (e == nullptr) return true;  // unknown: read the copy rather than miss a change
    switch (e->delivery) {
        case kxdel_status:
        case kxdel_requester:
        case kxdel_dye_status:
        case kxdel_final:
            return true;
        default:
            return false;
    }
}

// How long a missing server is waited for before this client starts one.
constexpr int64_t kRestartMs = 2000;

}  // namespace

TLaserLink::TLaserLink(std::function<void()> changed) : fchanged(std::move(changed)) {}

TLaserLink::~TLaserLink() {
    Stop();
}

uint16_t TLaserLink::Start(bool dye) {
    Stop();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return err_dll_no_init;
    fwakeRead.reset(fds[0]);
    fwakeWrite.reset(fds[1]);
    fdye = dye;
    fdyeOnline = false;
    uint16_t r = 0;
    {
        std::lock_guard lock(libraryLock());
        r = fclient.Open(dye);
        if (r != 0 && r != err_dll_no_init) fclient.Close();
    }
    if (r != 0 && r != err_dll_no_init) return r;
    fstop = false;
    refresh();
    fthread = std::thread([this] { run(); });
    return r;
}

void TLaserLink::Stop() {
    if (fthread.joinable()) {
        fstop = true;
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(fwakeWrite.get(), &b, 1);
        fthread.join();
    }
    // Whoever still waits gets an answer now rather than at its time-out.
    ftracker.ServerGone(event_kestran_closed);
    std::lock_guard lock(libraryLock());
    fclient.Close();
}

TLaserSnapshot TLaserLink::Snapshot() const {
    std::lock_guard lock(fsnapLock);
    return fsnap;
}

TCommandResult TLaserLink::Execute(const kx_command_row& row, const tparam& param,
                                   std::chrono::milliseconds timeout) {
    if (!fthread.joinable()) return TCommandResult{TResultKind::NotSent, 0, err_dll_no_init, {}};
    const uint16_t nr = ftracker.Begin(row);
    if (nr == 0) return TCommandResult{TResultKind::NotSent, 0, err_command_queue_full, {}};
    uint16_t r = 0;
    {
        std::lock_guard lock(libraryLock());
        r = fclient.Put(row.code, param, nr, nullptr);
    }
    if (r != 0) {
        ftracker.Cancel(nr);
        return TCommandResult{TResultKind::NotSent, 0, r, {}};
    }
    return ftracker.Wait(nr, timeout);
}

bool TLaserLink::readEvents(bool& publish) {
    for (;;) {
        TClientEvent e{};
        int r = 0;
        {
            std::lock_guard lock(libraryLock());
            r = fclient.Wait(e, 0, nullptr);
        }
        if (r < 0) return false;
        if (r == 0) return true;
        ftracker.OnEvent(e.code, e.datum, e.msgnr, e.command);
        if (e.code == event_kestran_closed) ftracker.ServerGone(e.code);
        if (e.code == event_Dyx_RX_offline) fdyeOnline = false;
        if (e.code == event_Dyx_RX_online || e.code == event_Dyx_GetStatus) fdyeOnline = true;
        if (publishes(e.code) || e.code == event_Dyx_RX_offline || e.code == event_Dyx_RX_online)
            publish = true;
    }
}

void TLaserLink::refresh() {
    TLaserSnapshot s;
    {
        std::lock_guard lock(libraryLock());
        s = SnapshotFromStatus(fclient.Status(), fdye, fdyeOnline);
    }
    {
        std::lock_guard lock(fsnapLock);
        if (s == fsnap) return;
        fsnap = s;
    }
    ++fchanges;
    if (fchanged) fchanged();
}

void TLaserLink::run() {
    bool portFailed = false;
    int64_t lastStart = nowMs();
    while (!fstop) {
        const bool server = Snapshot().server;
        pollfd p[2] = {{fwakeRead.get(), POLLIN, 0}, {portFailed ? -1 : fclient.Fd(), POLLIN, 0}};
        // While no server runs, look again for it every half second.
        const int pr = ::poll(p, 2, server && !portFailed ? -1 : 500);
        if (pr < 0 && errno != EINTR) break;
        if (p[0].revents & POLLIN) {
            char b[16];
            while (::read(fwakeRead.get(), b, sizeof b) > 0) {
            }
        }
        if (fstop) break;
        bool publish = false;
        if (!portFailed && !readEvents(publish)) {
            // Nothing more will come through it; told as no connection.
            std::fprintf(stderr, "kestran-tango: the client library's message port failed\n");
            portFailed = true;
            ftracker.ServerGone(event_kestran_closed);
            {
                std::lock_guard lock(fsnapLock);
                fsnap.server = false;
            }
            ++fchanges;
            if (fchanged) fchanged();
        }
        if (publish) refresh();
        // A server that ended normally is not started again by the library, nor one that was
        // just ending when this client registered: this client starts it.
        const int64_t now = nowMs();
        if (!portFailed && !Snapshot().server && now - lastStart >= kRestartMs) {
            lastStart = now;
            std::fprintf(stderr, "kestran-tango: no laser server for %lld ms: starting one\n",
                         static_cast<long long>(kRestartMs));
            std::lock_guard lock(libraryLock());
            fclient.Put(kxcom_kestran_load, tparam{}, 0, nullptr);
        } else if (Snapshot().server) {
            lastStart = now;
        }
    }
}

}  // namespace kx::tango
