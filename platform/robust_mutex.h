// The block's cross-process mutex: a lock that a process which dies while holding it gives up
// by itself, that 32-bit and 64-bit processes share, and that is waited for with a deadline.
//
// Ownership across processes is an open-file-description lock (F_OFD_SETLK) on the mutex
// object: the kernel drops it when the holder dies, whatever its word size. (A pthread mutex
// cannot be shared here: its layout differs between the 32-bit and the 64-bit ABI.) Threads
// of one process queue on an in-process timed mutex first. A waiter sleeps on a futex that
// every unlock bumps, so it wakes at once when the lock is given back and at least every few
// milliseconds otherwise (to notice a holder that died). The holder's pid stays in the
// shared page while it holds the lock; finding it still set when the lock is obtained means
// the holder died with the lock: the wait reports ownerDied and the lock is consistent again.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace kx::platform {

// The shared page of the mutex; identical layout in 32-bit and 64-bit processes.
struct MutexPage {
    uint32_t magic;    // kMutexMagic once initialised
    uint32_t seq;      // bumped by every unlock (futex word)
    uint32_t waiters;  // processes sleeping on seq
    int32_t owner;     // pid of the holder, 0 = free
};

inline constexpr uint32_t kMutexMagic = 0x4b584d31;  // "KXM1"
inline constexpr std::size_t kMutexPageSize = 4096;

class RobustMutex {
public:
    enum class Wait { obtained, ownerDied, timeout, failed };

    RobustMutex() = default;
    RobustMutex(const RobustMutex&) = delete;
    RobustMutex& operator=(const RobustMutex&) = delete;

    // Uses `page` (mapped from the object open as `fd`); both stay owned by the caller.
    void bind(int fd, MutexPage* page);
    void unbind();
    bool bound() const { return page_ != nullptr; }

    // Fills a freshly created page.
    static void initialise(MutexPage* page);

    // Waits at most `timeout`; obtained and ownerDied both mean the caller now holds it.
    Wait lock(std::chrono::milliseconds timeout);
    void unlock();

private:
    bool tryShared();
    std::timed_mutex local_;
    int fd_ = -1;
    MutexPage* page_ = nullptr;
};

}  // namespace kx::platform
