// One process's instance of the client library (see kestlib_instance.h).
#include "clientlib/kestlib_instance.h"

#include "platform/paths.h"
#include "platform/server_start.h"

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
void KestlibInstance::report(const char* text) {
    std::fprintf(stderr, "Error: %s\n", text);
}

KestlibInstance::KestlibInstance() {
    runtimeDir_ = platform::runtimeDir();
    poster_.setDir(runtimeDir_);
    const auto st = shm_.attach(kBlockSize, kMutexWait, &initialiseBlock);
    if (st != platform::SharedBlock::Status::ok) {
        report(st == platform::SharedBlock::Status::mapFailed
                   ? "Tfilemapping map view error"
                   : "TSharedmemory createfilemapping error");
        std::fprintf(stderr, "  (%s)\n", platform::SharedBlock::statusText(st));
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
    std::fprintf(stderr, "Error: Error on starting %s\n", platform::kServerProgram);
    return false;
}

void KestlibInstance::postServer() {
    const uint32_t h = block()->kxhand;
    if (h != 0) poster_.post(h, {kServerMessage, kxcom_take_commands, 0});
}

void KestlibInstance::notify(Targets which, const Tkxmsg& m) {
    const platform::PortMessage msg{kClientMessage, m.own.msgnr, clientLParam(m)};
    // A client whose port is gone has ended without releasing its registration: its slot is
    // freed here, so that dead clients neither fill the table nor keep the server alive. A
    // port that is only full belongs to a live client and keeps its slot.
    uint32_t gone[maxappl] = {};
    int nGone = 0;
    {
        platform::SigpipeBlock quiet;  // one signal mask for the whole fan-out
        forEachTarget(*block(), which, m.own.handle, [&](uint32_t h) {
            if (poster_.deliver(h, msg) == platform::PostResult::gone && nGone < maxappl) {
                gone[nGone++] = h;
            }
        });
    }
    if (nGone == 0) return;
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
    const MutexGuard lock(*this);
    if (!lock.held()) return err_appl_Mutextimeout;
    tdaten& d = *this->block();
    if (d.status.initstat == 0 || d.kxhand == 0) return err_dll_no_init;
    const uint16_t result = ringAppend(d, *c, block);
    if (result == 0) postServer();
    return result;
}

int32_t KestlibInstance::command(const Tkxmsg* m, void* buf) {
    if (!mapped()) return err_dll_no_init;
    if (!m) return -1;
    const bool needsBuf = m->com == dllcom_setstat || m->com == dllcom_getinfo ||
                          m->com == dllcom_sendmsgid || m->com == dllcom_sendclosed ||
                          m->com == dllcom_getqueue || m->com == dllcom_setDyxStat;
    if (needsBuf && !buf) return -1;
    const MutexGuard lock(*this);
    if (!lock.held()) return err_appl_Mutextimeout;
    tdaten& d = *block();
    ringRepair(d.queue);
    int32_t result = 0;
    switch (m->com) {
        case dllcom_setstat:
            publishStatus(d, buf);
            notify(Targets::all, *m);
            break;
        case dllcom_getinfo:
            std::memcpy(buf, &d.info, sizeof d.info);
            break;
        case dllcom_sendmsgall:
            notify(Targets::all, *m);
            break;
        case dllcom_sendmsgid:
            publishStatus(d, buf);
            notify(Targets::one, *m);
            break;
        case dllcom_sendclosed:
            publishStatus(d, buf);
            markServerClosed(d);
            notify(Targets::all, *m);
            break;
        case dllcom_getqueue: {
            tdllqueuerec taken;
            ringDrain(d, taken);
            std::memcpy(buf, &taken, sizeof taken);
            break;
        }
        case dllcom_setDyxStat:
            publishStatus(d, buf);
            notify(Targets::dyx, *m);
            break;
        case dllcom_sendmsgDyxAll:
            notify(Targets::dyx, *m);
            break;
        default:
            result = -1;
            break;
    }
    if (ringPending(d.queue) > 0 && d.status.initstat != 0 && d.kxhand != 0) postServer();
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
    platform::MessagePort port;
    if (!port.open(runtimeDir_)) return -1;
    *handle = port.id();
    const int fd = port.fd();
    try {
        std::lock_guard<std::mutex> g(portsLock_);
        ports_.push_back(std::move(port));
    } catch (...) {
        return -1;  // the port closes with `port`
    }
    return fd;
}

void KestlibInstance::closePort(int fd) {
    std::lock_guard<std::mutex> g(portsLock_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->fd() == fd) {
            ports_.erase(it);
            return;
        }
    }
}

}  // namespace kx::clientlib
