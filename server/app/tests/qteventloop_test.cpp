// The transport's event-loop interface on Qt's loop: timers fire in due order on the main
// thread, calls posted from other threads run there too, and a stopped timer stays quiet.
// Real time: every wait is a condition with a generous deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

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
