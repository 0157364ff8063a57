// The serial port over a real pseudo-terminal: receive events, the silence time-out on
// virtual time, port naming, exclusive use, modem lines, and a device that vanishes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <termios.h>
#include <string>
#include <vector>

#include "server/transport/comm32e.h"
#include "server/transport/polleventloop.h"
#include "platform/portname.h"
#include "server/transport/virtualeventloop.h"
#include "server/transport/tests/ptypeer.h"

namespace {

// Runs what the device hands over until `pred` holds (at most 5 s of real time; virtual time
// stands still).
template <class P>
bool WaitFor(TVirtualEventLoop& loop, P pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop.WaitAndRunPending(std::chrono::milliseconds(50));
    }
    return true;
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Received {
    std::vector<std::string> flag, chars;
    std::string all;  // everything in the order handed out
};

class Comm32ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        folder.Link(7, peer.SlaveName());
        port.SetEventByte(13);
        port.SetEvents(CommEventBit(TCommEventB::ErrMask) | CommEventBit(TCommEventB::RxCharMask) |
                       CommEventBit(TCommEventB::RxFlagMask));
        port.OnRxFlagSignal = [this](TComm32E* p, uint16_t n) {
            rx.flag.push_back(Take(p, n));
            rx.all += rx.flag.back();
        };
        port.OnRxCharSignal = [this](TComm32E* p, uint16_t n) {
            rx.chars.push_back(Take(p, n));
            rx.all += rx.chars.back();
        };
    }
    static std::string Take(TComm32E* p, uint16_t n) {
        std::string s(n, '\0');
        int got = p->Read(s.data(), n);
        s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return s;
    }
    TPortFolder folder;
    TPtyPeer peer;
    TVirtualEventLoop loop{5000};
    TComm32E port{loop};
    Received rx;
};

TEST_F(Comm32ETest, OpensThroughTheSymlinkAndCarriesBytesBothWays) {
    EXPECT_EQ(port.SetPort(Com7), 7);
    EXPECT_TRUE(port.Enabled());
    EXPECT_EQ(port.CommName(), "COM7");
    EXPECT_EQ(port.Write("#!@S\r", 5), 5);
    EXPECT_EQ(peer.ReadFrame(), "#!@S\r");
    peer.Write("<@!S0012\r");
    ASSERT_TRUE(WaitFor(loop, [&] { return !rx.flag.empty(); }));
    // The event character hands over the whole reply at once; nothing is left for the
    // characters-received path.
    EXPECT_EQ(rx.flag, (std::vector<std::string>{"<@!S0012\r"}));
    EXPECT_TRUE(rx.chars.empty());
}

// Line mode: the kernel holds a partial line; the port sees it once a reply is overdue (the
// reply wait, on virtual time, runs out) and then times the silence (on virtual time) from the
// last byte.
TEST_F(Comm32ETest, FragmentWithoutEventCharacterWaitsForSilence) {
    port.SetForceRxtime(300);
    ASSERT_EQ(port.SetPort(Com7), 7);
    ASSERT_TRUE(port.LineMode());
    EXPECT_EQ(port.Write("#!@S\r", 5), 5);
    EXPECT_EQ(peer.ReadFrame(), "#!@S\r");
    peer.Write("\x1b\x1b");
    loop.WaitAndRunPending(std::chrono::milliseconds(100));
    EXPECT_EQ(port.InQueCount(), 0) << "a partial line stays in the kernel";
    loop.AdvanceBy(301);  // the reply is overdue
    ASSERT_TRUE(WaitFor(loop, [&] { return port.InQueCount() == 2; }));
    loop.AdvanceBy(200);
    peer.Write("7");  // a late byte restarts the silence
    ASSERT_TRUE(WaitFor(loop, [&] { return port.InQueCount() == 3; }));
    loop.AdvanceBy(300);
    loop.WaitAndRunPending(std::chrono::milliseconds(20));
    EXPECT_TRUE(rx.chars.empty()) << "handed out before the line was silent for > 300 ms";
    loop.AdvanceBy(1);
    EXPECT_EQ(rx.chars, (std::vector<std::string>{"\x1b\x1b"
                                                  "7"}));
    EXPECT_TRUE(rx.flag.empty());
    // Back in line mode: the next reply comes whole on its event character.
    peer.Write("<@!OK\r");
    ASSERT_TRUE(WaitFor(loop, [&] { return !rx.flag.empty(); }));
    EXPECT_EQ(rx.flag, (std::vector<std::string>{"<@!OK\r"}));
}

TEST_F(Comm32ETest, EventCharacterOvertakesAWaitingFragment) {
    ASSERT_EQ(port.SetPort(Com7), 7);
    EXPECT_EQ(port.Write("#!@S\r", 5), 5);
    loop.AdvanceBy(201);  // reply overdue: byte-wise input
    peer.Write("abc");
    ASSERT_TRUE(WaitFor(loop, [&] { return port.InQueCount() == 3; }));
    peer.Write("d\r");
    ASSERT_TRUE(WaitFor(loop, [&] { return !rx.flag.empty(); }));
    EXPECT_EQ(rx.flag, (std::vector<std::string>{"abcd\r"}));
    loop.WaitAndRunPending(std::chrono::milliseconds(300));
    EXPECT_TRUE(rx.chars.empty());
}

// Line mode changes no byte: every value, the newline and the event character among them,
// arrives as sent.
TEST_F(Comm32ETest, EveryByteValuePassesUnchanged) {
    port.SetForceRxtime(50);
    ASSERT_EQ(port.SetPort(Com7), 7);
    ASSERT_TRUE(port.LineMode());
    std::string sent;
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 256; ++v) sent += static_cast<char>(v);
    sent += '\r';
    EXPECT_EQ(port.Write("#!@S\r", 5), 5);
    peer.Write(sent);
    ASSERT_TRUE(WaitFor(loop, [&] {
        if (rx.all.size() < sent.size()) loop.AdvanceBy(51);  // reply wait: look again
        return rx.all.size() >= sent.size();
    }));
    EXPECT_EQ(rx.all, sent);
}

// A new event character is the new end of line at once; one that cannot end a line (NUL,
// newline) leaves line mode.
TEST_F(Comm32ETest, ChangedEventCharacterEndsTheLine) {
    ASSERT_EQ(port.SetPort(Com7), 7);
    port.SetEventByte('>');
    EXPECT_TRUE(port.LineMode());
    peer.Write("ab\rc>");
    ASSERT_TRUE(WaitFor(loop, [&] { return !rx.flag.empty(); }));
    EXPECT_EQ(rx.flag, (std::vector<std::string>{"ab\rc>"}));
    port.SetEventByte('\n');
    EXPECT_FALSE(port.LineMode());
    peer.Write("x\n");
    ASSERT_TRUE(WaitFor(loop, [&] { return rx.flag.size() == 2; }));
    EXPECT_EQ(rx.flag[1], "x\n");
}

// A device that is not there when its port is selected is waited for like a vanished one:
// the port stays selected, is tried every retry period (on virtual time), and opens when the
// device appears; one message when it is missing, one when it is back.
TEST_F(Comm32ETest, AbsentPortIsTriedEveryRetryPeriodUntilItAppears) {
    int lost = 0, back = 0;
    port.OnDeviceLost = [&](TComm32E*) { ++lost; };
    port.OnDeviceBack = [&](TComm32E*) { ++back; };
    folder.Link(9, "/nonexistent/tty-of-this-test");
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.SetPort(Com9), 9);
    EXPECT_EQ(port.LastOpenStatus(), (TLineStatus{TLineResult::OpenFailed, ENOENT}));
    EXPECT_EQ(port.port(), Com9);
    EXPECT_EQ(port.CommName(), "COM9");
    EXPECT_FALSE(port.Enabled());
    EXPECT_TRUE(port.DeviceLost());
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_EQ(port.WriteBytes("x"), (TLineStatus{TLineResult::NotOpen, 0}));
    loop.AdvanceBy(5000);
    EXPECT_FALSE(port.Enabled());
    folder.Link(9, peer.SlaveName());
    loop.AdvanceBy(TComm32E::kDeviceRetryMs - 1);
    EXPECT_FALSE(port.Enabled()) << "tried every retry period, not more often";
    loop.AdvanceBy(1);
    EXPECT_TRUE(port.Enabled());
    EXPECT_FALSE(port.DeviceLost());
    loop.AdvanceBy(5000);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "COM9: device missing, waiting for it\nCOM9: device back\n");
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(port.Write("ok\r", 3), 3);
    EXPECT_EQ(peer.ReadFrame(), "ok\r");
}

// A number without a device name, or a port in use, is no port at all.
TEST_F(Comm32ETest, PortWithoutDeviceNameGivesNoCom) {
    port.SetPort(Com9);
    EXPECT_EQ(port.SetPort(NoPort), 0);
    EXPECT_EQ(port.LastOpenStatus(), (TLineStatus{TLineResult::NoPort, 0}));
    EXPECT_EQ(port.CommName(), "NoCOM");
    EXPECT_FALSE(port.DeviceLost());
    EXPECT_EQ(TComm32E::IsPortAvailable(0), 0);
    folder.Link(11, "/nonexistent/tty");
    EXPECT_EQ(TComm32E::IsPortAvailable(11), 0);
}

TEST_F(Comm32ETest, ExclusiveUse) {
    EXPECT_EQ(TComm32E::IsPortAvailable(7), 1);
    ASSERT_EQ(port.SetPort(Com7), 7);
    EXPECT_EQ(TComm32E::IsPortAvailable(7), 2);
    TComm32E second(loop);
    EXPECT_EQ(second.SetPort(Com7), 0);
    // Either lock refuses it; the reason and errno are kept.
    EXPECT_EQ(second.LastOpenStatus().result, TLineResult::InUse);
    EXPECT_NE(second.LastOpenStatus().error, 0);
    port.Close();
    EXPECT_EQ(TComm32E::IsPortAvailable(7), 1);
    EXPECT_EQ(second.SetPort(Com7), 7);
}

TEST_F(Comm32ETest, SettingsAndModemLinesOnAPseudoTerminal) {
    port.SetReadBufferSize(10000);
    EXPECT_EQ(port.ReadBufferSize(), 8192);
    ASSERT_EQ(port.SetPort(Com7), 7);
    termios t{};
    // Line mode: canonical input, the event character as end of line, nothing else special.
    ASSERT_TRUE(WaitFor(
        loop, [&] { return tcgetattr(port.Handle(), &t) == 0 && (t.c_lflag & ICANON) != 0; }));
    EXPECT_EQ(t.c_cc[VEOL], 13);
    EXPECT_EQ(t.c_lflag & (ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    for (int c : {VINTR, VQUIT, VERASE, VKILL, VEOF, VEOL2, VSTART, VSTOP, VSUSP})
        EXPECT_EQ(t.c_cc[c], _POSIX_VDISABLE) << "special character " << c;
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    port.SetParity(TParityB::Even);
    port.SetStopbits(TStopBitsB::Two);
    port.SetDatabits(TDataBitsB::Bits7);
    port.SetBaudRate(19200);
    ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
    // (A pseudo-terminal always reports 8 bits without parity; stop bits and speed stick.)
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(cfgetospeed(&t), B19200);
    // A pseudo-terminal has no modem lines: they read as false, setting them fails.
    EXPECT_FALSE(port.CTS());
    EXPECT_FALSE(port.DSR());
    EXPECT_FALSE(port.RING());
    EXPECT_FALSE(port.RLSD());
    EXPECT_FALSE(port.DTR(false));
    EXPECT_TRUE(port.DTR_State()) << "a refused DTR change is not stored";
    // Purging drops what has arrived (byte-wise input without receive events; the silence
    // lies beyond the test).
    port.SetForceRxtime(60000);
    port.SetEvents(CommEventBit(TCommEventB::ErrMask));
    EXPECT_FALSE(port.LineMode());
    peer.Write("xyz");
    ASSERT_TRUE(WaitFor(loop, [&] { return port.InQueCount() == 3; }));
    port.PurgeIn();
    EXPECT_EQ(port.InQueCount(), 0);
    loop.RunPending();
    loop.AdvanceBy(1000);
    EXPECT_TRUE(rx.chars.empty());
}

TEST_F(Comm32ETest, SmallReceiveQueueHoldsBackTheDeviceUntilItIsRead) {
    port.SetReadBufferSize(16);
    port.SetRXCountOnTimeoutControl(true);
    port.SetRxCharCount(8);
    ASSERT_EQ(port.SetPort(Com7), 7);
    std::string sent;
    for (int i = 0; i < 100; ++i) sent += static_cast<char>('A' + i % 26);
    sent += '\r';
    peer.Write(sent);
    // Delivered in the order sent, never more than the queue holds at once.
    ASSERT_TRUE(WaitFor(loop, [&] { return rx.all.size() == sent.size(); }));
    EXPECT_EQ(rx.all, sent);
    for (const auto& s : rx.chars) EXPECT_LE(s.size(), 16u);
}

TEST(PortName, NumbersMapToLinuxDevices) {
    TPortFolder folder;
    EXPECT_EQ(PortDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(PortDevicePath(32), "/dev/ttyS31");
    EXPECT_EQ(PortDevicePath(33), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevicePath(48), "/dev/ttyUSB15");
    EXPECT_EQ(PortDevicePath(49), "/dev/ttyACM0");
    EXPECT_EQ(PortDevicePath(59), "/dev/ttyACM10");
    EXPECT_EQ(PortDevicePath(0), "");
    EXPECT_EQ(PortDevicePath(60), "");
    folder.Link(3, "/dev/null");
    EXPECT_NE(PortDevicePath(3).find("/KORAMI-LASER/ports/COM3"), std::string::npos);
}

// The device vanishes while open: reported once, no spinning, reopened when it is back.
TEST(Comm32EHangup, VanishedDeviceIsReportedOnceAndReopened) {
    TPortFolder folder;
    TPtyPeer peer;
    folder.Link(5, peer.SlaveName());
    TPollEventLoop loop;
    TComm32E port(loop);
    port.SetEventByte(13);
    port.SetEvents(CommEventBit(TCommEventB::RxFlagMask));
    int lost = 0, back = 0;
    std::string got;
    port.OnDeviceLost = [&](TComm32E*) { ++lost; };
    port.OnDeviceBack = [&](TComm32E*) { ++back; };
    port.OnRxFlagSignal = [&](TComm32E* p, uint16_t n) {
        std::string s(n, '\0');
        int r = p->Read(s.data(), n);
        got.append(s.data(), r > 0 ? static_cast<std::size_t>(r) : 0);
    };
    ASSERT_EQ(port.SetPort(Com5), 5);
    // The link goes first, as a pulled adapter's node does: a pseudo-terminal another test
    // opens meanwhile may get the old number.
    folder.Link(5, "/nonexistent/vanished-tty-of-this-test");
    peer.CloseMaster();
    ASSERT_TRUE(loop.RunUntil([&] { return lost == 1; }, 5000));
    EXPECT_FALSE(port.Enabled());
    EXPECT_EQ(port.port(), Com5);
    EXPECT_EQ(port.Write("x", 1), -1);
    const double cpu0 = CpuSeconds();
    loop.RunFor(1500);  // includes reopen attempts on a device that is not there
    EXPECT_LT(CpuSeconds() - cpu0, 0.3) << "the lost device must not be polled in a busy loop";
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 0);
    peer.Reopen();
    folder.Link(5, peer.SlaveName());
    ASSERT_TRUE(loop.RunUntil([&] { return back == 1; }, 5000));
    EXPECT_TRUE(port.Enabled());
    EXPECT_EQ(port.CommName(), "COM5");
    peer.Write("hello\r");
    ASSERT_TRUE(loop.RunUntil([&] { return got == "hello\r"; }, 5000));
    EXPECT_EQ(port.Write("ok\r", 3), 3);
    EXPECT_EQ(peer.ReadFrame(), "ok\r");
}

}  // namespace
