// Message ports: the stand-in for a window that receives posted messages.
//
// A port is a named FIFO "<runtime dir>/port-<id as 8 hex digits>" (mode 0600) with a
// nonzero 31-bit id. Its owner keeps it open for reading and writing on one descriptor that
// any event loop can poll; so the port never reports end-of-file and holds at least 1,000
// unread messages (a FIFO buffers 64 KiB; 12-byte writes are atomic). A message is 12
// bytes, little-endian: msg, wParam, lParam. Posting never blocks and never raises SIGPIPE;
// a post to a port that is gone or full fails.
#pragma once

#include "platform/unique_fd.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace kx::platform {

struct PortMessage {
    uint32_t msg;
    uint32_t wparam;
    uint32_t lparam;
};

inline constexpr std::size_t kPortMessageSize = 12;

// Outcome of a post. `gone` means the port's owner has ended or closed it: no file, or no
// reader any more. A port that is merely full is still there.
enum class PostResult { posted, full, gone, failed };

// Owner side of a port.
class MessagePort {
public:
    MessagePort() = default;
    MessagePort(MessagePort&& other) noexcept;
    MessagePort& operator=(MessagePort&& other) noexcept;
    MessagePort(const MessagePort&) = delete;
    MessagePort& operator=(const MessagePort&) = delete;
    ~MessagePort() { close(); }

    // Creates a port with a fresh random id in `runtimeDir`; false on failure.
    bool open(const std::string& runtimeDir);
    // Removes the port: later posts to its id fail.
    void close();

    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    uint32_t id() const { return id_; }
    // Bytes the port buffers (at least 12,000 when open succeeded).
    int capacity() const;

    // 1 = one message read, 0 = none waiting, -1 = error.
    int read(PortMessage& m) const { return readPort(fd_.get(), m); }
    static int readPort(int fd, PortMessage& m);

private:
    UniqueFd fd_;
    uint32_t id_ = 0;
    std::string path_;
};

// Sender side: posts to ports of one runtime folder. Keeps the write ends of the ports it
// posted to last open (a few dozen), so that a post is one write; a cached end whose port has
// gone is dropped at its next failed write and the port opened afresh.
class PortPoster {
public:
    PortPoster() = default;
    explicit PortPoster(const std::string& runtimeDir) { setDir(runtimeDir); }
    PortPoster(const PortPoster&) = delete;
    PortPoster& operator=(const PortPoster&) = delete;
    ~PortPoster() { forget(); }
    void setDir(const std::string& runtimeDir);

    // Posts one message to the port `id`; false when it is gone, full or not a port.
    bool post(uint32_t id, const PortMessage& m) { return deliver(id, m) == PostResult::posted; }
    // The same, telling why a post failed.
    PostResult deliver(uint32_t id, const PortMessage& m);

private:
    struct Entry {
        uint32_t id = 0;
        uint32_t used = 0;
        int fd = -1;
    };
    static constexpr std::size_t kCached = 32;
    int openPort(uint32_t id, PostResult& why) const;
    void forget();

    std::string prefix_;  // "<runtime dir>/port-"
    std::mutex lock_;
    std::array<Entry, kCached> cache_{};
    uint32_t clock_ = 0;
};

// Keeps SIGPIPE blocked in the calling thread while it lives, so that a series of posts (a
// fan-out) masks signals once instead of once per post; a SIGPIPE that those posts caused is
// taken back when it ends.
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    bool active_ = false;
    bool wasBlocked_ = false;
};

// write(2) that never raises SIGPIPE in this process: SIGPIPE is blocked in the calling thread
// for the write, and one the write caused is taken back before unblocking. Sets errno.
long writeNoSigpipe(int fd, const void* data, std::size_t len);

// Removes the ports in `runtimeDir` whose owner has gone (no reader) and that are older than a
// minute; opening a port does this first.
void removeStalePorts(const std::string& runtimeDir);

// True when the port `id` in `runtimeDir` is gone: its file does not exist, or nobody reads it
// any more (its owner has ended, also by kill -9). A port that cannot be judged (not a valid
// id, no access) is not gone.
bool portGone(const std::string& runtimeDir, uint32_t id);

// Path of the port `id` in `runtimeDir`.
std::string portPath(const std::string& runtimeDir, uint32_t id);

}  // namespace kx::platform
