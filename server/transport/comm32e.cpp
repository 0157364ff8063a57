// TComm32E on POSIX termios: the device, its receive queue and the event handling, all on the
// event loop's thread.
#include "server/transport/comm32e.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/portname.h"
#include "server/transport/serialspeed.h"

namespace {

// Internal bit of the event mask: bytes without the event character waited out the silence
// time-out.
constexpr uint32_t kSilence = 0x40000000u;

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
// character as end of line and every other special character disabled (the device is then
// readable once per line), or plain byte-wise input. Neither changes a byte value.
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

}  // namespace

TComm32E::TComm32E(TEventLoop& loop)
    : floop(loop),
      freadable(loop, [this] { OnReadable(); }),
      freplywait(loop, [this] { OnReplyWait(); }),
      fsilence(loop, [this] { OnSilence(); }),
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
    fring.assign(FReadBufferSize ? FReadBufferSize : 1, 0);
    fhead = fcount = 0;
    ffragment = false;
    fcanonical = false;
    flineerrors = 0;
    fcounters = ioctl(FCommHandle.get(), TIOCGICOUNT, &flastic) == 0;
    tcflush(FCommHandle.get(), TCIOFLUSH);
    // Line mode from the first byte on.
    ApplyReadModes();
    freadable.Watch(FCommHandle.get());
    return {};
}

void TComm32E::CloseDevice() {
    freadable.Stop();
    freplywait.Stop();
    fsilence.Stop();
    ffragment = false;
    fcanonical = false;
    fhead = fcount = 0;
    FCommHandle.reset();  // also releases the lock
}

void TComm32E::ApplyReadModes() {
    const uint32_t m = DriverMask();
    fflagwanted = (m & EV_RXFLAG) != 0;
    feverychunk = (m & EV_RXCHAR) && (!ftimeoutcontrol || fCountOntimeoutcontrol);
    // A NUL or newline cannot serve as end of line: such a port reads byte-wise.
    flinemode = fflagwanted && !feverychunk && ftimeoutcontrol && Frxbyte != 0 && Frxbyte != '\n';
    if (!FCommHandle.valid()) return;
    if (!ffragment && flinemode != fcanonical && !SetCanonical(flinemode)) flinemode = false;
    if (ffragment) ArmSilence();
}

void TComm32E::ArmSilence() {
    const uint32_t silent = floop.NowMs() - flastbyte;
    fsilence.Start(silent > fforcerxtime ? 0 : fforcerxtime + 1u - silent, false);
}

bool TComm32E::SetCanonical(bool on) {
    termios t{};
    if (tcgetattr(FCommHandle.get(), &t) != 0) return false;
    InputDiscipline(t, on, Frxbyte);
    if (tcsetattr(FCommHandle.get(), TCSANOW, &t) != 0) return false;
    fcanonical = on;
    return true;
}

bool TComm32E::ApplyLine() {
    termios t{};
    if (tcgetattr(FCommHandle.get(), &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    InputDiscipline(t, fcanonical, Frxbyte);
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
    ++fwrites;
    freadable.EndRest();  // a reply may come: the next wait looks at the device
    // The reply's event character stops this; if it does not come, the port looks for a
    // partial line.
    if (n > 0 && LineMode()) freplywait.Start(static_cast<uint32_t>(fforcerxtime) + 1, false);
    return static_cast<int>(n);
}

int TComm32E::Read(void* buffer, int count) {
    if (!FCommHandle.valid() || count < 0) return -1;
    const bool wasfull = fcount == fring.size();
    const std::size_t n = std::min(static_cast<std::size_t>(count), fcount);
    auto* dst = static_cast<uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) dst[i] = fring[(fhead + i) % fring.size()];
    fhead = (fhead + n) % fring.size();
    fcount -= n;
    FCT.cbInQue = 0;
    // Room again: the bytes that waited in the device are read on the next pass.
    if (wasfull && n > 0) freadable.Watch(FCommHandle.get());
    return static_cast<int>(n);
}

void TComm32E::Put(const uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) fring[(fhead + fcount + i) % fring.size()] = src[i];
    fcount += n;
}

void TComm32E::ClearCommError(uint16_t* errors) {
    FCT.cbInQue = static_cast<uint32_t>(fcount);
    int out = 0;
    if (!FCommHandle.valid() || ioctl(FCommHandle.get(), TIOCOUTQ, &out) != 0) out = 0;
    FCT.cbOutQue = static_cast<uint32_t>(out);
    const uint16_t e = std::exchange(flineerrors, uint16_t{0});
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
    if (!FCommHandle.valid()) return;
    tcflush(FCommHandle.get(), TCIFLUSH);
    const bool wasfull = fcount == fring.size();
    fhead = fcount = 0;
    ffragment = false;
    fsilence.Stop();
    if (wasfull) freadable.Watch(FCommHandle.get());
    if (flinemode != fcanonical) SetCanonical(flinemode);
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
    ApplyReadModes();
}

void TComm32E::SetEventByte(uint8_t b) {
    Frxbyte = b;
    ApplyReadModes();
    // The new end of line.
    if (FCommHandle.valid() && fcanonical && flinemode) SetCanonical(true);
}

void TComm32E::SetRXTimeoutcontrol(bool on) {
    ftimeoutcontrol = on;
    ApplyReadModes();
}

void TComm32E::SetRXCountOnTimeoutControl(bool on) {
    fCountOntimeoutcontrol = on;
    ApplyReadModes();
}

void TComm32E::SetForceRxtime(uint16_t ms) {
    fforcerxtime = ms;
    ApplyReadModes();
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

// The device is readable (or hung up). Canonical input hands over one line per read: read
// while whole lines are counted; byte-wise input reads once per pass (a read of nothing returns 0
// there).
void TComm32E::OnReadable() {
    if (!FCommHandle.valid()) return;
    ++freadables;
    uint32_t mask = 0;
    const bool hup = !ReadDevice(mask);
    if (ffragment && !hup) {
        if (fcanonical) SetCanonical(false);  // time the rest byte by byte
        ArmSilence();
    }
    if (!ffragment && !hup && flinemode != fcanonical) SetCanonical(flinemode);
    mask |= TakeLineErrors();
    // A whole reply in line mode: nothing more is expected before the next request, so the
    // wait that follows leaves the device out (it would meet the kernel still finishing the
    // delivery of this reply); the next pass of the loop looks at it again.
    const bool whole = !hup && (mask & EV_RXFLAG) && !ffragment && fcanonical;
    const uint32_t writes = fwrites;
    HandleEventMask(mask & DriverMask());
    if (hup && FCommHandle.valid()) DeviceGone();
    // Not when the reply's handling wrote the next request.
    if (whole && writes == fwrites && FCommHandle.valid()) freadable.Rest();
}

// Reads what the device has into the receive queue; false when the device is gone (end of
// file, EIO, or a hang-up with nothing to read).
bool TComm32E::ReadDevice(uint32_t& mask) {
    uint8_t buf[512];
    for (bool first = true;; first = false) {
        const std::size_t want = std::min(Space(), sizeof buf);
        if (want == 0) {
            freadable.Stop();  // queue full: the bytes wait in the device until Read
            return true;
        }
        const ssize_t n = read(FCommHandle.get(), buf, want);
        const int err = errno;
        if (n > 0) {
            Put(buf, static_cast<std::size_t>(n));
            flastbyte = floop.NowMs();
            const void* end =
                fflagwanted ? memrchr(buf, Frxbyte, static_cast<std::size_t>(n)) : nullptr;
            if (end) mask |= EV_RXFLAG;
            ffragment = end == nullptr || end != buf + n - 1;
            if (feverychunk) mask |= EV_RXCHAR;
            if (!fcanonical) return true;
            // More whole lines? A read that finds none would wait for the kernel's receive
            // worker (a wait of its own per reply); the count does not.
            int lines = 0;
            if (ioctl(FCommHandle.get(), FIONREAD, &lines) != 0 || lines <= 0) return true;
            continue;  // the rest, then the end
        }
        if (n < 0 && (err == EAGAIN || err == EINTR)) return true;
        if (n < 0) return false;  // EIO: the other side of the line is gone
        // Nothing read. Canonical input: end of file. Byte-wise input reads 0 when nothing is
        // there, so a readable device that gives nothing at once has hung up.
        if (fcanonical) return false;
        if (!first) return true;
        pollfd p{FCommHandle.get(), POLLIN, 0};
        return !(poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
    }
}

// Line errors and breaks since the last look (where the device counts them).
uint32_t TComm32E::TakeLineErrors() {
    if (!fcounters) return 0;
    serial_icounter_struct ic{};
    if (ioctl(FCommHandle.get(), TIOCGICOUNT, &ic) != 0) {
        fcounters = false;
        return 0;
    }
    uint32_t mask = 0;
    uint16_t e = 0;
    if (ic.frame != flastic.frame) e |= CE_FRAME;
    if (ic.overrun != flastic.overrun) e |= CE_OVERRUN;
    if (ic.parity != flastic.parity) e |= CE_RXPARITY;
    if (ic.buf_overrun != flastic.buf_overrun) e |= CE_RXOVER;
    if (ic.brk != flastic.brk) {
        e |= CE_BREAK;
        mask |= EV_BREAK;
    }
    if (e) {
        flineerrors |= e;
        mask |= EV_ERR;
    }
    flastic = ic;
    return mask;
}

// Bytes without the event character: handed over once the line has been silent for longer
// than the silence time-out; a later byte moves the time-out on.
void TComm32E::OnSilence() {
    if (!ffragment || !FCommHandle.valid()) return;
    if (floop.NowMs() - flastbyte <= fforcerxtime) {
        ArmSilence();
        return;
    }
    ffragment = false;
    if (flinemode != fcanonical) SetCanonical(flinemode);
    HandleEventMask(kSilence | (TakeLineErrors() & DriverMask()));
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

// A reply is overdue: byte-wise input shows what has come of it so far (the notifier then
// sees the bytes of a partial line).
void TComm32E::OnReplyWait() {
    if (FCommHandle.valid() && fcanonical && !ffragment) SetCanonical(false);
}

void TComm32E::DeviceGone() {
    std::fprintf(stderr, "%s: device gone, waiting for it to come back\n", fcommname.c_str());
    CloseDevice();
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
    return fcount;
}
