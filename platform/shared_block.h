// The named shared block and its mutex, with a lifetime that survives crashes: the block's
// content is created zeroed exactly when no live process has it attached.
//
// Two POSIX shared-memory objects, both mode 0600: the block ("/kestranmem.<uid>") and the
// page of its mutex ("/kestrandll32.<uid>"). Every attached process holds a shared flock on
// the lifetime file "<runtime dir>/<prefix>kestranmem.life"; the kernel drops it when the
// process ends, also by kill -9. Attaching and detaching run under an exclusive flock on a
// second file, "<prefix>kestranmem.guard" (flock conversions are not atomic): whoever finds
// the lifetime file free is alone, removes what a dead run left behind and creates both
// objects afresh; the last to detach removes them.
#pragma once

#include "platform/robust_mutex.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace kx::platform {

class SharedBlock {
public:
    enum class Status {
        ok,
        noRuntimeDir,   // the runtime folder cannot be made safe
        lockFile,       // a lock file cannot be opened
        guardTimeout,   // another process held the guard for the whole wait
        createFailed,   // a shared-memory object cannot be created or opened
        foreignObject,  // an object exists with the wrong owner, type or size
        mapFailed
    };

    SharedBlock() = default;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock() { detach(); }

    // Fills a freshly created (zeroed) block before any other process can see it.
    using Initialiser = void (*)(std::byte* data, std::size_t size);

    // Attaches the block of `size` bytes (its mutex included); waits at most `guardWait` for
    // the guard. Afterwards created() tells whether this process made the block afresh; then
    // `init` (when given) has run on it.
    Status attach(std::size_t size, std::chrono::milliseconds guardWait,
                  Initialiser init = nullptr);

    // Unmaps both objects and gives up the lifetime lock; removes the objects when no other
    // process has them attached. The caller must not hold the mutex.
    void detach();

    bool attached() const { return data_ != nullptr; }
    bool created() const { return created_; }
    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    RobustMutex& mutex() { return mutex_; }

    static const char* statusText(Status s);
    // The last failed attach in words: the exact object or folder, its owner, what to remove
    // and why (empty after a successful one).
    const std::string& problem() const { return problem_; }

private:
    bool lockGuard(std::chrono::milliseconds wait);
    void unlockGuard();
    Status openObjects(bool fresh, Initialiser init);
    void unmapObjects();

    std::string problem_;
    std::string stem_;  // runtime folder + prefix + "kestranmem", for the lock files
    std::string blockName_;
    std::string mutexName_;
    UniqueFd guardFd_;
    UniqueFd lifeFd_;
    UniqueFd blockFd_;
    UniqueFd mutexFd_;
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    MutexPage* page_ = nullptr;
    bool created_ = false;
    RobustMutex mutex_;
};

}  // namespace kx::platform
