// The transport's event-loop interface on Qt's loop: timers fire in due order on the main
// thread, calls posted from other threads run there too, and a stopped timer stays quiet.
// Real time: every wait is a condition with a generous deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "server/app/qteventloop.h"

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

class QtLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qteventloop_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app = new QCoreApplication(argc, argv);
    }
    static inline QCoreApplication* app = nullptr;
    TQtEventLoop loop;
};

TEST_F(QtLoopTest, TimersFireInDueOrder) {
    std::vector<int> order;
    TLoopTimer late(loop, [&] { order.push_back(2); });
    TLoopTimer early(loop, [&] { order.push_back(1); });
    late.Start(60, false);
    early.Start(10, false);
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(late.Active());
}

TEST_F(QtLoopTest, PeriodicTimerRepeatsUntilStopped) {
    int n = 0;
    TLoopTimer t(loop, [&] {
        if (++n == 3) t.Stop();
    });
    t.Start(5, true);
    ASSERT_TRUE(spinUntil([&] { return n >= 3; }));
    const int atStop = n;
    TLoopTimer probe(loop, [] {});
    probe.Start(50, false);
    spinUntil([&] { return !probe.Active(); });
    EXPECT_EQ(n, atStop);
}

TEST_F(QtLoopTest, PostedCallsAndSignalsRunOnTheMainThread) {
    const auto mainId = std::this_thread::get_id();
    std::atomic<int> ran{0};
    bool onMain = true;
    TLoopSignal sig(loop, [&] {
        onMain = onMain && std::this_thread::get_id() == mainId;
        ++ran;
    });
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            loop.Post([&] {
                onMain = onMain && std::this_thread::get_id() == mainId;
                ++ran;
            });
        }
        sig.Raise();
    });
    other.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load() == 101; }));
    EXPECT_TRUE(onMain);
}

}  // namespace

// A watched descriptor on Qt's loop: the handler runs when it is readable; after a rest the
// descriptor waits for the loop's next pass of its own (a timer here); stopped, nothing runs.
TEST_F(QtLoopTest, NotifierRunsWhenReadableRestsUntilTheNextPassAndStops) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    kx::platform::UniqueFd rd(fds[0]), wr(fds[1]);
    std::string got;
    bool rest = false;
    TLoopNotifier n(loop, [&] {
        char b[16];
        const ssize_t k = read(rd.get(), b, sizeof b);
        if (k > 0) got.append(b, static_cast<std::size_t>(k));
        if (rest) n.Rest();
    });
    n.Watch(rd.get());
    ASSERT_EQ(write(wr.get(), "a", 1), 1);
    ASSERT_TRUE(spinUntil([&] { return got == "a"; }));

    rest = true;
    ASSERT_EQ(write(wr.get(), "b", 1), 1);
    ASSERT_TRUE(spinUntil([&] { return got == "ab"; }));
    rest = false;
    ASSERT_EQ(write(wr.get(), "c", 1), 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(got, "ab") << "read before the loop's next pass";
    bool fired = false;
    TLoopTimer pass(loop, [&] { fired = true; });
    pass.Start(5, false);
    ASSERT_TRUE(spinUntil([&] { return got == "abc"; }));
    EXPECT_TRUE(fired);

    n.Stop();
    ASSERT_EQ(write(wr.get(), "d", 1), 1);
    t.restart();
    while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(got, "abc");
    n.Watch(rd.get());
    ASSERT_TRUE(spinUntil([&] { return got == "abcd"; }));
}

// The watched descriptors share one set: two ready at once both run, and a descriptor
// closed and opened again under the same number is watched again once its owner watches it.
TEST_F(QtLoopTest, NotifiersShareTheSetAndSurviveAReopenUnderTheSameNumber) {
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    kx::platform::UniqueFd ard(a[0]), awr(a[1]), brd(b[0]), bwr(b[1]);
    std::string got;
    auto reader = [&got](int fd) {
        char c[16];
        const ssize_t k = read(fd, c, sizeof c);
        if (k > 0) got.append(c, static_cast<std::size_t>(k));
    };
    TLoopNotifier na(loop, [&] { reader(ard.get()); });
    TLoopNotifier nb(loop, [&] { reader(brd.get()); });
    na.Watch(ard.get());
    nb.Watch(brd.get());
    ASSERT_EQ(write(awr.get(), "a", 1), 1);
    ASSERT_EQ(write(bwr.get(), "b", 1), 1);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 2; }));
    EXPECT_NE(got.find('a'), std::string::npos);
    EXPECT_NE(got.find('b'), std::string::npos);

    // Stopped, closed, and a new pipe whose read end gets the freed number.
    const int number = ard.get();
    na.Stop();
    ard.reset();
    awr.reset();
    ASSERT_EQ(pipe(a), 0);
    kx::platform::UniqueFd ard2(a[0]), awr2(a[1]);
    ASSERT_EQ(ard2.get(), number);
    TLoopNotifier nc(loop, [&] { reader(ard2.get()); });
    nc.Watch(ard2.get());
    ASSERT_EQ(write(awr2.get(), "c", 1), 1);
    ASSERT_TRUE(spinUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got.back(), 'c');
}
