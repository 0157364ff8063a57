// The shared block and its mutex with real processes: fresh content exactly when nobody
// else is attached (also after kill -9), private objects, a mutex that survives a holder's
// death and times out on a live holder.
#include "platform/shared_block.h"
#include "platform/tests/test_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kx::platform {
namespace {

constexpr std::size_t kSize = 1422058;
constexpr auto kWait = std::chrono::milliseconds(20000);

// A child process that runs `body` and reports one byte back through a pipe; the parent
// can let it go on by writing one byte.
class Child {
public:
    template <class F>
    explicit Child(F body) {
        EXPECT_EQ(::pipe(up_), 0);
        EXPECT_EQ(::pipe(down_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up_[0]);
            ::close(down_[1]);
            body(*this);
            ::_exit(0);
        }
        ::close(up_[1]);
        ::close(down_[0]);
    }
    ~Child() {
        ::close(up_[0]);
        ::close(down_[1]);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // In the child.
    void say(char c) { EXPECT_EQ(::write(up_[1], &c, 1), 1); }
    void waitGo() {
        char c;
        ssize_t n = ::read(down_[0], &c, 1);
        (void)n;
    }
    // In the parent.
    char hear() {
        char c = 0;
        return ::read(up_[0], &c, 1) == 1 ? c : 0;
    }
    void go() { EXPECT_EQ(::write(down_[1], "g", 1), 1); }
    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    int up_[2]{};
    int down_[2]{};
    pid_t pid_ = -1;
};

class SharedBlockTest : public ::testing::Test {
protected:
    testing::IsolatedNames names;
};

TEST_F(SharedBlockTest, FirstAttachCreatesZeroedPrivateObjectsLaterOnesShare) {
    SharedBlock a;
    ASSERT_EQ(a.attach(kSize, kWait), SharedBlock::Status::ok);
    EXPECT_TRUE(a.created());
    struct stat st {};
    ASSERT_EQ(::stat(names.blockPath().c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), kSize);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (std::size_t i = 0; i < kSize; i += 4093) ASSERT_EQ(a.data()[i], std::byte{0});
    a.data()[100] = std::byte{0x5a};

    SharedBlock b;
    ASSERT_EQ(b.attach(kSize, kWait), SharedBlock::Status::ok);
    EXPECT_FALSE(b.created());
    EXPECT_EQ(b.data()[100], std::byte{0x5a});
    b.detach();
    a.detach();
    EXPECT_NE(::stat(names.blockPath().c_str(), &st), 0);  // last one out removes it
}

TEST_F(SharedBlockTest, ContentSurvivesWhileAnyProcessLivesAndIsFreshAfterKill9) {
    {
        Child holder([](Child& self) {
            SharedBlock b;
            if (b.attach(kSize, kWait) != SharedBlock::Status::ok) self.say('e');
            b.data()[7916] = std::byte{'K'};
            self.say(b.created() ? 'c' : 'o');
            self.waitGo();
            ::raise(SIGKILL);  // no detach: the kernel alone cleans up
        });
        ASSERT_EQ(holder.hear(), 'c');
        SharedBlock mine;
        ASSERT_EQ(mine.attach(kSize, kWait), SharedBlock::Status::ok);
        EXPECT_FALSE(mine.created());
        EXPECT_EQ(mine.data()[7916], std::byte{'K'});
        mine.detach();  // the killed child is still attached: nothing is removed

        SharedBlock again;
        ASSERT_EQ(again.attach(kSize, kWait), SharedBlock::Status::ok);
        EXPECT_FALSE(again.created());
        EXPECT_EQ(again.data()[7916], std::byte{'K'});
        again.detach();
        holder.go();
        EXPECT_TRUE(WIFSIGNALED(holder.reap()));
    }
    // Everybody has gone, the last by kill -9 without detaching.
    SharedBlock fresh;
    ASSERT_EQ(fresh.attach(kSize, kWait), SharedBlock::Status::ok);
    EXPECT_TRUE(fresh.created());
    EXPECT_EQ(fresh.data()[7916], std::byte{0});
}

TEST_F(SharedBlockTest, ObjectOfWrongSizeIsRefusedWhileOthersAreAttached) {
    SharedBlock a;
    ASSERT_EQ(a.attach(kSize, kWait), SharedBlock::Status::ok);
    SharedBlock b;
    EXPECT_EQ(b.attach(kSize + 1, kWait), SharedBlock::Status::foreignObject);
    EXPECT_FALSE(b.attached());
    SharedBlock c;
    EXPECT_EQ(c.attach(kSize, kWait), SharedBlock::Status::ok);
}

// Another user's object in the way is refused, and the refusal names it, its owner and what
// to remove. Needs root, to make objects of another user.
constexpr uid_t kOtherUser = 65534;

TEST_F(SharedBlockTest, ForeignObjectWhileOthersAreAttachedIsNamedWithItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make an object of another user";
    // Somebody is attached (a lifetime lock is held), so the objects found are opened as they
    // are; the block belongs to another user.
    ASSERT_FALSE(names.runtimeDir().empty());
    ASSERT_TRUE(std::filesystem::create_directories(names.runtimeDir()));
    const std::string life = names.runtimeDir() + "/" + names.prefix() + "kestranmem.life";
    const UniqueFd holder(::open(life.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(::flock(holder.get(), LOCK_SH), 0);
    const std::string name = "/" + names.prefix() + "kestranmem." + std::to_string(::geteuid());
    const UniqueFd block(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(block.valid());
    ASSERT_EQ(::ftruncate(block.get(), kSize), 0);
    ASSERT_EQ(::fchown(block.get(), kOtherUser, kOtherUser), 0);

    SharedBlock b;
    EXPECT_EQ(b.attach(kSize, kWait), SharedBlock::Status::foreignObject);
    EXPECT_FALSE(b.attached());
    const std::string& why = b.problem();
    EXPECT_NE(why.find(names.blockPath() + " belongs to "), std::string::npos) << why;
    EXPECT_NE(why.find("(uid 65534)"), std::string::npos) << why;
    EXPECT_NE(why.find("rm " + names.blockPath()), std::string::npos) << why;
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    struct stat st {};
    ASSERT_EQ(::stat(names.blockPath().c_str(), &st), 0) << "not removed";
    EXPECT_EQ(st.st_uid, kOtherUser);
}

// The case of the report: a user whose block name another user took before the first start.
// A child becomes that user; root's object in /dev/shm (sticky) cannot be removed by it.
TEST_F(SharedBlockTest, BlockNameTakenByAnotherUserBeforeTheStartIsNamedWithItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two users";
    // The child's runtime folder must be reachable and its own.
    ASSERT_EQ(::chmod(names.dir().c_str(), 0711), 0);
    const std::string run = names.dir() + "/run-other";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(::chown(run.c_str(), kOtherUser, kOtherUser), 0);
    const std::string name = "/" + names.prefix() + "kestranmem." + std::to_string(kOtherUser);
    const std::string path = "/dev/shm" + name;
    {
        const UniqueFd squat(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(squat.valid());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("KESTRAN_RUNTIME_DIR", run.c_str(), 1);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(3);
        SharedBlock b;
        const SharedBlock::Status st = b.attach(kSize, std::chrono::milliseconds(2000));
        // The words go back through a file the parent (root) reads.
        std::FILE* out = std::fopen((run + "/report.txt").c_str(), "w");
        if (out) {
            std::fputs(b.problem().c_str(), out);
            std::fclose(out);
        }
        ::_exit(st == SharedBlock::Status::foreignObject ? 0 : 10 + static_cast<int>(st));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream in(run + "/report.txt");
    const std::string why((std::istreambuf_iterator<char>(in)), {});
    ::shm_unlink(name.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << why;
    EXPECT_NE(why.find(path + " belongs to user root (uid 0), not to user "), std::string::npos)
        << why;
    EXPECT_NE(why.find("(uid 65534), who runs this program"), std::string::npos) << why;
    EXPECT_NE(why.find("Remove it (as its owner or as root: rm " + path + ")"), std::string::npos)
        << why;
}

TEST_F(SharedBlockTest, MutexHeldByAKilledProcessCountsAsObtained) {
    SharedBlock mine;
    ASSERT_EQ(mine.attach(kSize, kWait), SharedBlock::Status::ok);
    Child holder([](Child& self) {
        SharedBlock b;
        if (b.attach(kSize, kWait) != SharedBlock::Status::ok) self.say('e');
        const auto w = b.mutex().lock(std::chrono::milliseconds(20000));
        self.say(w == RobustMutex::Wait::obtained ? 'l' : 'x');
        self.waitGo();
        ::raise(SIGKILL);
    });
    ASSERT_EQ(holder.hear(), 'l');
    EXPECT_EQ(mine.mutex().lock(std::chrono::milliseconds(30)), RobustMutex::Wait::timeout);

    holder.go();  // dies holding the mutex
    EXPECT_EQ(mine.mutex().lock(std::chrono::milliseconds(20000)), RobustMutex::Wait::ownerDied);
    mine.mutex().unlock();
    EXPECT_EQ(mine.mutex().lock(std::chrono::milliseconds(20000)), RobustMutex::Wait::obtained);
    mine.mutex().unlock();
    EXPECT_TRUE(WIFSIGNALED(holder.reap()));
}

TEST_F(SharedBlockTest, MutexSerialisesThreadsAndProcesses) {
    SharedBlock mine;
    ASSERT_EQ(mine.attach(kSize, kWait), SharedBlock::Status::ok);
    constexpr int kRounds = 2000;
    auto work = [](SharedBlock& b) {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(b.mutex().lock(std::chrono::milliseconds(20000)),
                      RobustMutex::Wait::obtained);
            // Non-atomic read-modify-write: a lost update shows a broken mutex.
            uint32_t v;
            std::memcpy(&v, b.data(), sizeof v);
            ++v;
            std::memcpy(b.data(), &v, sizeof v);
            b.mutex().unlock();
        }
    };
    {
        Child other([&](Child& self) {
            SharedBlock b;
            if (b.attach(kSize, kWait) != SharedBlock::Status::ok) self.say('e');
            self.say('r');
            self.waitGo();
            work(b);
            self.say('d');
        });
        ASSERT_EQ(other.hear(), 'r');
        other.go();
        std::thread t([&] { work(mine); });
        work(mine);
        t.join();
        EXPECT_EQ(other.hear(), 'd');
        EXPECT_EQ(other.reap(), 0);
    }
    uint32_t total;
    std::memcpy(&total, mine.data(), sizeof total);
    EXPECT_EQ(total, 3u * kRounds);
}

}  // namespace
}  // namespace kx::platform
