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
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/portname.h"
#include "server/transport/serialspeed.h"

namespace {

// Internal bit of the reader's mask: the device hung up.
constexpr uint32_t kHangup = 0x80000000u;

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

}  // namespace

// The reader thread and the receive queue it fills (the part of a serial driver that Linux
// leaves to user space: the event character and the event mask).
struct TComm32E::TReader {
    int fd = -1;
    int wakefd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> pending{0};
    std::atomic<uint16_t> errors{0};
    std::atomic<uint8_t> eventchar{0};

    std::mutex lock;  // guards the ring
    std::vector<uint8_t> ring;
    std::size_t head = 0;  // oldest byte
    std::size_t count = 0;

    TLoopSignal* signal = nullptr;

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
    bool Clear() {
        std::lock_guard<std::mutex> g(lock);
        const bool wasfull = count == ring.size();
        head = count = 0;
        return wasfull;
    }
    void Wake() {
        uint64_t one = 1;
        ssize_t r = write(wakefd, &one, sizeof one);
        (void)r;
    }
    void Run();
};

void TComm32E::TReader::Run() {
    uint8_t buf[512];
    bool gone = false;
    bool counters = true;
    serial_icounter_struct lastic{};
    if (ioctl(fd, TIOCGICOUNT, &lastic) != 0) counters = false;
    while (!stop.load()) {
        pollfd p[2] = {{wakefd, POLLIN, 0}, {fd, 0, 0}};
        std::size_t space;
        {
            std::lock_guard<std::mutex> g(lock);
            space = ring.size() - count;
        }
        p[1].events = space ? POLLIN : 0;  // a full queue waits for the main thread's read
        int r = poll(p, gone ? 1 : 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents & POLLIN) {
            uint64_t v;
            ssize_t n = read(wakefd, &v, sizeof v);
            (void)n;
        }
        if (gone || stop.load()) continue;
        uint32_t mask = 0;
        bool hup = (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((p[1].revents & POLLIN) || hup) {
            const std::size_t want = std::min(space, sizeof buf);
            const ssize_t n = want ? read(fd, buf, want) : 0;
            const int err = errno;
            if (want == 0) {
                // Queue full: only a hang-up is taken now; the bytes wait in the device.
            } else if (n > 0) {
                const uint8_t ev = eventchar.load();
                {
                    std::lock_guard<std::mutex> g(lock);
                    for (ssize_t i = 0; i < n; ++i) ring[(head + count + i) % ring.size()] = buf[i];
                    count += static_cast<std::size_t>(n);
                }
                mask |= EV_RXCHAR;
                if (std::memchr(buf, ev, static_cast<std::size_t>(n))) mask |= EV_RXFLAG;
                hup = false;  // read again: the rest, then the end
            } else if (n == 0 || (err != EAGAIN && err != EINTR)) {
                hup = true;  // end of file or EIO: the other side of the line is gone
            } else {
                hup = false;
            }
        }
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
            mask |= kHangup;
        }
        if (mask) {
            pending.fetch_or(mask);
            signal->Raise();
        }
    }
}

TComm32E::TComm32E(TEventLoop& loop)
    : floop(loop),
      fsignal(loop, [this] { OnLineSignal(); }),
      fsilencetimer(loop, [this] { OnSilencePoll(); }),
      ftick(loop,
            [this] {
                if (OnTimerTick) OnTimerTick(this);
                flastintervaltime = floop.NowMs();
            }),
      freopentimer(loop, [this] { OnReopenTimer(); }) {
    flastrxtime = floop.NowMs();
    flastintervaltime = flastrxtime;
}

TComm32E::~TComm32E() {
    Close();
}

void TComm32E::Open() {
    Close();
    if (OnTimerTick && fontimerinterval > 0) ftick.Start(fontimerinterval, true);
    if (!OpenDevice()) Fport = NoPort;
    fcommname = Fport == NoPort ? "NoCOM" : "COM" + std::to_string(static_cast<int>(Fport));
}

void TComm32E::Close() {
    CloseDevice();
    flost = false;
    freopentimer.Stop();
    frxevent = false;
    fsilencetimer.Stop();
    ftick.Stop();
}

bool TComm32E::OpenDevice() {
    const std::string path = PortDevicePath(static_cast<int>(Fport));
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Exclusive use: the advisory lock keeps out every other process that follows the same
    // rule (also one running as root); TIOCEXCL keeps out other non-root openers.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !isatty(fd)) {
        close(fd);
        return false;
    }
    ioctl(fd, TIOCEXCL);
    FCommHandle = fd;
    if (!ApplyLine()) {
        close(fd);
        FCommHandle = -1;
        return false;
    }
    auto r = std::make_unique<TReader>();
    r->fd = fd;
    r->wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r->wakefd < 0) {
        close(fd);
        FCommHandle = -1;
        return false;
    }
    r->ring.assign(FReadBufferSize ? FReadBufferSize : 1, 0);
    r->eventchar.store(Frxbyte);
    r->signal = &fsignal;
    tcflush(fd, TCIOFLUSH);
    freader = std::move(r);
    TReader* raw = freader.get();
    freader->thread = std::thread([raw] { raw->Run(); });
    return true;
}

void TComm32E::CloseDevice() {
    if (freader) {
        freader->stop.store(true);
        freader->Wake();
        if (freader->thread.joinable()) freader->thread.join();
        close(freader->wakefd);
        freader.reset();
    }
    if (FCommHandle >= 0) {
        close(FCommHandle);  // also releases the lock
        FCommHandle = -1;
    }
}

bool TComm32E::ApplyLine() {
    termios t{};
    if (tcgetattr(FCommHandle, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (FParity) {
        case TParityB::_None:
            break;
        case TParityB::_Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case TParityB::_Even:
            t.c_cflag |= PARENB;
            break;
        case TParityB::_Mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case TParityB::_Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    fparitybyte = static_cast<uint8_t>(FParity);
    // termios knows one and two stop bits; one and a half (used with 5 data bits) is two.
    if (FStopbits == TStopBitsB::_1)
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
        t.c_cflag |= CSTOPB;
    // 4 data bits do not exist on termios: the device keeps 5.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (FDatabits) {
        case TDataBitsB::_4:
        case TDataBitsB::_5:
            t.c_cflag |= CS5;
            break;
        case TDataBitsB::_6:
            t.c_cflag |= CS6;
            break;
        case TDataBitsB::_7:
            t.c_cflag |= CS7;
            break;
        case TDataBitsB::_8:
            t.c_cflag |= CS8;
            break;
    }
    if (frts == TRTS::rts_handshake)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    speed_t sp = StandardSpeed(FBaudRate);
    if (sp) cfsetspeed(&t, sp);
    if (tcsetattr(FCommHandle, TCSANOW, &t) != 0) return false;
    if (!sp && FBaudRate) SetSerialSpeed(FCommHandle, FBaudRate);
    ApplyLineModes();
    if (freader) freader->eventchar.store(Frxbyte);
    return true;
}

void TComm32E::ApplyLineModes() {
    // DTR "enable"/"disable"; RTS from its mode. Devices without modem lines refuse quietly.
    ModemBits(FCommHandle, fdtr ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
    if (frts == TRTS::rts_on) ModemBits(FCommHandle, TIOCMBIS, TIOCM_RTS);
    if (frts == TRTS::rts_off) ModemBits(FCommHandle, TIOCMBIC, TIOCM_RTS);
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
    if (FCommHandle < 0 || count < 0) {
        error = EBADF;
        return -1;
    }
    ssize_t n = write(FCommHandle, buffer, static_cast<std::size_t>(count));
    if (n < 0) {
        error = errno;
        return -1;
    }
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
    if (FCommHandle < 0 || ioctl(FCommHandle, TIOCOUTQ, &out) != 0) out = 0;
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
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? 2 : 0;
    int result = 1;
    if (!isatty(fd))
        result = 0;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        result = errno == EWOULDBLOCK ? 2 : 0;
    close(fd);
    return result;
}

void TComm32E::PurgeIn() {
    if (FCommHandle >= 0) tcflush(FCommHandle, TCIFLUSH);
    if (freader) {
        if (freader->Clear()) freader->Wake();
    }
}

void TComm32E::PurgeOut() {
    if (FCommHandle >= 0) tcflush(FCommHandle, TCOFLUSH);
}

bool TComm32E::DTR(bool on) {
    bool ok = ModemBits(FCommHandle, on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
    if (ok) fdtr = on;
    return ok;
}

bool TComm32E::RTS(TRTS mode) {
    auto simple = [](TRTS m) { return m == TRTS::rts_off || m == TRTS::rts_on; };
    if (simple(frts) && simple(mode)) {
        bool ok = ModemBits(FCommHandle, mode == TRTS::rts_on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
        frts = mode;
        return ok;
    }
    frts = mode;
    if (FCommHandle >= 0) ApplyLine();
    return true;
}

bool TComm32E::BREAK(bool on) {
    if (FCommHandle < 0) return false;
    return ioctl(FCommHandle, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool TComm32E::CTS() const {
    return (ModemStatus(FCommHandle) & TIOCM_CTS) != 0;
}
bool TComm32E::DSR() const {
    return (ModemStatus(FCommHandle) & TIOCM_DSR) != 0;
}
bool TComm32E::RING() const {
    return (ModemStatus(FCommHandle) & TIOCM_RI) != 0;
}
bool TComm32E::RLSD() const {
    return (ModemStatus(FCommHandle) & TIOCM_CD) != 0;
}

void TComm32E::SetBaudRate(uint32_t baud) {
    FBaudRate = baud;
    if (FCommHandle >= 0) ApplyLine();
}

void TComm32E::SetParity(TParityB p) {
    if (static_cast<uint8_t>(p) == fparitybyte) return;
    FParity = p;
    fparitybyte = static_cast<uint8_t>(p);
    if (FCommHandle >= 0) ApplyLine();
}

void TComm32E::SetStopbits(TStopBitsB s) {
    FStopbits = s;
    if (FCommHandle >= 0) ApplyLine();
}

void TComm32E::SetDatabits(TDataBitsB d) {
    FDatabits = d;
    if (FCommHandle >= 0) ApplyLine();
}

void TComm32E::SetEvents(TCommEventsB e) {
    FEvents = e;
}

void TComm32E::SetEventByte(uint8_t b) {
    Frxbyte = b;
    if (freader) freader->eventchar.store(b);
}

void TComm32E::SetRXTimeoutcontrol(bool on) {
    ftimeoutcontrol = on;
    SetEvents(FEvents);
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
    const uint32_t raw = freader->pending.exchange(0);
    HandleEventMask(raw & DriverMask());
    if ((raw & kHangup) && freader) DeviceGone();
}

void TComm32E::HandleEventMask(uint32_t mask) {
    uint16_t errors = 0;
    ClearCommError(&errors);
    if ((mask & EV_BREAK) && OnBreakSignal) OnBreakSignal(this);
    if ((mask & EV_CTS) && OnCTSSignal) OnCTSSignal(this);
    if ((mask & EV_DSR) && OnDSRSignal) OnDSRSignal(this);
    if ((mask & EV_ERR) && OnErrorSignal) OnErrorSignal(this, errors);
    if ((mask & EV_RING) && OnRingSignal) OnRingSignal(this);
    if ((mask & EV_RLSD) && OnRLSDSignal) OnRLSDSignal(this);
    const uint16_t inque = static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF));
    if (mask & EV_RXFLAG) {
        flastrxtime = floop.NowMs();
        frxforcecount = 0;
        if (OnRxFlagSignal) {
            OnRxFlagSignal(this, inque);
            frxevent = false;
            fsilencetimer.Stop();
        }
    }
    if (mask & EV_RXCHAR) {
        flastrxtime = floop.NowMs();
        frxforcecount = 0;
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF));
        if (OnRxCharSignal && n > 0) {
            if (ftimeoutcontrol) {
                frxevent = true;
                if (fCountOntimeoutcontrol && n >= FRxCharCount) {
                    OnRxCharSignal(this, n);
                    frxevent = false;
                }
            } else if (n >= FRxCharCount) {
                OnRxCharSignal(this, n);
            }
        }
        // The silence poll runs only while bytes without an event character wait.
        if (frxevent && !fsilencetimer.Active())
            fsilencetimer.Start(static_cast<uint32_t>(fforcerxtime) + 1, false);
        if (!frxevent) fsilencetimer.Stop();
    }
    if ((mask & EV_TXEMPTY) && OnTxEmptySignal) OnTxEmptySignal(this);
}

void TComm32E::OnSilencePoll() {
    if (!ftimeoutcontrol || FCommHandle < 0 || !frxevent) return;
    ++frxforcecount;
    const uint32_t silent = floop.NowMs() - flastrxtime;
    if (silent > fforcerxtime) {
        ClearCommError(nullptr);
        if (OnRxCharSignal && FCT.cbInQue > 0)
            OnRxCharSignal(this, static_cast<uint16_t>(std::min<uint32_t>(FCT.cbInQue, 0xFFFF)));
        frxevent = false;
    } else {
        // Bytes came in meanwhile: wait until the line has been silent long enough.
        fsilencetimer.Start(fforcerxtime + 1 - silent, false);
    }
}

void TComm32E::DeviceGone() {
    std::fprintf(stderr, "%s: device gone, waiting for it to come back\n", fcommname.c_str());
    CloseDevice();
    frxevent = false;
    fsilencetimer.Stop();
    flost = true;
    freopentimer.Start(1000, true);
    if (OnDeviceLost) OnDeviceLost(this);
}

void TComm32E::OnReopenTimer() {
    if (!flost || !OpenDevice()) return;
    flost = false;
    freopentimer.Stop();
    std::fprintf(stderr, "%s: device back\n", fcommname.c_str());
    if (OnDeviceBack) OnDeviceBack(this);
}
