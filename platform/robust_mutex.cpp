// The block's cross-process mutex (see robust_mutex.h).
#include "platform/robust_mutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace kx::platform {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(5);

void futexWait(uint32_t* word, uint32_t expected, std::chrono::nanoseconds limit) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(limit.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(limit.count() % 1000000000);
    ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void futexWakeAll(uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool setLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

void RobustMutex::bind(int fd, MutexPage* page) {
    fd_ = fd;
    page_ = page;
}

void RobustMutex::unbind() {
    fd_ = -1;
    page_ = nullptr;
}

void RobustMutex::initialise(MutexPage* page) {
    page->seq = 0;
    page->waiters = 0;
    page->owner = 0;
    std::atomic_ref<uint32_t>(page->magic).store(kMutexMagic, std::memory_order_release);
}

bool RobustMutex::tryShared() {
    return setLock(fd_, F_WRLCK);
}

RobustMutex::Wait RobustMutex::lock(std::chrono::milliseconds timeout) {
    if (!page_) return Wait::failed;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!local_.try_lock_until(deadline)) return Wait::timeout;

    std::atomic_ref<uint32_t> seq(page_->seq);
    std::atomic_ref<uint32_t> waiters(page_->waiters);
    for (;;) {
        const uint32_t seen = seq.load(std::memory_order_acquire);
        if (tryShared()) break;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            local_.unlock();
            return Wait::failed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            local_.unlock();
            return Wait::timeout;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        waiters.fetch_add(1, std::memory_order_acq_rel);
        futexWait(&page_->seq, seen, std::min<std::chrono::nanoseconds>(left, kSlice));
        waiters.fetch_sub(1, std::memory_order_acq_rel);
    }

    std::atomic_ref<int32_t> owner(page_->owner);
    const int32_t previous = owner.exchange(static_cast<int32_t>(::getpid()));
    return previous != 0 ? Wait::ownerDied : Wait::obtained;
}

void RobustMutex::unlock() {
    if (!page_) return;
    std::atomic_ref<int32_t>(page_->owner).store(0, std::memory_order_release);
    setLock(fd_, F_UNLCK);
    std::atomic_ref<uint32_t> seq(page_->seq);
    seq.fetch_add(1, std::memory_order_acq_rel);
    if (std::atomic_ref<uint32_t>(page_->waiters).load(std::memory_order_acquire) != 0) {
        futexWakeAll(&page_->seq);
    }
    local_.unlock();
}

}  // namespace kx::platform
