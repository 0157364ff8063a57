// Message ports: delivery and order, 1,000 unread messages, posts that fail without blocking
// (full port, closed port, port of a dead process), no SIGPIPE, private FIFO mode.
#include "platform/message_port.h"
#include "platform/paths.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kx::platform {
namespace {

class MessagePortTest : public ::testing::Test {
protected:
    testing::IsolatedNames names;
    std::string dir = runtimeDir();
    PortPoster poster{dir};
};

TEST_F(MessagePortTest, DeliversInOrderAndIsPollable) {
    MessagePort port;
    ASSERT_TRUE(port.open(dir));
    EXPECT_NE(port.id(), 0u);
    EXPECT_LE(port.id(), 0x7fffffffu);
    struct stat st {};
    ASSERT_EQ(::stat(portPath(dir, port.id()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PortMessage m{};
    EXPECT_EQ(port.read(m), 0);
    struct pollfd pfd {
        port.fd(), POLLIN, 0
    };
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);

    ASSERT_TRUE(poster.post(port.id(), {0xC123, 7, 0xDEADBEEF}));
    ASSERT_TRUE(poster.post(port.id(), {1, 2, 3}));
    EXPECT_EQ(::poll(&pfd, 1, 0), 1);
    ASSERT_EQ(port.read(m), 1);
    EXPECT_EQ(m.msg, 0xC123u);
    EXPECT_EQ(m.wparam, 7u);
    EXPECT_EQ(m.lparam, 0xDEADBEEFu);
    ASSERT_EQ(port.read(m), 1);
    EXPECT_EQ(m.lparam, 3u);
    EXPECT_EQ(port.read(m), 0);
    EXPECT_EQ(MessagePort::readPort(-1, m), -1);
}

TEST_F(MessagePortTest, HoldsOneThousandUnreadAndAFullPortRefusesWithoutBlocking) {
    MessagePort port;
    ASSERT_TRUE(port.open(dir));
    EXPECT_GE(port.capacity(), 12000);
    uint32_t posted = 0;
    while (poster.post(port.id(), {posted, posted, ~posted})) {
        ++posted;
        ASSERT_LT(posted, 1000000u);
    }
    EXPECT_GE(posted, 1000u);
    EXPECT_FALSE(poster.post(port.id(), {0, 0, 0}));  // still full: refused, not waiting
    // Full is not gone, through the cached write end and through a fresh one.
    EXPECT_EQ(poster.deliver(port.id(), {0, 0, 0}), PostResult::full);
    EXPECT_EQ(PortPoster(dir).deliver(port.id(), {0, 0, 0}), PostResult::full);
    EXPECT_FALSE(portGone(dir, port.id()));
    PortMessage m{};
    for (uint32_t i = 0; i < posted; ++i) {
        ASSERT_EQ(port.read(m), 1);
        ASSERT_EQ(m.wparam, i);
        ASSERT_EQ(m.lparam, ~i);
    }
    EXPECT_EQ(port.read(m), 0);
    EXPECT_TRUE(poster.post(port.id(), {9, 9, 9}));
}

TEST_F(MessagePortTest, PostsToGoneOrInvalidPortsFail) {
    MessagePort port;
    ASSERT_TRUE(port.open(dir));
    const uint32_t id = port.id();
    EXPECT_FALSE(portGone(dir, id));
    port.close();
    EXPECT_TRUE(portGone(dir, id));
    EXPECT_EQ(poster.deliver(id, {1, 2, 3}), PostResult::gone);
    EXPECT_FALSE(poster.post(id, {1, 2, 3}));
    // Not a port id at all: refused, but not judged gone.
    EXPECT_EQ(poster.deliver(0, {1, 2, 3}), PostResult::failed);
    EXPECT_EQ(poster.deliver(0x80000001u, {1, 2, 3}), PostResult::failed);
    EXPECT_FALSE(portGone(dir, 0));
    EXPECT_FALSE(portGone(dir, 0x80000001u));
    EXPECT_EQ(PortPoster().deliver(id, {1, 2, 3}), PostResult::failed);

    // The port of a process that dies without closing it: its FIFO stays, nobody reads it.
    // The first post reaches it and keeps the write end; the post after the death writes
    // into a FIFO without reader and must fail without SIGPIPE killing this process.
    int up[2], down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MessagePort p;
        uint32_t v = p.open(dir) ? p.id() : 0;
        ssize_t n = ::write(up[1], &v, sizeof v);
        char go;
        n += ::read(down[0], &go, 1);
        ::_exit(0);  // no close: the FIFO is left behind
    }
    uint32_t dead = 0;
    ASSERT_EQ(::read(up[0], &dead, sizeof dead), static_cast<ssize_t>(sizeof dead));
    ASSERT_NE(dead, 0u);
    EXPECT_TRUE(poster.post(dead, {1, 2, 3}));
    EXPECT_FALSE(portGone(dir, dead));
    ASSERT_EQ(::write(down[1], "g", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);
    EXPECT_TRUE(portGone(dir, dead));                              // the file is still there
    EXPECT_EQ(poster.deliver(dead, {1, 2, 3}), PostResult::gone);  // through the cached end
    EXPECT_EQ(PortPoster(dir).deliver(dead, {1, 2, 3}), PostResult::gone);
}

TEST_F(MessagePortTest, CachedWriteEndFollowsAPortThatWasReplaced) {
    MessagePort a;
    ASSERT_TRUE(a.open(dir));
    const uint32_t id = a.id();
    ASSERT_TRUE(poster.post(id, {1, 1, 1}));  // the poster now keeps a write end
    a.close();
    // Another port appears under the same name (as if the id came round again).
    MessagePort b;
    ASSERT_TRUE(b.open(dir));
    ASSERT_EQ(::rename(portPath(dir, b.id()).c_str(), portPath(dir, id).c_str()), 0);
    ASSERT_TRUE(poster.post(id, {2, 2, 2}));
    PortMessage m{};
    ASSERT_EQ(b.read(m), 1);
    EXPECT_EQ(m.msg, 2u);
}

TEST_F(MessagePortTest, OldPortsWithoutOwnerAreRemovedLiveOnesStay) {
    MessagePort live;
    ASSERT_TRUE(live.open(dir));
    const std::string orphan = portPath(dir, 0x1234);
    ASSERT_EQ(::mkfifo(orphan.c_str(), 0600), 0);  // nobody reads it
    const std::string young = portPath(dir, 0x5678);
    ASSERT_EQ(::mkfifo(young.c_str(), 0600), 0);
    const struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, orphan.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, portPath(dir, live.id()).c_str(), old, 0), 0);

    MessagePort another;
    ASSERT_TRUE(another.open(dir));
    struct stat st {};
    EXPECT_NE(::stat(orphan.c_str(), &st), 0);
    EXPECT_EQ(::stat(young.c_str(), &st), 0);  // may be a port in the making
    EXPECT_TRUE(poster.post(live.id(), {1, 2, 3}));
}

TEST(WriteNoSigpipe, BrokenPipeGivesEpipeAndNoSignal) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    const char byte = 1;
    errno = 0;
    EXPECT_EQ(writeNoSigpipe(p[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // taken back, not left pending
    ::close(p[1]);
}

}  // namespace
}  // namespace kx::platform
