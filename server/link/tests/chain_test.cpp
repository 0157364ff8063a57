// The whole chain in real time over a real pseudo-terminal: link controller, line
// supervision and serial port against a scripted device that answers, answers
// late, answers garbage, stays silent, answers again, and finally vanishes and comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/link/lascontrol.h"
#include "server/link/devicewiring.h"
#include "server/transport/polleventloop.h"
#include "server/transport/tests/ptypeer.h"

namespace {

enum class Mode { Answer, Late, Garbage, Silent };

// The device: a thread on the master side that answers every frame as its mode says.
class ScriptedDevice {
public:
    explicit ScriptedDevice(TPtyPeer& pty) : fpty(pty) {}
    ~ScriptedDevice() { Stop(); }
    void Start() {
        fstop = false;
        fthread = std::thread([this] { Run(); });
    }
    void Stop() {
        fstop = true;
        if (fthread.joinable()) fthread.join();
    }
    std::atomic<Mode> mode{Mode::Answer};
    std::atomic<int> frames{0};

private:
    void Run() {
        while (!fstop) {
            const std::string f = fpty.ReadFrame(50);
            if (f.empty()) continue;
            ++frames;
            switch (mode.load()) {
                case Mode::Answer:
                    fpty.Write("\r");
                    break;
                case Mode::Late:
                    std::this_thread::sleep_for(std::chrono::milliseconds(120));
                    fpty.Write("\r");
                    break;
                case Mode::Garbage:
                    fpty.Write("garbage\r");
                    break;
                case Mode::Silent:
                    break;
            }
        }
    }
    TPtyPeer& fpty;
    std::thread fthread;
    std::atomic<bool> fstop{false};
};

TEST(Chain, LinkGoesOfflineKeepsPollingAndComesBackOverARealLine) {
    TPortFolder folder;
    TPtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    folder.Link(8, pty.SlaveName());
    ScriptedDevice device(pty);
    device.Start();

    TPollEventLoop loop;
    Laser::TLas las;
    Dyx::TDyx dye;
    TLascontrol lc(loop, las, dye);
    WireLinkDevices(lc, las, dye);
    lc.SetFlashTime(40);
    lc.SetTxTime(40);
    lc.SetBlinkTime1(400);
    lc.SetBlinkTimeoutTime(800);
    lc.SetRxTimeout(300);
    std::vector<int> count(256, 0);
    lc.OnEvent = [&](TLascontrol*, uint8_t x, uint16_t, town) { ++count[x]; };
    lc.SetPort(Com8);
    ASSERT_EQ(lc.Port(), Com8);

    // The main thread must never stall: a 10 ms timer measures the longest gap.
    uint32_t last = loop.NowMs(), maxgap = 0;
    TLoopTimer watchdog(loop, [&] {
        const uint32_t now = loop.NowMs();
        maxgap = std::max(maxgap, now - last);
        last = now;
    });
    watchdog.Start(10, true);
    lc.SetEnabled(true);
    lc.SetTxEnable(true);

    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_OK] >= 5; }, 10000));

    device.mode = Mode::Late;  // late, but within the reply time-out
    const int ok = count[event_RX_OK];
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_OK] >= ok + 3; }, 10000));
    EXPECT_EQ(count[event_RX_offline], 0);

    device.mode = Mode::Garbage;
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_error_getstatus] >= 3; }, 10000));
    EXPECT_EQ(count[event_RX_offline], 0);

    device.mode = Mode::Silent;
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_offline] == 1; }, 10000));
    EXPECT_TRUE(lc.Kestanoffline());
    const int polled = device.frames;
    ASSERT_TRUE(loop.RunUntil([&] { return device.frames >= polled + 2; }, 10000))
        << "polling goes on while offline";

    device.mode = Mode::Answer;
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_online] == 1; }, 10000));
    EXPECT_FALSE(lc.Kestanoffline());

    // The device vanishes: a silent line, offline; then it is back under the same number.
    // The link is moved away first (as lasersim does): a pseudo-terminal another test opens
    // meanwhile may get the old number, and the retrying port must not take it.
    device.Stop();
    folder.Link(8, "/nonexistent/vanished-tty-of-this-test");
    pty.CloseMaster();
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_offline] == 2; }, 10000));
    EXPECT_TRUE(lc.Line().DeviceLost());
    pty.Reopen();
    folder.Link(8, pty.SlaveName());
    device.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return count[event_RX_online] == 2; }, 10000));
    EXPECT_EQ(lc.Port(), Com8);
    EXPECT_FALSE(lc.Kestanoffline());

    EXPECT_LT(maxgap, 1500u) << "the main thread stalled";
    device.Stop();
}

}  // namespace
