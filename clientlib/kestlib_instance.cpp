// One process's instance of the client library (see kestlib_instance.h).
#include "clientlib/kestlib_instance.h"

#include "platform/paths.h"
#include "platform/server_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace kx::clientlib {

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr const char* kWrongVersion = "Wrong Dll64: KESTLIB32.DLL Version 3.4";
#else
constexpr const char* kWrongVersion = "Wrong Dll32 KESTLIB32.DLL Version 3.4";
#endif

uint32_t low32(uintptr_t h) {
    return static_cast<uint32_t>(h & 0xFFFFFFFFu);
}

template <class T>
uint32_t low32(T* p) {
    return low32(reinterpret_cast<uintptr_t>(p));
}

// A fresh block is all zero (a new object); it gets the version text and an empty ring.
void initialiseBlock(std::byte* data, std::size_t) {
    auto* d = reinterpret_cast<tdaten*>(data);
    std::memcpy(d->info.dllver, kVersionText, sizeof kVersionText);
    d->queue.queuein = 0;
    d->queue.queueout = 0;
}

}  // namespace

// Messages the system shows in a box elsewhere go to the log (stderr) with their title.
void KestlibInstance::report(const std::string& text) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::lock_guard<std::mutex> g(logLock_);
    log_.Offer("Error: " + text, static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

KestlibInstance::KestlibInstance() {
    runtimeDir_ = platform::runtimeDir();
    poster_.setDir(runtimeDir_);
    const auto st = shm_.attach(kBlockSize, kMutexWait, &initialiseBlock);
    if (st != platform::SharedBlock::Status::ok) {
        // With the reason in words where there is one: what is in the way and what to remove.
        report(std::string(st == platform::SharedBlock::Status::mapFailed
                               ? "Tfilemapping map view error"
                               : "TSharedmemory createfilemapping error") +
               "\n  (" +
               (shm_.problem().empty() ? platform::SharedBlock::statusText(st) : shm_.problem()) +
               ")");
        return;
    }
    usable_ = true;
    bool wrongVersion = false;
    {
        const MutexGuard lock(*this);
        wrongVersion = !shm_.created() && std::memcmp(block()->info.dllver, kVersionText,
                                                      sizeof kVersionText - 1) != 0;
        if (!wrongVersion && lock.held()) {
            // Counted only when the mutex was obtained: an unlocked increment could be lost.
            if (block()->info.anzdock < 0xFFFF) ++block()->info.anzdock;
            counted_ = true;
        }
    }
    if (wrongVersion) {
        report(kWrongVersion);
        usable_ = false;
        shm_.detach();
    }
}

KestlibInstance::~KestlibInstance() {
    {
        std::lock_guard<std::mutex> g(portsLock_);
        ports_.clear();
    }
    if (!mapped()) return;
    if (counted_) {
        const MutexGuard lock(*this);
        if (lock.held() && block()->info.anzdock > 0) --block()->info.anzdock;
    }
    shm_.detach();
}

bool KestlibInstance::waitMutex() {
    switch (shm_.mutex().lock(kMutexWait)) {
        case platform::RobustMutex::Wait::obtained:
        case platform::RobustMutex::Wait::ownerDied:
            // A holder that died left the lock; what it may have half-written is checked
            // by every operation before use (indexes, counts, handles).
            timeoutReported_.store(false);
            return true;
        case platform::RobustMutex::Wait::timeout:
            if (!timeoutReported_.exchange(true)) report("Mutex timeout");
            return false;
        case platform::RobustMutex::Wait::failed:
            break;
    }
    return false;
}

bool KestlibInstance::startServer() {
    if (platform::startServerProgram() == platform::StartResult::started) return true;
    report(std::string("Error on starting ") + platform::kServerProgram);
    return false;
}

void KestlibInstance::postServer() {
    const uint32_t h = block()->kxhand;
    if (h != 0) poster_.post(h, {kServerMessage, kxcom_take_commands, 0});
}

KestlibInstance::Recipients KestlibInstance::recipients(Targets which, const Tkxmsg& m) const {
    Recipients r;
    r.msg = {kClientMessage, m.own.msgnr, clientLParam(m)};
    forEachTarget(*block(), which, m.own.handle, [&r](uint32_t h) { r.handles[r.count++] = h; });
    return r;
}

void KestlibInstance::deliver(const Recipients& r) {
    // A client whose port is gone has ended without releasing its registration: its slot is
    // freed here, so that dead clients neither fill the table nor keep the server alive. A
    // port that is only full belongs to a live client and keeps its slot.
    uint32_t gone[maxappl] = {};
    int nGone = 0;
    {
        platform::SigpipeBlock quiet;  // one signal mask for the whole fan-out
        for (int i = 0; i < r.count; ++i) {
            if (poster_.deliver(r.handles[i], r.msg) == platform::PostResult::gone)
                gone[nGone++] = r.handles[i];
        }
    }
    if (nGone == 0) return;
    const MutexGuard lock(*this);
    if (!lock.held()) return;  // freed at the next registration instead
    releaseStale(*block(), [&](uint32_t h) {
        for (int i = 0; i < nGone; ++i) {
            if (gone[i] == h) return true;
        }
        return false;
    });
}

void KestlibInstance::releaseStaleRegistrations() {
    releaseStale(*block(), [&](uint32_t h) { return platform::portGone(runtimeDir_, h); });
}

uint16_t KestlibInstance::registerApplication(uintptr_t hwnd, bool dyx) {
    if (!mapped()) return err_dll_no_init;
    const uint32_t h = low32(hwnd);
    uint16_t result = err_appl_register_wrongId;
    if (h != 0) {
        const MutexGuard lock(*this);
        if (!lock.held()) {
            result = err_appl_Mutextimeout;
        } else {
            releaseStaleRegistrations();
            result = registerHandle(*block(), h, dyx);
        }
    }
    return startServer() ? result : static_cast<uint16_t>(err_dll_no_init);
}

uint16_t KestlibInstance::releaseApplication(uintptr_t hwnd) {
    if (!mapped()) return err_dll_no_init;
    const uint32_t h = low32(hwnd);
    if (h == 0) return err_appl_register_wrongId;
    const MutexGuard lock(*this);
    if (!lock.held()) return err_appl_Mutextimeout;
    return releaseHandle(*block(), h);
}

int32_t KestlibInstance::registerServer(uintptr_t hwnd) {
    if (!mapped()) return 0;
    // The server's handle is written also when the mutex could not be obtained.
    const MutexGuard lock(*this);
    block()->kxhand = low32(hwnd);
    return 0;
}

uint16_t KestlibInstance::putCommand(const TCommandMsg* c, const void* block) {
    if (!c) return err_dll_no_init;
    if (c->command.commandID == kxcom_kestran_load) {
        startServer();
        return 0;
    }
    if (!mapped()) return err_dll_no_init;
    {
        const MutexGuard lock(*this);
        if (!lock.held()) return err_appl_Mutextimeout;
        tdaten& d = *this->block();
        if (d.status.initstat == 0 || d.kxhand == 0) return err_dll_no_init;
        // The wake-up goes first (the server drains only after this mutex is released): a
        // server whose port has no reader any more has died, and the command is not taken.
        if (poster_.deliver(d.kxhand, {kServerMessage, kxcom_take_commands, 0}) !=
            platform::PostResult::gone)
            return ringAppend(d, *c, block);
        markServerClosed(d);
    }
    // Started again outside the mutex, as a registration would.
    startServer();
    return err_dll_no_init;
}

int32_t KestlibInstance::command(const Tkxmsg* m, void* buf) {
    if (!mapped()) return err_dll_no_init;
    if (!m) return -1;
    const bool needsBuf = m->com == dllcom_setstat || m->com == dllcom_getinfo ||
                          m->com == dllcom_sendmsgid || m->com == dllcom_sendclosed ||
                          m->com == dllcom_getqueue || m->com == dllcom_setDyxStat ||
                          m->com == dllcom_getappl;
    if (needsBuf && !buf) return -1;
    // The clients are told after the mutex is released: a client woken by its message takes
    // the mutex to read the status, and would otherwise wait for the rest of the fan-out.
    Recipients told;
    int32_t result = 0;
    {
        const MutexGuard lock(*this);
        if (!lock.held()) return err_appl_Mutextimeout;
        tdaten& d = *block();
        ringRepair(d.queue);
        switch (m->com) {
            case dllcom_setstat:
                publishStatus(d, buf);
                told = recipients(Targets::all, *m);
                break;
            case dllcom_getinfo:
                std::memcpy(buf, &d.info, sizeof d.info);
                break;
            case dllcom_sendmsgall:
                told = recipients(Targets::all, *m);
                break;
            case dllcom_sendmsgid:
                publishStatus(d, buf);
                told = recipients(Targets::one, *m);
                break;
            case dllcom_sendclosed:
                publishStatus(d, buf);
                markServerClosed(d);
                told = recipients(Targets::all, *m);
                break;
            case dllcom_getqueue: {
                tdllqueuerec taken;
                ringDrain(d, taken);
                std::memcpy(buf, &taken, sizeof taken);
                break;
            }
            case dllcom_setDyxStat:
                publishStatus(d, buf);
                told = recipients(Targets::dyx, *m);
                break;
            case dllcom_sendmsgDyxAll:
                told = recipients(Targets::dyx, *m);
                break;
            case dllcom_getappl:
                std::memcpy(buf, d.appl, sizeof d.appl);
                break;
            default:
                result = -1;
                break;
        }
        if (ringPending(d.queue) > 0 && d.status.initstat != 0 && d.kxhand != 0) postServer();
    }
    if (told.count > 0) deliver(told);
    return result;
}

tstatusrec* KestlibInstance::statusCopy() {
    if (!mapped()) return nullptr;
    tdaten* d = block();
    {
        const MutexGuard lock(*this);
        if (!lock.held()) return &copy_;
        std::memcpy(&copy_, &d->status, sizeof copy_);
    }

    tPointerArray p{};
    p.paf_LaserStatus2 = reinterpret_cast<TLaserStatus2*>(d->LaserStatus2);
    p.paf_InfoArray = reinterpret_cast<tPemDataRec*>(d->status.InfoArray);
    p.paf_EnergyArray = d->EnergyArray;
    p.paf_TimeLine = d->TimeLine;
    p.paf_EEBufferold = d->EEBuffer;
    p.paf_EnHistArray = d->EnHistArray;
    p.paf_LogData = &d->LogData;
    p.paf_EEBuffer = d->EEBuffer;
    copy_.kestran.paf_EnergyArray = low32(p.paf_EnergyArray);
    copy_.kestran.paf_TimeLine = low32(p.paf_TimeLine);
    copy_.kestran.paf_EnHistArray = low32(p.paf_EnHistArray);
    copy_.kestran.paf_EEBuffer = low32(p.paf_EEBuffer);
    std::memcpy(copy_.PointerArray, &p, sizeof p);
    return &copy_;
}

int KestlibInstance::openPort(uint32_t* handle) {
    if (!handle) return -1;
    ClientPort p;
    if (!p.port.open(runtimeDir_)) return -1;
    p.poll.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!p.poll.valid()) return -1;
    struct epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.u32 = 0;
    if (::epoll_ctl(p.poll.get(), EPOLL_CTL_ADD, p.port.fd(), &ev) != 0) return -1;
    *handle = p.port.id();
    const int fd = p.poll.get();
    try {
        std::lock_guard<std::mutex> g(portsLock_);
        ports_.push_back(std::move(p));
        if (mapped() && !watchServer(ports_.back())) serverDied(ports_.back());
    } catch (...) {
        return -1;  // the port closes with `p`
    }
    return fd;
}

void KestlibInstance::unwatch(ClientPort& p) {
    if (p.watch.valid()) ::epoll_ctl(p.poll.get(), EPOLL_CTL_DEL, p.watch.get(), nullptr);
    p.watch.reset();
}

bool KestlibInstance::watchServer(ClientPort& p) {
    // A plain read: kxhand is an aligned word that only changes when a server registers or
    // ends; a stale value is corrected at the next call.
    const uint32_t h = __atomic_load_n(&block()->kxhand, __ATOMIC_RELAXED);
    if (h == 0 || h == p.watched) return true;
    unwatch(p);
    p.watched = h;
    platform::UniqueFd end(::open(platform::portPath(runtimeDir_, h).c_str(),
                                  O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!end.valid()) return !(errno == ENXIO || errno == ENOENT);
    struct stat st {};
    if (::fstat(end.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return true;
    // No events asked: an error (no reader left) is always reported.
    struct epoll_event ev {};
    ev.events = 0;
    ev.data.u32 = 1;
    if (::epoll_ctl(p.poll.get(), EPOLL_CTL_ADD, end.get(), &ev) != 0) return true;
    p.watch = std::move(end);
    return true;
}

void KestlibInstance::serverGone(uint32_t h) {
    bool restart = false;
    {
        const MutexGuard lock(*this);
        if (!lock.held()) return;
        tdaten& d = *block();
        if (d.kxhand == h) {
            markServerClosed(d);
            restart = true;
        }
    }
    if (restart) startServer();
}

void KestlibInstance::serverDied(ClientPort& p) {
    const uint32_t h = p.watched;
    unwatch(p);
    serverGone(h);
    // Through the port itself: the message wakes a waiting client and keeps its place
    // behind what the server posted before it ended.
    poster_.deliver(p.port.id(), {kClientMessage, 0, event_kestran_closed});
}

int KestlibInstance::readPort(int fd, platform::PortMessage& m) {
    std::lock_guard<std::mutex> g(portsLock_);
    ClientPort* p = nullptr;
    for (auto& e : ports_) {
        if (e.poll.get() == fd) p = &e;
    }
    if (!p) return platform::MessagePort::readPort(fd, m);
    const int r = p->port.read(m);
    if (r < 0 || !mapped()) return r;
    if (r == 1) {
        if (m.msg == kClientMessage && (m.lparam & 0xFFu) == event_kestran_closed) {
            unwatch(*p);  // the server's farewell (or ours): nothing more to watch for
        } else if (!p->watch.valid() && !watchServer(*p)) {
            serverDied(*p);
        }
        return 1;
    }
    // Nothing waiting: the poll descriptor may have woken for the watched server.
    bool gone = false;
    if (p->watch.valid()) {
        struct pollfd q {
            p->watch.get(), 0, 0
        };
        gone = ::poll(&q, 1, 0) == 1 && (q.revents & POLLERR) != 0;
    } else {
        gone = !watchServer(*p);
    }
    if (!gone) return 0;
    serverDied(*p);
    return p->port.read(m);
}

void KestlibInstance::closePort(int fd) {
    std::lock_guard<std::mutex> g(portsLock_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->poll.get() == fd) {
            ports_.erase(it);
            return;
        }
    }
}

}  // namespace kx::clientlib
