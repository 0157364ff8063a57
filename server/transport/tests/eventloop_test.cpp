// Event loops: timer order on virtual time, the wrap of the clock, signals and posts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/transport/polleventloop.h"
#include "server/transport/virtualeventloop.h"

TEST(VirtualEventLoop, TimersFireInDueOrderAtTheirOwnTime) {
    TVirtualEventLoop loop(1000);
    std::vector<std::pair<char, uint32_t>> fired;
    TLoopTimer a(loop, [&] { fired.push_back({'a', loop.NowMs()}); });
    TLoopTimer b(loop, [&] { fired.push_back({'b', loop.NowMs()}); });
    TLoopTimer c(loop, [&] { fired.push_back({'c', loop.NowMs()}); });
    a.Start(30, true);
    b.Start(45, false);
    c.Start(30, false);  // same due time as a, armed later: fires after a
    loop.AdvanceBy(100);
    const std::vector<std::pair<char, uint32_t>> want = {
        {'a', 1030}, {'c', 1030}, {'b', 1045}, {'a', 1060}, {'a', 1090}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(loop.NowMs(), 1100u);
}

TEST(VirtualEventLoop, PeriodicTimerKeepsItsPaceAcrossTheClockWrap) {
    TVirtualEventLoop loop(0xFFFFFFF0u);
    std::vector<uint32_t> at;
    TLoopTimer t(loop, [&] { at.push_back(loop.NowMs()); });
    t.Start(25, true);
    loop.AdvanceBy(80);
    EXPECT_EQ(at, (std::vector<uint32_t>{0x9u, 0x22u, 0x3Bu}));
    EXPECT_TRUE(TimeReached(0x5u, 0xFFFFFFF0u));
    EXPECT_FALSE(TimeReached(0xFFFFFFF0u, 0x5u));
}

TEST(VirtualEventLoop, StoppedOrDestroyedTimerAndSignalDoNotRun) {
    TVirtualEventLoop loop;
    int runs = 0;
    TLoopTimer t(loop, [&] { ++runs; });
    t.Start(10, false);
    t.Stop();
    {
        TLoopSignal s(loop, [&] { ++runs; });
        s.Raise();
    }  // destroyed while queued
    loop.AdvanceBy(50);
    EXPECT_EQ(runs, 0);
}

TEST(VirtualEventLoop, RaisesCoalesceAndKeepOrderWithPosts) {
    TVirtualEventLoop loop;
    std::vector<int> order;
    TLoopSignal s(loop, [&] { order.push_back(1); });
    loop.Post([&] { order.push_back(0); });
    s.Raise();
    s.Raise();
    loop.Post([&] { order.push_back(2); });
    loop.RunPending();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(PollEventLoop, SignalFromAnotherThreadRunsOnTheLoopThread) {
    TPollEventLoop loop;
    std::thread::id ran;
    int runs = 0;
    TLoopSignal s(loop, [&] {
        ran = std::this_thread::get_id();
        ++runs;
    });
    std::thread other([&] { s.Raise(); });
    EXPECT_TRUE(loop.RunUntil([&] { return runs == 1; }, 10000));
    other.join();
    EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(PollEventLoop, OneShotAndPeriodicTimersRunInRealTime) {
    TPollEventLoop loop;
    int periodic = 0, once = 0;
    TLoopTimer p(loop, [&] { ++periodic; });
    TLoopTimer o(loop, [&] { ++once; });
    p.Start(5, true);
    o.Start(20, false);
    EXPECT_TRUE(loop.RunUntil([&] { return once == 1 && periodic >= 3; }, 10000));
    EXPECT_FALSE(o.Active());
}
