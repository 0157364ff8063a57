// The block's cross-process mutex: a lock that 32-bit and 64-bit processes share, that is
// waited for with a deadline, and that a process which dies while holding it gives up.
//
// A pthread mutex cannot be shared here: its layout differs between the 32-bit and the
// 64-bit ABI. This lock is a 32-bit futex word in the shared page that holds the holder's
// slot number (bit 31: somebody waits). Every process that binds the mutex draws a slot
// number of its own and holds an open-file-description lock (F_OFD_SETLK) on the byte at
// that offset of the mutex object for as long as it is bound; the kernel drops that lock
// when the process dies, also by kill -9. A waiter that has slept a slice without being
// woken asks the kernel whether the holder's slot lock still exists; when it does not, the
// holder is dead and the waiter takes the lock over (ownerDied). Threads of one process queue
// on an in-process timed mutex first. Taking and giving back a free lock makes no system call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kx::platform {

// The shared page of the mutex; identical layout in 32-bit and 64-bit processes.
struct MutexPage {
    uint32_t magic;     // kMutexMagic once initialised
    uint32_t word;      // holder's slot | kWaitersBit, 0 = free (futex word)
    uint32_t nextSlot;  // last slot number handed out
    uint32_t reserved;
};

inline constexpr uint32_t kMutexMagic = 0x4b584d32;  // "KXM2"
inline constexpr std::size_t kMutexPageSize = 4096;

class RobustMutex {
public:
    enum class Wait { obtained, ownerDied, timeout, failed };

    RobustMutex() = default;
    RobustMutex(const RobustMutex&) = delete;
    RobustMutex& operator=(const RobustMutex&) = delete;

    // Uses `page`, mapped from the object open as `fd` (both stay owned by the caller), and
    // takes this process's slot. False when no slot could be taken.
    bool bind(int fd, MutexPage* page);
    // Gives the slot back; the caller must not hold the mutex.
    void unbind();
    bool bound() const { return page_ != nullptr; }

    // Fills a freshly created page.
    static void initialise(MutexPage* page);

    // Waits at most `timeout`; obtained and ownerDied both mean the caller now holds it.
    Wait lock(std::chrono::milliseconds timeout);
    void unlock();

private:
    bool slotAlive(uint32_t slot) const;
    std::timed_mutex local_;
    int fd_ = -1;
    MutexPage* page_ = nullptr;
    uint32_t slot_ = 0;
};

}  // namespace kx::platform
