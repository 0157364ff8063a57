// TComm32E on POSIX termios: the device, its reader thread and the main-thread event handling.
#include "server/transport/comm32e.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/portname.h"
#include "server/transport/serialspeed.h"

namespace {

// Internal bits of the reader's mask: the device hung up; bytes without the event character
// waited out the silence time-out.
constexpr uint32_t kHangup = 0x80000000u;
constexpr uint32_t kSilence = 0x40000000u;
// Received-byte events, which may wait for the main thread's planned run.
constexpr uint32_t kHoldable = EV_RXFLAG | EV_RXCHAR | kSilence;

speed_t StandardSpeed(uint32_t baud) {
    switch (baud) {
        case 110:
            return B110;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return 0;
    }
}

// A modem-line ioctl; a device that has no modem lines (a pseudo-terminal: ENOTTY, EINVAL)
// simply reports failure.
bool ModemBits(int fd, unsigned long req, int bits) {
    if (fd < 0) return false;
    return ioctl(fd, req, &bits) == 0;
}

int ModemStatus(int fd) {
    int bits = 0;
    if (fd < 0 || ioctl(fd, TIOCMGET, &bits) != 0) return 0;
    return bits;
}

// Sets the input discipline on top of the raw line settings: canonical input with the event
// character as end of line and every other special character disabled (the reader then wakes
// once per line), or plain byte-wise input. Neither changes a byte value.
void InputDiscipline(termios& t, bool canonical, uint8_t eventchar) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ISIG | IEXTEN | XCASE |
                                        EXTPROC | ICANON);
    for (cc_t& c : t.c_cc) c = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (canonical) {
        t.c_lflag |= ICANON;
        t.c_cc[VEOL] = eventchar;
    }
}

using TClock = std::chrono::steady_clock;

}  // namespace

// The reader thread and the receive queue it fills (the part of a serial driver that Linux
// leaves to user space: the event character, the silence time-out and the event mask).
//
// While the event character can serve as end of line, the device runs in canonical input:
// the kernel holds the bytes of a reply and wakes the reader once when its end arrives. A
// partial line is invisible in that mode, so the reader drops to byte-wise input when it has
// read bytes without the event character, or when the main thread asks (a reply is overdue);
// byte-wise it times the silence itself and returns to canonical input once nothing waits.
struct TComm32E::TReader {
    int fd = -1;  // the port's descriptor (owned by TComm32E)
    kx::platform::UniqueFd wakefd;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> probe{false};  // look for a partial line now
    std::atomic<uint16_t> errors{0};
    std::atomic<uint8_t> eventchar{0};
    std::atomic<uint16_t> silencems{200};
    std::atomic<bool> flagwanted{true};   // the event character ends a reply
    std::atomic<bool> everychunk{false};  // report every chunk (EV_RXCHAR)
    std::atomic<bool> linemode{false};    // canonical input allowed
    std::atomic<bool> canonical{false};   // canonical input is set (written under termlock)
    std::mutex* termlock = nullptr;

    std::mutex lock;  // guards the ring
    std::vector<uint8_t> ring;
    std::size_t head = 0;  // oldest byte
    std::size_t count = 0;

    TLoopSignal* signal = nullptr;
    std::atomic<uint32_t>* raised = nullptr;  // signals raised (TComm32E::NoticeSignals)

    // The mailbox: line events not yet handed to the main thread, when the first of them
    // arrived, and the main thread's next planned run. Received bytes wait for that run when
    // it comes at most `hold` after they arrived; anything else wakes the main thread.
    std::mutex boxlock;
    uint32_t pending = 0;
    TClock::time_point arrival{};
    bool planned = false;
    TClock::time_point plandue{};
    std::chrono::milliseconds hold{kNoticeHoldMs};

    // Under boxlock.
    bool HoldFor(TClock::time_point arrived) const { return planned && plandue - arrived <= hold; }
    // Puts events into the mailbox; raises the signal unless they may wait for the planned run.
    void Post(uint32_t mask) {
        bool raise = false;
        {
            std::lock_guard<std::mutex> g(boxlock);
            if (pending == 0) arrival = TClock::now();
            pending |= mask;
            raise = (mask & ~kHoldable) != 0 || !HoldFor(arrival);
        }
        if (raise) {
            raised->fetch_add(1);
            signal->Raise();
        }
    }

    // Takes up to n bytes; wasfull tells whether the reader may be waiting for room.
    std::size_t Take(uint8_t* dst, std::size_t n, bool& wasfull) {
        std::lock_guard<std::mutex> g(lock);
        wasfull = count == ring.size();
        n = std::min(n, count);
        for (std::size_t i = 0; i < n; ++i) dst[i] = ring[(head + i) % ring.size()];
        head = (head + n) % ring.size();
        count -= n;
        return n;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return count;
    }
    std::size_t Space() {
        std::lock_guard<std::mutex> g(lock);
        return ring.size() - count;
    }
    bool Clear() {
        std::lock_guard<std::mutex> g(lock);
        const bool wasfull = count == ring.size();
        head = count = 0;
        return wasfull;
    }
    void Put(const uint8_t* src, std::size_t n) {
        std::lock_guard<std::mutex> g(lock);
        for (std::size_t i = 0; i < n; ++i) ring[(head + count + i) % ring.size()] = src[i];
        count += n;
    }
    void Wake() {
        uint64_t one = 1;
        ssize_t r = write(wakefd.get(), &one, sizeof one);
        (void)r;
    }
    // Switches the input discipline; false when the device refused.
    bool SetCanonical(bool on) {
        std::lock_guard<std::mutex> g(*termlock);
        termios t{};
        if (tcgetattr(fd, &t) != 0) return false;
        InputDiscipline(t, on, eventchar.load());
        if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
        canonical.store(on);
        return true;
    }
    void Run();
};

void TComm32E::TReader::Run() {
    uint8_t buf[512];
    bool gone = false;
    bool counters = true;
    bool fragment = false;  // bytes without the event character wait for the silence
    TClock::time_point lastbyte = TClock::now();
    serial_icounter_struct lastic{};
    if (ioctl(fd, TIOCGICOUNT, &lastic) != 0) counters = false;
    while (!stop.load()) {
        pollfd p[2] = {{wakefd.get(), POLLIN, 0}, {fd, 0, 0}};
        const std::size_t space = Space();
        p[1].events = space ? POLLIN : 0;  // a full queue waits for the main thread's read
        int timeout = -1;
        if (fragment && !gone) {
            const auto silent =
                std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - lastbyte)
                    .count();
            timeout = static_cast<int>(std::max<long long>(0, silencems.load() + 1 - silent));
        }
        int r = poll(p, gone ? 1 : 2, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents & POLLIN) {
            uint64_t v;
            ssize_t n = read(wakefd.get(), &v, sizeof v);
            (void)n;
        }
        if (gone || stop.load()) continue;
        if (probe.exchange(false) && canonical.load() && !fragment) {
            // A reply is overdue: byte-wise input shows what has come of it so far.
            SetCanonical(false);
            continue;
        }
        uint32_t mask = 0;
        bool hup = (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((p[1].revents & POLLIN) || hup) {
            // Canonical input hands over one line per read: read until none is left.
            for (;;) {
                const std::size_t want = std::min(Space(), sizeof buf);
                if (want == 0) break;  // queue full: the bytes wait in the device
                const ssize_t n = read(fd, buf, want);
                const int err = errno;
                if (n > 0) {
                    Put(buf, static_cast<std::size_t>(n));
                    lastbyte = TClock::now();
                    const void* end = flagwanted.load()
                                          ? memrchr(buf, eventchar.load(), static_cast<size_t>(n))
                                          : nullptr;
                    if (end) mask |= EV_RXFLAG;
                    fragment = end == nullptr || end != buf + n - 1;
                    if (everychunk.load()) mask |= EV_RXCHAR;
                    hup = false;  // read again: the rest, then the end
                    if (!canonical.load()) break;
                    continue;
                }
                if (n == 0 || (err != EAGAIN && err != EINTR)) {
                    hup = true;  // end of file or EIO: the other side of the line is gone
                } else {
                    hup = false;
                }
                break;
            }
        }
        if (fragment && !hup) {
            const auto silent =
                std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - lastbyte)
                    .count();
            if (silent > silencems.load()) {
                mask |= kSilence;
                fragment = false;
            } else if (canonical.load()) {
                SetCanonical(false);  // time the rest byte by byte
            }
        }
        if (!fragment && !hup && linemode.load() != canonical.load()) SetCanonical(linemode.load());
        if (counters) {
            serial_icounter_struct ic{};
            if (ioctl(fd, TIOCGICOUNT, &ic) == 0) {
                uint16_t e = 0;
                if (ic.frame != lastic.frame) e |= CE_FRAME;
                if (ic.overrun != lastic.overrun) e |= CE_OVERRUN;
                if (ic.parity != lastic.parity) e |= CE_RXPARITY;
                if (ic.buf_overrun != lastic.buf_overrun) e |= CE_RXOVER;
                if (ic.brk != lastic.brk) {
                    e |= CE_BREAK;
                    mask |= EV_BREAK;
                }
                if (e) {
                    errors.fetch_or(e);
                    mask |= EV_ERR;
                }
                lastic = ic;
            } else {
                counters = false;
            }
        }
        if (hup) {
            gone = true;  // from now on only the stop request is waited for
            fragment = false;
            mask |= kHangup;
        }
        if (mask) Post(mask);
    }
}

TComm32E::TComm32E(TEventLoop& loop)
    : floop(loop),
      fsignal(loop, [this] { OnLineSignal(); }),
      freplywait(loop, [this] { OnReplyWait(); }),
      ftick(loop,
            [this] {
                if (OnTimerTick) OnTimerTick(this);
                flastintervaltime = floop.NowMs();
            }),
      freopentimer(loop, [this] { OnReopenTimer(); }) {
    flastintervaltime = floop.NowMs();
}

TComm32E::~TComm32E() {
    Close();
}

TLineStatus TComm32E::Open() {
    Close();
    if (OnTimerTick && fontimerinterval > 0) ftick.Start(fontimerinterval, true);
    flastopen = OpenDevice();
    const bool missing =
        flastopen.result == TLineResult::OpenFailed &&
        (flastopen.error == ENOENT || flastopen.error == ENODEV || flastopen.error == ENXIO);
    if (!flastopen.Ok() && !missing) Fport = NoPort;
    fcommname = Fport == NoPort ? "NoCOM" : "COM" + std::to_string(static_cast<int>(Fport));
    if (!flastopen.Ok() && missing) {
        // A device that is not there (yet) is waited for like one that vanished: the port
        // stays selected and is tried every kDeviceRetryMs.
        std::fprintf(stderr, "%s: device missing, waiting for it\n", fcommname.c_str());
        flost = true;
        freopentimer.Start(kDeviceRetryMs, true);
        if (OnDeviceLost) OnDeviceLost(this);
        if (flistener) flistener->LineDevice(false);
    }
    return flastopen;
}

void TComm32E::Close() {
    CloseDevice();
    flost = false;
    freopentimer.Stop();
    freplywait.Stop();
    ftick.Stop();
}

TLineStatus TComm32E::OpenDevice() {
    const std::string path = PortDevicePath(static_cast<int>(Fport));
    if (path.empty()) return {TLineResult::NoPort, 0};
    kx::platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {errno == EBUSY ? TLineResult::InUse : TLineResult::OpenFailed, errno};
    if (!isatty(fd.get())) return {TLineResult::NotATerminal, errno};
    // Exclusive use: the advisory lock keeps out every other process that follows the same
    // rule (also one running as root); TIOCEXCL keeps out other non-root openers.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {TLineResult::InUse, errno};
    if (ioctl(fd.get(), TIOCEXCL) != 0) return {TLineResult::NotExclusive, errno};
    FCommHandle = std::move(fd);
    if (!ApplyLine()) {
        const int err = errno;
        FCommHandle.reset();
        return {TLineResult::LineSettings, err};
    }
    auto r = std::make_unique<TReader>();
    r->fd = FCommHandle.get();
    r->wakefd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!r->wakefd.valid()) {
        const int err = errno;
        FCommHandle.reset();
        return {TLineResult::ReaderFailed, err};
    }
    r->ring.assign(FReadBufferSize ? FReadBufferSize : 1, 0);
    r->signal = &fsignal;
    r->raised = &fnoticesignals;
    r->planned = fplanned;
    r->hold = std::chrono::milliseconds(fplanhold);
    r->plandue =
        TClock::now() + std::chrono::milliseconds(static_cast<int32_t>(fplandue - floop.NowMs()));
    r->termlock = &ftermlock;
    tcflush(FCommHandle.get(), TCIOFLUSH);
    freader = std::move(r);
    ApplyReaderModes();
    // Line mode from the first byte on (the thread has not started yet).
    if (freader->linemode.load() && !freader->SetCanonical(true)) freader->linemode.store(false);
    TReader* raw = freader.get();
    freader->thread = std::thread([raw] { raw->Run(); });
    return {};
}

void TComm32E::CloseDevice() {
    if (freader) {
        freader->stop.store(true);
        freader->Wake();
        if (freader->thread.joinable()) freader->thread.join();
        freader.reset();
    }
    FCommHandle.reset();  // also releases the lock
}

bool TComm32E::LineMode() const {
    return freader && freader->linemode.load();
}

void TComm32E::ApplyReaderModes() {
    if (!freader) return;
    const uint32_t m = DriverMask();
    const bool flag = (m & EV_RXFLAG) != 0;
    const bool every = (m & EV_RXCHAR) && (!ftimeoutcontrol || fCountOntimeoutcontrol);
    freader->eventchar.store(Frxbyte);
    freader->silencems.store(fforcerxtime);
    freader->flagwanted.store(flag);
    freader->everychunk.store(every);
    // A NUL or newline cannot serve as end of line: such a port reads byte-wise.
    freader->linemode.store(flag && !every && ftimeoutcontrol && Frxbyte != 0 && Frxbyte != '\n');
    freader->Wake();
}

bool TComm32E::ApplyLine() {
    std::lock_guard<std::mutex> g(ftermlock);
    termios t{};
    if (tcgetattr(FCommHandle.get(), &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    InputDiscipline(t, freader && freader->canonical.load(), Frxbyte);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (FParity) {
        case TParityB::None:
            break;
        case TParityB::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case TParityB::Even:
            t.c_cflag |= PARENB;
            break;
        case TParityB::Mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case TParityB::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    fparitybyte = static_cast<uint8_t>(FParity);
    // termios knows one and two stop bits; one and a half (used with 5 data bits) is two.
    if (FStopbits == TStopBitsB::One)
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
        t.c_cflag |= CSTOPB;
    // 4 data bits do not exist on termios: the device keeps 5.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (FDatabits) {
        case TDataBitsB::Bits4:
        case TDataBitsB::Bits5:
            t.c_cflag |= CS5;
            break;
        case TDataBitsB::Bits6:
            t.c_cflag |= CS6;
            break;
        case TDataBitsB::Bits7:
            t.c_cflag |= CS7;
            break;
        case TDataBitsB::Bits8:
            t.c_cflag |= CS8;
            break;
    }
    if (frts == TRTS::rts_handshake)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    speed_t sp = StandardSpeed(FBaudRate);
    if (sp) cfsetspeed(&t, sp);
    if (tcsetattr(FCommHandle.get(), TCSANOW, &t) != 0) return false;
    if (!sp && FBaudRate) SetSerialSpeed(FCommHandle.get(), FBaudRate);
    ApplyLineModes();
    return true;
}

void TComm32E::ApplyLineModes() {
    // DTR "enable"/"disable"; RTS from its mode. Devices without modem lines refuse quietly.
    ModemBits(FCommHandle.get(), fdtr ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
    if (frts == TRTS::rts_on) ModemBits(FCommHandle.get(), TIOCMBIS, TIOCM_RTS);
    if (frts == TRTS::rts_off) ModemBits(FCommHandle.get(), TIOCMBIC, TIOCM_RTS);
}

int TComm32E::SetPort(TPort p) {
    if (p == Fport) return static_cast<int>(p);
    Fport = p;
    Open();
    return static_cast<int>(Fport);
}

int TComm32E::Write(const void* buffer, int count) {
    int error;
    int n = Write2(buffer, count, error);
    return n > 0 || count == 0 ? n : -1;
}

int TComm32E::Write2(const void* buffer, int count, int& error) {
    error = 0;
    if (!FCommHandle.valid() || count < 0) {
        error = EBADF;
        return -1;
    }
    ssize_t n = write(FCommHandle.get(), buffer, static_cast<std::size_t>(count));
    if (n < 0) {
        error = errno;
        return -1;
    }
    // The reply's event character stops this; if it does not come, the reader looks for a
    // partial line.
    if (n > 0 && LineMode()) freplywait.Start(static_cast<uint32_t>(fforcerxtime) + 1, false);
    return static_cast<int>(n);
}

int TComm32E::Read(void* buffer, int count) {
    if (!freader || count < 0) return -1;
    bool wasfull = false;
    int n = static_cast<int>(
        freader->Take(static_cast<uint8_t*>(buffer), static_cast<std::size_t>(count), wasfull));
    FCT.cbInQue = 0;
    if (wasfull && n > 0) freader->Wake();
    return n;
}

void TComm32E::ClearCommError(uint16_t* errors) {
    FCT.cbInQue = freader ? static_cast<uint32_t>(freader->Count()) : 0;
    int out = 0;
    if (!FCommHandle.valid() || ioctl(FCommHandle.get(), TIOCOUTQ, &out) != 0) out = 0;
    FCT.cbOutQue = static_cast<uint32_t>(out);
    uint16_t e = freader ? freader->errors.exchange(0) : 0;
    if (errors) *errors = e;
}

int TComm32E::InQueCount() {
    ClearCommError(nullptr);
    return static_cast<int>(FCT.cbInQue);
}

int TComm32E::OutQueCount() {
    ClearCommError(nullptr);
    return static_cast<int>(FCT.cbOutQue);
}

int TComm32E::IsPortAvailable(int portnumber) {
    if (portnumber == 0) return 0;
    const std::string path = PortDevicePath(portnumber);
    if (path.empty()) return 0;
    kx::platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno == EBUSY ? 2 : 0;
    if (!isatty(fd.get())) return 0;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? 2 : 0;
    return 1;
}

void TComm32E::PurgeIn() {
    if (FCommHandle.valid()) tcflush(FCommHandle.get(), TCIFLUSH);
    if (freader) {
        if (freader->Clear()) freader->Wake();
    }
}

void TComm32E::PurgeOut() {
    if (FCommHandle.valid()) tcflush(FCommHandle.get(), TCOFLUSH);
}

bool TComm32E::DTR(bool on) {
    bool ok = ModemBits(FCommHandle.get(), on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
    if (ok) fdtr = on;
    return ok;
}

bool TComm32E::RTS(TRTS mode) {
    auto simple = [](TRTS m) { return m == TRTS::rts_off || m == TRTS::rts_on; };
    if (simple(frts) && simple(mode)) {
        bool ok =
            ModemBits(FCommHandle.get(), mode == TRTS::rts_on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
        frts = mode;
        return ok;
    }
    frts = mode;
    if (FCommHandle.valid()) ApplyLine();
    return true;
}

bool TComm32E::BREAK(bool on) {
    if (!FCommHandle.valid()) return false;
    return ioctl(FCommHandle.get(), on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool TComm32E::CTS() const {
    return (ModemStatus(FCommHandle.get()) & TIOCM_CTS) != 0;
}
bool TComm32E::DSR() const {
    return (ModemStatus(FCommHandle.get()) & TIOCM_DSR) != 0;
}
bool TComm32E::RING() const {
    return (ModemStatus(FCommHandle.get()) & TIOCM_RI) != 0;
}
bool TComm32E::RLSD() const {
    return (ModemStatus(FCommHandle.get()) & TIOCM_CD) != 0;
}

void TComm32E::SetBaudRate(uint32_t baud) {
    FBaudRate = baud;
    if (FCommHandle.valid()) ApplyLine();
}

void TComm32E::SetParity(TParityB p) {
    if (static_cast<uint8_t>(p) == fparitybyte) return;
    FParity = p;
    fparitybyte = static_cast<uint8_t>(p);
    if (FCommHandle.valid()) ApplyLine();
}

void TComm32E::SetStopbits(TStopBitsB s) {
    FStopbits = s;
    if (FCommHandle.valid()) ApplyLine();
}

void TComm32E::SetDatabits(TDataBitsB d) {
    FDatabits = d;
    if (FCommHandle.valid()) ApplyLine();
}

void TComm32E::SetEvents(TCommEventsB e) {
    FEvents = e;
    ApplyReaderModes();
}

void TComm32E::SetEventByte(uint8_t b) {
    Frxbyte = b;
    ApplyReaderModes();
    // The new end of line (a port leaving line mode is switched by its reader).
    if (freader && freader->canonical.load() && freader->linemode.load())
        freader->SetCanonical(true);
}

void TComm32E::SetRXTimeoutcontrol(bool on) {
    ftimeoutcontrol = on;
    ApplyReaderModes();
}

void TComm32E::SetRXCountOnTimeoutControl(bool on) {
    fCountOntimeoutcontrol = on;
    ApplyReaderModes();
}

void TComm32E::SetForceRxtime(uint16_t ms) {
    fforcerxtime = ms;
    ApplyReaderModes();
}

void TComm32E::SetRxCharCount(uint16_t n) {
    FRxCharCount = n;
}

void TComm32E::SetReadBufferSize(uint16_t n) {
    FReadBufferSize = std::min<uint16_t>(n, 8192);
}
void TComm32E::SetWriteBufferSize(uint16_t n) {
    FWriteBufferSize = std::min<uint16_t>(n, 8192);
}

uint32_t TComm32E::DriverMask() const {
    static constexpr uint32_t bits[] = {EV_BREAK,  EV_CTS,    EV_DSR,    EV_ERR,  EV_EVENT1,
                                        EV_EVENT2, EV_PERR,   EV_RING,   EV_RLSD, EV_RX80FULL,
                                        EV_RXCHAR, EV_RXFLAG, EV_TXEMPTY};
    uint32_t m = 0;
    for (unsigned i = 0; i < 13; ++i)
        if (FEvents & (1u << i)) m |= bits[i];
    if (ftimeoutcontrol) m |= EV_RXCHAR;
    return m;
}

void TComm32E::OnLineSignal() {
    if (!freader) return;
    uint32_t raw = 0;
    {
        std::lock_guard<std::mutex> g(freader->boxlock);
        raw = std::exchange(freader->pending, 0u);
    }
    HandleEventMask(raw & (DriverMask() | kSilence));
    if ((raw & kHangup) && freader) DeviceGone();
}

void TComm32E::HandleEventMask(uint32_t mask) {
    uint16_t errors = 0;
    ClearCommError(&errors);
    if ((mask & EV_BREAK) && OnBreakSignal) OnBreakSignal(this);
    if ((mask & EV_CTS) && OnCTSSignal) OnCTSSignal(this);
    if ((mask & EV_DSR) && OnDSRSignal) OnDSRSignal(this);
    if (mask & EV_ERR) {
        if (OnErrorSignal) OnErrorSignal(this, errors);
        if (flistener) flistener->LineErrors(errors);
    }
    if ((mask & EV_RING) && OnRingSignal) OnRingSignal(this);
    if ((mask & EV_RLSD) && OnRLSDSignal) OnRLSDSignal(this);
    const uint16_t inque = static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF));
    if (mask & EV_RXFLAG) {
        freplywait.Stop();
        if (OnRxFlagSignal) OnRxFlagSignal(this, inque);
        if (flistener && inque > 0) flistener->LineReceived(TLineNotice::EventChar, inque);
    }
    // Bytes without the event character, once the line has been silent long enough.
    if ((mask & kSilence) && ftimeoutcontrol) {
        ClearCommError(nullptr);
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF));
        if (OnRxCharSignal && n > 0) OnRxCharSignal(this, n);
        ClearCommError(nullptr);
        if (flistener && FCT.cbInQue > 0)
            flistener->LineReceived(TLineNotice::Silence, FCT.cbInQue);
    }
    // Every chunk, where the count rule asks for it.
    if (mask & EV_RXCHAR) {
        ClearCommError(nullptr);
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF));
        if (OnRxCharSignal && n > 0) {
            if (!ftimeoutcontrol || (fCountOntimeoutcontrol && n >= FRxCharCount)) {
                if (n >= FRxCharCount) OnRxCharSignal(this, n);
            }
        }
    }
    if ((mask & EV_TXEMPTY) && OnTxEmptySignal) OnTxEmptySignal(this);
}

void TComm32E::OnReplyWait() {
    if (!freader) return;
    freader->probe.store(true);
    freader->Wake();
}

void TComm32E::DeviceGone() {
    std::fprintf(stderr, "%s: device gone, waiting for it to come back\n", fcommname.c_str());
    CloseDevice();
    freplywait.Stop();
    flost = true;
    freopentimer.Start(kDeviceRetryMs, true);
    if (OnDeviceLost) OnDeviceLost(this);
    if (flistener) flistener->LineDevice(false);
}

void TComm32E::OnReopenTimer() {
    if (!flost || !OpenDevice().Ok()) return;
    flost = false;
    freopentimer.Stop();
    std::fprintf(stderr, "%s: device back\n", fcommname.c_str());
    if (OnDeviceBack) OnDeviceBack(this);
    if (flistener) flistener->LineDevice(true);
}

TLineStatus TComm32E::SelectPort(TPort p, const TLineSettings& s) {
    ApplySettings(s);
    if (p == Fport) return {};
    Fport = p;
    return Open();
}

void TComm32E::ApplySettings(const TLineSettings& s) {
    if (BaudRateValue(s.baud) != FBaudRate) SetBaudRate(BaudRateValue(s.baud));
    if (s.eventbyte != Frxbyte) SetEventByte(s.eventbyte);
    TCommEventsB e = CommEventBit(TCommEventB::ErrMask);
    if (s.receive)
        e |= CommEventBit(TCommEventB::RxCharMask) | CommEventBit(TCommEventB::RxFlagMask);
    if (e != FEvents) SetEvents(e);
}

void TComm32E::SetListener(TLineListener* l) {
    flistener = l;
}

TLineStatus TComm32E::WriteBytes(std::string_view bytes) {
    if (!Enabled()) return {TLineResult::NotOpen, 0};
    if (bytes.empty()) return {};
    int error = 0;
    const int n = Write2(bytes.data(),
                         static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF)), error);
    if (n < 0) return {TLineResult::WriteFailed, error};
    if (static_cast<std::size_t>(n) < bytes.size()) return {TLineResult::WriteShort, 0};
    return {};
}

std::size_t TComm32E::TakeBytes(char* dst, std::size_t n) {
    const int r = Read(dst, static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF)));
    return r > 0 ? static_cast<std::size_t>(r) : 0;
}

std::size_t TComm32E::PendingBytes() {
    return freader ? freader->Count() : 0;
}

void TComm32E::PlanRun(bool planned, uint32_t dueMs, uint32_t holdMs) {
    fplanned = planned;
    fplandue = dueMs;
    fplanhold = holdMs;
    if (!freader) return;
    bool give = false;
    {
        std::lock_guard<std::mutex> g(freader->boxlock);
        freader->planned = planned;
        freader->hold = std::chrono::milliseconds(holdMs);
        freader->plandue =
            TClock::now() + std::chrono::milliseconds(static_cast<int32_t>(dueMs - floop.NowMs()));
        // Set the plan, then look into the mailbox: what the reader put there under the old
        // plan and may not wait for the new one is handed over now.
        give = freader->pending != 0 && !freader->HoldFor(freader->arrival);
    }
    if (give) {
        fnoticesignals.fetch_add(1);
        fsignal.Raise();
    }
}

bool TComm32E::HeldNotices(uint32_t& arrivedMs) {
    if (!freader) return false;
    std::lock_guard<std::mutex> g(freader->boxlock);
    if (freader->pending == 0) return false;
    const auto ago =
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - freader->arrival);
    arrivedMs = floop.NowMs() - static_cast<uint32_t>(std::max<long long>(0, ago.count()));
    return true;
}

void TComm32E::TakeNotices() {
    OnLineSignal();
}
