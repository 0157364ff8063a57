// The emulator's program side (see PtyHost.h).
#include "PtyHost.h"

#include "ControlCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace lasersim {
namespace {

// While hangup_ holds, run() leaves the master out of the poll set and caps the poll timeout at
// this many milliseconds. It then clears hangup_, so the next pass polls the master again.
constexpr int kHangupPollMs = 50;  // re-check a device side that nobody holds open

// Uses CLOCK_MONOTONIC so that wall-clock changes never shift the emulator's timing. The
// nanoseconds are truncated: 12 s and 345678901 ns give 12000000 + 345678 = 12345678 µs.
int64_t monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// True when the folder was just made or already exists as a directory. An existing file of another
// kind gives false, as does any mkdir error other than EEXIST. stat follows symlinks, so a link to
// a directory counts as a directory.
bool makeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The per-user application-data folder of the system.
std::string dataPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Only an absolute XDG_CONFIG_HOME is used; a relative one falls back to HOME.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // An empty result tells linkPort that there is no folder to put the port link in.
        if (home == nullptr || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    return base + "/KORAMI-LASER";
}

// Standard output is written with write(), and the control sockets with send(). MSG_NOSIGNAL keeps
// a vanished client from raising SIGPIPE. MSG_DONTWAIT keeps a full socket buffer from blocking
// the poll loop. Partial writes go round the loop until all bytes are out.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = fd == STDOUT_FILENO ? write(fd, text.data() + done, text.size() - done)
                                              : send(fd, text.data() + done, text.size() - done,
                                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a client that does not read loses its answer
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// start_ is taken here, so now() counts from 0 at construction. options_ and line_ are references,
// so both objects must outlive the host.
PtyHost::PtyHost(const Options& options, LineDevice& line)
    : options_(options), line_(line), start_(monotonicMicros()) {}

// closePty leaves slavePath_ set, so unlinkPort can still compare the link target afterwards. The
// socket file is removed only when this process bound it (listenFd_ open).
PtyHost::~PtyHost() {
    closePty();
    unlinkPort();
    for (Client& c : clients_)
        if (c.fd >= 0) close(c.fd);
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(options_.controlSocket.c_str());
    }
    if (signalFd_ >= 0) close(signalFd_);
}

Micros PtyHost::now() const {
    return monotonicMicros() - start_;
}

// The master is non-blocking and close-on-exec. The slave is opened only once, to make the line
// raw at 9600 baud, and is closed again. If that open or setup fails, the device is still used
// with its default settings.
bool PtyHost::openPty() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char name[128];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        close(fd);
        return false;
    }
    // Raw line from the start, so that nothing is echoed before the server sets it up.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
    }
    // A fresh device starts with no hang-up and no pending output, so bytes meant for an earlier
    // device never reach this one.
    master_ = fd;
    slavePath_ = name;
    hangup_ = false;
    outLen_ = 0;
    if (FrameLog* log = line_.log()) log->note(now(), std::string("device ") + name);
    return true;
}

void PtyHost::announce() const {
    // Printed once the port link points at the device, so that a reader may use either.
    std::printf("%s\n", slavePath_.c_str());
    // The flush is needed because stdout to a pipe is fully buffered; a reader waiting for the
    // path would otherwise not see it.
    std::fflush(stdout);
}

// Does nothing when no device is open. Bytes still pending for the old device are discarded.
// slavePath_ stays set for unlinkPort.
void PtyHost::closePty() {
    if (master_ < 0) return;
    close(master_);
    master_ = -1;
    outLen_ = 0;
    if (FrameLog* log = line_.log()) log->note(now(), "device closed");
}

// Port 0 means no link is wanted. Otherwise the link is <data>/ports/COM<port>, so port 3 gives
// <data>/ports/COM3.
bool PtyHost::linkPort() {
    if (options_.port == 0) return true;
    const std::string data = dataPath();
    if (data.empty()) {
        std::fprintf(stderr, "lasersim: no data path (HOME and XDG_CONFIG_HOME unset)\n");
        return false;
    }
    const std::string ports = data + "/ports";
    // mkdir creates one level only, so the parent of the data folder (e.g. ".../.config") is made
    // first, then the data folder, then ports. Anything above that parent must already exist.
    const std::string base = data.substr(0, data.rfind('/'));
    if (!makeDir(base) || !makeDir(data) || !makeDir(ports)) {
        std::fprintf(stderr, "lasersim: cannot create %s: %s\n", ports.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::string link = ports + "/COM" + std::to_string(options_.port);
    struct stat st {};
    // A missing name, or an existing symlink (even a stale one from another run), is replaced. Any
    // other kind of file is refused.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "lasersim: %s exists and is no symlink; left alone\n", link.c_str());
        return false;
    }
    // Replace atomically, so that the server never sees the port missing.
    const std::string tmp = link + ".lasersim." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(slavePath_.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "lasersim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    // Recorded only on success, so unlinkPort never touches a link this process did not make.
    portLink_ = link;
    return true;
}

void PtyHost::unlinkPort() {
    if (portLink_.empty()) return;
    // Only a link that still points at our device is ours to remove.
    char target[256];
    // readlink does not add a terminator, hence the one byte kept free and target[n] = 0. If
    // another emulator has since pointed the link at its own device, the link is left in place.
    const ssize_t n = readlink(portLink_.c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        if (slavePath_ == target) unlink(portLink_.c_str());
    }
    // Cleared in every case, so a second call (e.g. from the destructor after the loop) does
    // nothing.
    portLink_.clear();
}

// An empty path means no control socket. The folder is the part before the last '/': "sock" gives
// ".", "/sock" gives "/", and "/run/x/sock" gives "/run/x". The folder must belong to this user,
// with no group or other permission bits.
bool PtyHost::openControlSocket() {
    const std::string& path = options_.controlSocket;
    if (path.empty()) return true;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "lasersim: control socket folder %s must be ours with mode 0700\n",
                     dir.c_str());
        return false;
    }
    sockaddr_un addr{};
    // sun_path needs room for the terminating zero, hence >= rather than >.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "lasersim: control socket path too long\n");
        return false;
    }
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            std::fprintf(stderr, "lasersim: %s exists and is no socket\n", path.c_str());
            return false;
        }
        unlink(path.c_str());  // left over from an earlier run
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // With umask 077 during bind(), the socket file is created without group or other permissions.
    // The old mask is restored right after. The listen backlog of 4 matches the four client slots.
    const mode_t old = umask(077);
    const bool ok =
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 4) == 0;
    umask(old);
    if (!ok) {
        std::fprintf(stderr, "lasersim: control socket %s: %s\n", path.c_str(),
                     std::strerror(errno));
        close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

// A failed accept (e.g. EAGAIN when the peer is already gone) is ignored. Otherwise the first free
// slot of the four is used. Its buffer is cleared so that a partial line left by an earlier client
// is not prepended.
void PtyHost::acceptClient() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    for (Client& c : clients_) {
        if (c.fd < 0) {
            c.fd = fd;
            c.in.clear();
            return;
        }
    }
    writeAll(fd, "error: too many control clients\n");
    close(fd);
}

// One read of at most 512 bytes per call. EAGAIN and EINTR count as "still open", and 0 as end of
// input. Each complete line, without its '\n', is executed and answered on answerFd: stdout for
// standard input, the socket itself for a client. A quit request still lets the remaining buffered
// lines of this call run.
bool PtyHost::readCommands(int fd, std::string& buffer, int answerFd) {
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    buffer.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
        std::string answer;
        const ControlResult r =
            executeControl(std::string_view(buffer).substr(0, nl), line_, now(), answer);
        buffer.erase(0, nl + 1);
        writeAll(answerFd, answer);
        if (r.quit) quit_ = true;
    }
    // A partial line longer than 1024 bytes, e.g. 2000 bytes with no newline, is thrown away
    // whole.
    if (buffer.size() > 1024) buffer.clear();  // no command is that long
    return true;
}

// out_ holds one chunk taken from the line. A new chunk is taken only after the last one has been
// fully written, so bytes reach the device in order. takeDue hands over at most 4096 bytes that
// are due at time t.
void PtyHost::writeOut(Micros t) {
    if (outLen_ == 0) outLen_ = line_.takeDue(t, out_.data(), out_.size());
    if (outLen_ == 0) return;
    // The chunk is still taken from the line, so its timing goes on even with no reader.
    if (master_ < 0 || hangup_) {
        outLen_ = 0;  // nobody listens: the bytes are lost on the line
        return;
    }
    const ssize_t n = write(master_, out_.data(), outLen_);
    if (n > 0) {
        // A partial write moves the rest to the front: 10 pending bytes with 4 written leave 6 at
        // out_[0].
        std::memmove(out_.data(), out_.data() + n, outLen_ - static_cast<std::size_t>(n));
        outLen_ -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        outLen_ = 0;
    }
}

// SIGINT, SIGTERM and SIGHUP are blocked and read through signalfd. They then end the loop
// normally, so the destructor can remove the port link and the socket file. Exit statuses: 2 for
// setup errors, 1 for pseudo-terminal or poll failures, 0 after a quit.
int PtyHost::run() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGHUP);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    signalFd_ = signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) sigprocmask(SIG_UNBLOCK, &sigs, nullptr);  // then they end us at once

    stdinOpen_ = options_.readStdin;
    if (!openControlSocket()) return 2;
    // The line is advanced first, so a "closed" fault active at start creates no device. The loop
    // opens one once the fault window ends.
    line_.advance(now());
    if (!line_.faults().closed.active(now())) {
        if (!openPty()) {
            std::fprintf(stderr, "lasersim: cannot open a pseudo-terminal: %s\n",
                         std::strerror(errno));
            return 1;
        }
        if (!linkPort()) return 2;
        announce();
    }

    while (!quit_) {
        const Micros t = now();
        line_.advance(t);
        const bool wantClosed = line_.faults().closed.active(t);
        // The "closed" fault window is followed from both sides: entering it removes the device,
        // and leaving it creates a new one with a new path and link.
        if (wantClosed && master_ >= 0) {
            // The port link goes first, as a pulled adapter's device node does: a server
            // retrying the port must not open a pseudo-terminal that gets the old number.
            unlinkPort();
            closePty();
            line_.resetLine(t);
        } else if (!wantClosed && master_ < 0) {
            if (!openPty()) {
                std::fprintf(stderr, "lasersim: cannot reopen a pseudo-terminal\n");
                return 1;
            }
            if (!linkPort()) return 2;
            announce();
        }
        writeOut(t);

        // Eight slots exactly fit signalfd, master, stdin, listener and four clients. Each *Idx
        // holds a descriptor's slot in fds, or -1 when that descriptor is not polled this pass.
        std::array<pollfd, 8> fds{};
        std::size_t nfds = 0;
        int masterIdx = -1, stdinIdx = -1, listenIdx = -1, sigIdx = -1;
        std::array<int, 4> clientIdx{-1, -1, -1, -1};
        if (signalFd_ >= 0) {
            sigIdx = static_cast<int>(nfds);
            fds[nfds++] = {signalFd_, POLLIN, 0};
        }
        if (master_ >= 0 && !hangup_) {
            masterIdx = static_cast<int>(nfds);
            fds[nfds++] = {master_, static_cast<short>(POLLIN | (outLen_ > 0 ? POLLOUT : 0)), 0};
        }
        if (stdinOpen_) {
            stdinIdx = static_cast<int>(nfds);
            fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (listenFd_ >= 0) {
            listenIdx = static_cast<int>(nfds);
            fds[nfds++] = {listenFd_, POLLIN, 0};
        }
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i].fd < 0) continue;
            clientIdx[i] = static_cast<int>(nfds);
            fds[nfds++] = {clients_[i].fd, POLLIN, 0};
        }

        // The wait is rounded up to whole milliseconds, so poll never wakes before the event: 1500
        // µs gives (1500 + 999) / 1000 = 2 ms. An event already past clamps to 0. No event, or a
        // far one, waits at most 1 s.
        const Micros next = line_.nextEvent(t);
        int timeout = 1000;
        if (next != FaultWindow::kForever)
            timeout = static_cast<int>(std::clamp<Micros>((next - t + 999) / 1000, 0, 1000));
        if (hangup_) timeout = std::min(timeout, kHangupPollMs);
        if (poll(fds.data(), nfds, timeout) < 0 && errno != EINTR) return 1;
        // Cleared after the wait, so the master returns to the next poll set. If the server still
        // has the device closed, POLLHUP sets the flag again.
        if (hangup_) hangup_ = false;  // look at the device side again

        if (sigIdx >= 0 && (fds[static_cast<std::size_t>(sigIdx)].revents & POLLIN)) {
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) > 0) quit_ = true;
        }
        if (masterIdx >= 0) {
            const short ev = fds[static_cast<std::size_t>(masterIdx)].revents;
            // One read of up to 1024 bytes per pass; any bytes left are reported again by the next
            // poll.
            if (ev & POLLIN) {
                uint8_t buf[1024];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) line_.receive(buf, static_cast<std::size_t>(n), now());
            }
            // POLLHUP together with POLLIN means data is still queued, so the hang-up is handled
            // only once reading has drained it. tcflush discards what is queued in both
            // directions.
            if ((ev & (POLLHUP | POLLERR)) && !(ev & POLLIN)) {
                // The server closed its side: drop what was meant for it and wait for it
                // to open the device again, checking now and then instead of spinning.
                hangup_ = true;
                line_.resetLine(now());
                outLen_ = 0;
                tcflush(master_, TCIOFLUSH);
            }
            if (ev & POLLOUT) writeOut(now());
        }
        // Any event counts, including POLLHUP at end of input; readCommands then reads 0 bytes and
        // stdin is no longer polled.
        if (stdinIdx >= 0 && fds[static_cast<std::size_t>(stdinIdx)].revents) {
            if (!readCommands(STDIN_FILENO, stdinBuf_, STDOUT_FILENO)) stdinOpen_ = false;
        }
        if (listenIdx >= 0 && (fds[static_cast<std::size_t>(listenIdx)].revents & POLLIN))
            acceptClient();
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (clientIdx[i] < 0 || !fds[static_cast<std::size_t>(clientIdx[i])].revents) continue;
            // At end of input or a read error, the client is closed and its slot is freed for
            // acceptClient.
            if (!readCommands(clients_[i].fd, clients_[i].in, clients_[i].fd)) {
                close(clients_[i].fd);
                clients_[i].fd = -1;
            }
        }
    }
    return 0;
}

}  // namespace lasersim
