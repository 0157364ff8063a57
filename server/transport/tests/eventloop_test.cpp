// Event loops: timer order on virtual time, the wrap of the clock, signals and posts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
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

// A watched descriptor: the handler runs on the loop while it is readable (level-triggered)
// and not once stopped; a rest leaves it out of the next wait only, so bytes that came in the
// meantime are taken on the pass after it (here a timer's); a notifier destroyed by an earlier
// handler of the same pass does not run.
TEST(PollEventLoop, NotifierRunsWhileReadableRestsForOneWaitAndStops) {
    TPollEventLoop loop;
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
    EXPECT_TRUE(loop.RunUntil([&] { return got == "a"; }, 10000));

    // Rested: a byte that comes now waits out the next wait (10 ms here), and is taken on the
    // pass after it.
    rest = true;
    ASSERT_EQ(write(wr.get(), "b", 1), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return got == "ab"; }, 10000));
    EXPECT_TRUE(n.Resting());
    ASSERT_EQ(write(wr.get(), "c", 1), 1);
    loop.RunFor(10);
    EXPECT_EQ(got, "ab") << "taken during the wait that follows a rest";
    EXPECT_FALSE(n.Resting());
    EXPECT_TRUE(loop.RunUntil([&] { return got == "abc"; }, 10000));

    // Stopped: nothing runs although the descriptor is readable.
    rest = false;
    n.Stop();
    ASSERT_EQ(write(wr.get(), "d", 1), 1);
    loop.RunFor(30);
    EXPECT_EQ(got, "abc");
    n.Watch(rd.get());
    EXPECT_TRUE(loop.RunUntil([&] { return got == "abcd"; }, 10000));

    // The first handler of a pass destroys the second notifier of the same descriptor: that
    // one does not run.
    n.Stop();
    rest = false;
    std::unique_ptr<TLoopNotifier> second;
    TLoopNotifier killer(loop, [&] {
        second.reset();
        char b;
        if (read(rd.get(), &b, 1) == 1) got += b;
    });
    second = std::make_unique<TLoopNotifier>(loop, [&] { got += '!'; });
    killer.Watch(rd.get());
    second->Watch(rd.get());
    ASSERT_EQ(write(wr.get(), "e", 1), 1);
    loop.RunFor(30);
    EXPECT_EQ(got, "abcde");
    EXPECT_FALSE(second);
}
