// Message ports over named FIFOs (see message_port.h).
#include "platform/message_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace kx::platform {

namespace {

constexpr int kWantedCapacity = 65536;
constexpr int kLeastCapacity = 12000;  // 1,000 messages

void encode(const PortMessage& m, unsigned char* out) {
    const uint32_t v[3] = {m.msg, m.wparam, m.lparam};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(v[i] >> (8 * b));
    }
}

uint32_t decode32(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

uint32_t randomId() {
    uint32_t v = 0;
    while (v == 0) {
        if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
            v = static_cast<uint32_t>(::getpid()) * 2654435761u ^
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&v));
        }
        v &= 0x7fffffffu;
    }
    return v;
}

}  // namespace

namespace {

// Per thread: a SigpipeBlock is active, and one of its writes met a vanished reader.
thread_local bool tlsQuiet = false;
thread_local bool tlsPipeRaised = false;

sigset_t pipeSet() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

// Takes back the SIGPIPE a write of this thread caused.
void consumeSigpipe() {
    const sigset_t s = pipeSet();
    struct timespec zero {};
    while (sigtimedwait(&s, nullptr, &zero) < 0 && errno == EINTR) {
    }
}

}  // namespace

SigpipeBlock::SigpipeBlock() {
    if (tlsQuiet) return;  // an outer one is in charge
    const sigset_t s = pipeSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &s, &old);
    // With SIGPIPE unblocked before, nothing of it can be pending for this thread now, so a
    // pending one later is our writes' own. A caller that blocks SIGPIPE itself gets it left
    // pending, as for its own writes.
    wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
    active_ = true;
    tlsQuiet = true;
    tlsPipeRaised = false;
}

SigpipeBlock::~SigpipeBlock() {
    if (!active_) return;
    const int err = errno;
    if (tlsPipeRaised && !wasBlocked_) consumeSigpipe();
    if (!wasBlocked_) {
        const sigset_t s = pipeSet();
        pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    }
    tlsQuiet = false;
    tlsPipeRaised = false;
    errno = err;
}

long writeNoSigpipe(int fd, const void* data, std::size_t len) {
    SigpipeBlock quiet;
    ssize_t n;
    do {
        n = ::write(fd, data, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) tlsPipeRaised = true;
    return n;
}

std::string portPath(const std::string& runtimeDir, uint32_t id) {
    char name[16];
    std::snprintf(name, sizeof name, "port-%08x", static_cast<unsigned>(id));
    return runtimeDir + "/" + name;
}

MessagePort::MessagePort(MessagePort&& other) noexcept
    : fd_(std::move(other.fd_)), id_(other.id_), path_(std::move(other.path_)) {
    other.id_ = 0;
    other.path_.clear();
}

MessagePort& MessagePort::operator=(MessagePort&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::move(other.fd_);
        id_ = std::exchange(other.id_, 0);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void removeStalePorts(const std::string& runtimeDir) {
    DIR* dir = ::opendir(runtimeDir.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const struct dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "port-", 5) != 0 || std::strlen(e->d_name) != 13) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A port just being made has no reader for a moment: only old ones are judged.
        if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid() || now - st.st_mtime < 60) continue;
        UniqueFd probe(
            ::openat(dfd, e->d_name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        if (!probe.valid() && errno == ENXIO) ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(dir);
}

bool MessagePort::open(const std::string& runtimeDir) {
    close();
    if (runtimeDir.empty()) return false;
    removeStalePorts(runtimeDir);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const uint32_t id = randomId();
        std::string path = portPath(runtimeDir, id);
        if (::mkfifo(path.c_str(), 0600) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Read and write on one descriptor: the FIFO never shows end-of-file to its owner,
        // and opening does not wait for a writer.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            ::unlink(path.c_str());
            return false;
        }
        ::fchmod(fd.get(), 0600);
        if (::fcntl(fd.get(), F_GETPIPE_SZ) < kWantedCapacity) {
            ::fcntl(fd.get(), F_SETPIPE_SZ, kWantedCapacity);
        }
        if (::fcntl(fd.get(), F_GETPIPE_SZ) < kLeastCapacity) {
            ::unlink(path.c_str());
            return false;
        }
        fd_ = std::move(fd);
        id_ = id;
        path_ = std::move(path);
        return true;
    }
    return false;
}

void MessagePort::close() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
    id_ = 0;
}

int MessagePort::capacity() const {
    return fd_.valid() ? ::fcntl(fd_.get(), F_GETPIPE_SZ) : 0;
}

int MessagePort::readPort(int fd, PortMessage& m) {
    if (fd < 0) return -1;
    unsigned char buf[kPortMessageSize];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    if (n != static_cast<ssize_t>(sizeof buf)) return -1;
    m.msg = decode32(buf);
    m.wparam = decode32(buf + 4);
    m.lparam = decode32(buf + 8);
    return 1;
}

void PortPoster::setDir(const std::string& runtimeDir) {
    std::lock_guard<std::mutex> g(lock_);
    forget();
    prefix_ = runtimeDir.empty() ? std::string() : runtimeDir + "/port-";
}

void PortPoster::forget() {
    for (auto& e : cache_) {
        if (e.fd >= 0) ::close(e.fd);
        e = Entry{};
    }
}

int PortPoster::openPort(uint32_t id, PostResult& why) const {
    why = PostResult::failed;
    char path[4096];
    const int n =
        std::snprintf(path, sizeof path, "%s%08x", prefix_.c_str(), static_cast<unsigned>(id));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return -1;
    // No reader (a port whose owner is gone) fails with ENXIO; never waits.
    UniqueFd fd(::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENXIO) why = PostResult::gone;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    return fd.release();
}

PostResult PortPoster::deliver(uint32_t id, const PortMessage& m) {
    if (id == 0 || id > 0x7fffffffu) return PostResult::failed;
    unsigned char buf[kPortMessageSize];
    encode(m, buf);
    std::lock_guard<std::mutex> g(lock_);
    if (prefix_.empty()) return PostResult::failed;
    ++clock_;
    Entry* slot = nullptr;
    for (auto& e : cache_) {
        if (e.fd >= 0 && e.id == id) slot = &e;
    }
    if (slot) {
        if (writeNoSigpipe(slot->fd, buf, sizeof buf) == static_cast<long>(sizeof buf)) {
            slot->used = clock_;
            return PostResult::posted;
        }
        if (errno == EAGAIN) return PostResult::full;  // the port is still there
        ::close(slot->fd);  // gone, or replaced by a new port of the same id
        *slot = Entry{};
    }
    PostResult why = PostResult::failed;
    const int fd = openPort(id, why);
    if (fd < 0) return why;
    if (writeNoSigpipe(fd, buf, sizeof buf) != static_cast<long>(sizeof buf)) {
        why = errno == EAGAIN  ? PostResult::full
              : errno == EPIPE ? PostResult::gone
                               : PostResult::failed;
        ::close(fd);
        return why;
    }
    if (!slot) {
        slot = &cache_[0];
        for (auto& e : cache_) {
            if (e.fd < 0) {
                slot = &e;
                break;
            }
            if (e.used < slot->used) slot = &e;
        }
        if (slot->fd >= 0) ::close(slot->fd);
    }
    *slot = Entry{id, clock_, fd};
    return PostResult::posted;
}

bool portGone(const std::string& runtimeDir, uint32_t id) {
    if (runtimeDir.empty() || id == 0 || id > 0x7fffffffu) return false;
    const std::string path = portPath(runtimeDir, id);
    // Opening for writing without waiting fails with ENXIO exactly when no process has the
    // FIFO open for reading; the owner keeps it open for reading as long as it lives.
    UniqueFd probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (probe.valid()) return false;
    return errno == ENOENT || errno == ENXIO;
}

}  // namespace kx::platform
