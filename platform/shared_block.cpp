// The named shared block and its mutex with a crash-safe lifetime (see shared_block.h).
#include "platform/shared_block.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace kx::platform {

namespace {

// Opens or creates the lock file read-write with mode 0600. O_NOFOLLOW makes the open fail when
// the last path part is a symbolic link. O_CLOEXEC keeps the descriptor, and with it the flock
// tied to it, out of programs this process executes.
UniqueFd openLockFile(const std::string& path) {
    return UniqueFd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
}

// A found object is usable only as a regular file of the effective user, with no group or other
// permission bits, and exactly `size` bytes long. A failing fstat counts as unusable. Example:
// mode 0640 gives 0640 & 0077 = 040, so the object is refused.
bool privateFile(int fd, std::size_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0 &&
           static_cast<std::size_t>(st.st_size) == size;
}

// Creates a fresh, zero-filled object of `size` bytes; nothing of that name may exist.
UniqueFd createObject(const std::string& name, std::size_t size) {
    // O_EXCL makes this fail with EEXIST when the name already exists. openObjects reports that
    // case as a foreign object.
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return fd;
    // fchmod sets 0600 whatever the umask removed. ftruncate grows the empty object to `size` zero
    // bytes. On either failure the name is unlinked, so no half-made object stays behind.
    if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
        ::shm_unlink(name.c_str());
        return UniqueFd();
    }
    return fd;
}

// Where the system keeps a POSIX shared-memory object of that name.
std::string objectPath(const std::string& name) {
    // The name carries its leading slash, so "/x" becomes "/dev/shm/x". The path is used only for
    // stat and for messages.
    return "/dev/shm" + name;
}

// Why an existing object cannot be used, in words: who owns it, what to remove and why.
std::string objectProblem(const std::string& name, const struct stat& st, std::size_t size) {
    // The checks run in order: owner, then type and mode, then size. The first one that fails is
    // the one described.
    const std::string path = objectPath(name);
    const unsigned me = ::geteuid();
    if (st.st_uid != me) {
        return path + " belongs to " + userText(st.st_uid) + ", not to " + userText(me) +
               ", who runs this program. This user's programs refuse a shared-memory object "
               "that another user controls, since that user could read and change the laser's "
               "status and commands. Remove it (as its owner or as root: rm " +
               path + ") and start again";
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0077) != 0) {
        char mode[8];
        // Prints the permission and special bits as four octal digits, for example 0644.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " is open to other users (mode " + mode +
               "), so this user's programs do not use it. Remove it (rm " + path +
               ") once no program of this user runs";
    }
    return path + " has " + std::to_string(st.st_size) + " bytes instead of " +
           std::to_string(size) +
           ": it belongs to another version of the programs. End the programs that use it, "
           "or remove it (rm " +
           path + ") once none of them runs";
}

std::string errorText(int err) {
    // Turns an errno value into its standard message text.
    return std::generic_category().message(err);
}

}  // namespace

const char* SharedBlock::statusText(Status s) {
    switch (s) {
        case Status::ok:
            return "ok";
        case Status::noRuntimeDir:
            return "runtime folder unusable";
        case Status::lockFile:
            return "lock file cannot be opened";
        case Status::guardTimeout:
            return "guard lock timed out";
        case Status::createFailed:
            return "shared memory cannot be created";
        case Status::foreignObject:
            return "shared memory object of wrong owner or size";
        case Status::mapFailed:
            return "shared memory cannot be mapped";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

// Polls a non-blocking exclusive flock instead of blocking, so the wait can be bounded. The pause
// doubles from 50 µs (50, 100, ... 3200) and then stays at 5000 µs. The deadline is checked only
// after a failed try, so even a zero wait tries once. Errors other than EWOULDBLOCK or EINTR give
// up at once.
bool SharedBlock::lockGuard(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(guardFd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

void SharedBlock::unlockGuard() {
    ::flock(guardFd_.get(), LOCK_UN);
}

SharedBlock::Status SharedBlock::attach(std::size_t size, std::chrono::milliseconds guardWait,
                                        Initialiser init) {
    // A second attach changes nothing: it returns ok and leaves created() and problem() as they
    // were.
    if (attached()) return Status::ok;
    problem_.clear();
    std::string why;
    const std::string dir = runtimeDir(&why);
    if (dir.empty()) {
        problem_ = "no private runtime folder: " + why;
        return Status::noRuntimeDir;
    }
    stem_ = dir + "/" + shmPrefix() + "kestranmem";
    guardFd_ = openLockFile(stem_ + ".guard");
    // Only the first failure is recorded, with the errno of the open that just failed.
    if (!guardFd_.valid()) problem_ = stem_ + ".guard cannot be opened (" + errorText(errno) + ")";
    lifeFd_ = openLockFile(stem_ + ".life");
    if (guardFd_.valid() && !lifeFd_.valid())
        problem_ = stem_ + ".life cannot be opened (" + errorText(errno) + ")";
    // Both lock descriptors are closed on either failure, so a later attach starts from nothing.
    if (!guardFd_.valid() || !lifeFd_.valid()) {
        guardFd_.reset();
        lifeFd_.reset();
        return Status::lockFile;
    }
    // The guard serialises attach and detach across processes. On timeout nothing stays open.
    if (!lockGuard(guardWait)) {
        problem_ = stem_ + ".guard stayed locked by another process for the whole wait";
        guardFd_.reset();
        lifeFd_.reset();
        return Status::guardTimeout;
    }
    blockName_ = shmName("kestranmem");
    mutexName_ = shmName("kestrandll32");
    size_ = size;

    // Alone when nobody holds the lifetime file: everything found is left over from a run
    // whose processes are gone.
    const bool alone = ::flock(lifeFd_.get(), LOCK_EX | LOCK_NB) == 0;
    // Only the process that is alone removes leftovers and creates both objects. Every other
    // process opens what exists and checks it.
    Status st = openObjects(alone, init);
    // The shared flock is taken while the guard is still held. When the exclusive lock was taken
    // just before, this is a conversion, and the lock is briefly free during it; no other attacher
    // can pass the guard and see that gap. Failing to get the lock fails the attach.
    if (st == Status::ok && ::flock(lifeFd_.get(), LOCK_SH | LOCK_NB) != 0) st = Status::lockFile;
    // On any failure everything mapped is undone. A process that was alone also removes the
    // objects it may have just created, since no one else uses them.
    if (st != Status::ok) {
        unmapObjects();
        if (alone) {
            ::shm_unlink(blockName_.c_str());
            ::shm_unlink(mutexName_.c_str());
        }
        ::flock(lifeFd_.get(), LOCK_UN);
        lifeFd_.reset();
    }
    // The guard is released and closed in every outcome past this point. On success the lifetime
    // descriptor stays open, because closing it would drop the shared lock.
    unlockGuard();
    guardFd_.reset();
    created_ = st == Status::ok && alone;
    return st;
}

SharedBlock::Status SharedBlock::openObjects(bool fresh, Initialiser init) {
    // A name that cannot be had: an object left in the way (by another user, whose object
    // this user may not remove) is told as such, with its owner.
    auto failed = [&](const std::string& name, std::size_t size, int err) {
        // A name that exists and was refused with EEXIST, EACCES or EPERM is reported with its
        // owner and what to remove. Any other error is a plain creation or open failure.
        struct stat st {};
        if (::stat(objectPath(name).c_str(), &st) == 0 &&
            (err == EEXIST || err == EACCES || err == EPERM)) {
            problem_ = objectProblem(name, st, size);
            return Status::foreignObject;
        }
        problem_ = objectPath(name) + " cannot be " + (fresh ? "created (" : "opened (") +
                   errorText(err) + ")";
        return Status::createFailed;
    };
    // Each object is made afresh or opened as found, then checked before the next one.
    auto take = [&](const std::string& name, std::size_t size, UniqueFd& fd) {
        fd = fresh ? createObject(name, size)
                   : UniqueFd(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
        if (!fd.valid()) return failed(name, size, errno);
        if (privateFile(fd.get(), size)) return Status::ok;
        struct stat st {};
        ::fstat(fd.get(), &st);
        problem_ = objectProblem(name, st, size);
        return Status::foreignObject;
    };
    // Leftovers of a dead run are unlinked first. One that cannot be removed, such as another
    // user's, then makes the O_EXCL creation fail, and it is reported as foreign.
    if (fresh) {
        ::shm_unlink(blockName_.c_str());
        ::shm_unlink(mutexName_.c_str());
    }
    // The block comes before the mutex page. Descriptors already set when a step fails are closed
    // by unmapObjects in attach.
    if (const Status st = take(blockName_, size_, blockFd_); st != Status::ok) return st;
    if (const Status st = take(mutexName_, kMutexPageSize, mutexFd_); st != Status::ok) return st;
    void* block = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, blockFd_.get(), 0);
    if (block == MAP_FAILED) {
        problem_ = objectPath(blockName_) + " cannot be mapped (" + errorText(errno) + ")";
        return Status::mapFailed;
    }
    data_ = static_cast<std::byte*>(block);
    void* page =
        ::mmap(nullptr, kMutexPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, mutexFd_.get(), 0);
    if (page == MAP_FAILED) {
        problem_ = objectPath(mutexName_) + " cannot be mapped (" + errorText(errno) + ")";
        return Status::mapFailed;
    }
    page_ = static_cast<MutexPage*>(page);
    // The mutex page is initialised, and then `init` fills the zeroed block, while this process
    // still holds the guard. No other process can attach before the block is filled.
    if (fresh) {
        RobustMutex::initialise(page_);
        if (init) init(data_, size_);
    } else if (std::atomic_ref<uint32_t>(page_->magic).load() != kMutexMagic) {
        problem_ = objectPath(mutexName_) +
                   " is not a mutex page of these programs. End the programs that use it, or "
                   "remove it (rm " +
                   objectPath(mutexName_) + ") once none of them runs";
        return Status::foreignObject;
    }
    if (!mutex_.bind(mutexFd_.get(), page_)) {
        problem_ =
            objectPath(mutexName_) + ": no slot lock can be taken (" + errorText(errno) + ")";
        return Status::lockFile;
    }
    return Status::ok;
}

// Works on a partly built state: null mappings are skipped. The mutex is unbound before its page
// goes away.
void SharedBlock::unmapObjects() {
    mutex_.unbind();
    if (data_) ::munmap(data_, size_);
    if (page_) ::munmap(page_, kMutexPageSize);
    data_ = nullptr;
    page_ = nullptr;
    blockFd_.reset();
    mutexFd_.reset();
}

void SharedBlock::detach() {
    if (!attached()) return;
    // attach closed the guard, so detach reopens it.
    guardFd_ = openLockFile(stem_ + ".guard");
    // Waits up to 20 s. Without the guard, detach still unmaps and drops its lock but never
    // unlinks, since another process might be between its own checks.
    const bool guarded = guardFd_.valid() && lockGuard(std::chrono::milliseconds(20000));
    unmapObjects();
    // The exclusive try succeeds only when no other process holds the shared lock, which makes
    // this process the last one out. Its own shared lock is converted.
    if (guarded && ::flock(lifeFd_.get(), LOCK_EX | LOCK_NB) == 0) {
        ::shm_unlink(blockName_.c_str());
        ::shm_unlink(mutexName_.c_str());
    }
    ::flock(lifeFd_.get(), LOCK_UN);
    lifeFd_.reset();
    if (guarded) unlockGuard();
    guardFd_.reset();
    created_ = false;
}

}  // namespace kx::platform
