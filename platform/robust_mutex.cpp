// The block's cross-process mutex (see robust_mutex.h).
#include "platform/robust_mutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

namespace kx::platform {

namespace {

// Word layout: bits 0 to 30 hold the holder's slot, bit 31 marks a waiter, and 0 means free.
constexpr uint32_t kWaitersBit = 0x80000000u;
constexpr uint32_t kSlotMask = 0x7fffffffu;
// How long a waiter sleeps before it checks whether the holder still lives.
constexpr auto kSlice = std::chrono::milliseconds(10);

// Sleeps while *word == expected, at most `limit`; false when the time ran out.
bool futexWait(uint32_t* word, uint32_t expected, std::chrono::nanoseconds limit) {
    // The timeout is relative. Only ETIMEDOUT counts as the time running out; a changed word
    // (EAGAIN) or a signal also returns true, and the caller reloads the word.
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(limit.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(limit.count() % 1000000000);
    const long r = ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
    return !(r != 0 && errno == ETIMEDOUT);
}

void futexWakeOne(uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Locks one byte at the offset equal to the slot number.
struct flock slotRange(short type, uint32_t slot) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(slot);
    fl.l_len = 1;
    return fl;
}

}  // namespace

void RobustMutex::initialise(MutexPage* page) {
    page->word = 0;
    page->nextSlot = 0;
    page->reserved = 0;
    // The magic is stored last, with release ordering, after the other fields are zeroed.
    std::atomic_ref<uint32_t>(page->magic).store(kMutexMagic, std::memory_order_release);
}

bool RobustMutex::bind(int fd, MutexPage* page) {
    unbind();
    std::atomic_ref<uint32_t> next(page->nextSlot);
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Slot 0 is skipped because 0 means free, e.g. a counter at 0x7fffffff wraps to 0. A slot
        // whose byte another description still locks fails F_OFD_SETLK and the next is drawn, for
        // up to 64 tries.
        const uint32_t slot = (next.fetch_add(1) + 1) & kSlotMask;
        if (slot == 0) continue;
        struct flock fl = slotRange(F_WRLCK, slot);
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            fd_ = fd;
            page_ = page;
            slot_ = slot;
            return true;
        }
    }
    return false;
}

void RobustMutex::unbind() {
    if (page_) {
        struct flock fl = slotRange(F_UNLCK, slot_);
        ::fcntl(fd_, F_OFD_SETLK, &fl);
    }
    fd_ = -1;
    page_ = nullptr;
    slot_ = 0;
}

bool RobustMutex::slotAlive(uint32_t slot) const {
    struct flock fl = slotRange(F_WRLCK, slot);
    // F_UNLCK means no other open file description holds that byte, so its binder has unbound or
    // died.
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: keep waiting
    return fl.l_type != F_UNLCK;
}

// Holds local_ from here until unlock after obtained or ownerDied, so one thread per process
// competes for the word; local_ is released on timeout.
RobustMutex::Wait RobustMutex::lock(std::chrono::milliseconds timeout) {
    if (!page_) return Wait::failed;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!local_.try_lock_until(deadline)) return Wait::timeout;

    std::atomic_ref<uint32_t> word(page_->word);
    uint32_t seen = 0;
    // Uncontended path: 0 becomes our slot with no system call.
    if (word.compare_exchange_strong(seen, slot_, std::memory_order_acquire)) {
        return Wait::obtained;
    }
    for (;;) {
        if (seen == 0) {
            // Taken after a wait: others may still sleep, so keep the waiters bit.
            if (word.compare_exchange_strong(seen, slot_ | kWaitersBit,
                                             std::memory_order_acquire)) {
                return Wait::obtained;
            }
            continue;
        }
        // The waiters bit is set before sleeping so that unlock knows to wake; futexWait compares
        // against seen with the bit and returns at once if the word has moved.
        if ((seen & kWaitersBit) == 0) {
            if (!word.compare_exchange_strong(seen, seen | kWaitersBit)) continue;
            seen |= kWaitersBit;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            local_.unlock();
            return Wait::timeout;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        const bool woken =
            futexWait(&page_->word, seen, std::min<std::chrono::nanoseconds>(left, kSlice));
        // Liveness is checked only after a slice timed out, so a dead holder is found within about
        // 10 ms.
        if (!woken && !slotAlive(seen & kSlotMask)) {
            // The holder died with the lock: take it over as it stands.
            if (word.compare_exchange_strong(seen, slot_ | kWaitersBit,
                                             std::memory_order_acquire)) {
                return Wait::ownerDied;
            }
            continue;
        }
        seen = word.load(std::memory_order_relaxed);
    }
}

void RobustMutex::unlock() {
    if (!page_) return;
    std::atomic_ref<uint32_t> word(page_->word);
    // Clears the word, then wakes one sleeper only if one marked itself; that sleeper takes the
    // lock with the bit kept.
    const uint32_t was = word.exchange(0, std::memory_order_release);
    if (was & kWaitersBit) futexWakeOne(&page_->word);
    local_.unlock();
}

}  // namespace kx::platform
