// The line in-process on virtual time: framing and addressing, byte-time pacing, the
// injected line faults, the frame log and the control commands.
#include "ControlCommand.h"
#include "FrameHelpers.h"
#include "LineDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace lasersim {
namespace {

using test::errorReply;
using test::laser;
using test::validData;
using test::validShort;

// Virtual time counts microseconds: 1'500'000 is logged below as 1.500000 and 1042 is one byte
// time at 9600 baud, so kMs is one millisecond in those units.
constexpr Micros kMs = 1000;

// Always the "190" laser, plus the "2004" dye module only when asked. warmUp is zeroed, and the
// seed is passed through so that runs with equal seeds draw the same fault pattern. At baud 0 a
// reply is due as soon as its request is framed; the framing test takes replies at time 0.
LineConfig config(int baud, bool withDye = false, uint32_t seed = 1) {
    LineConfig c;
    c.laser = findLaserProfile("190");
    c.dye = withDye ? findDyeProfile("2004") : nullptr;
    c.baud = baud;
    c.warmUp = 0;
    c.seed = seed;
    return c;
}

// Hands one chunk to the line as if it arrived at time t. The string_view carries its own length,
// so noise with a NUL byte inside gets through whole.
void send(LineDevice& line, std::string_view bytes, Micros t) {
    line.receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), t);
}

// Collects every reply byte due by t, at most 4096 per call, which is more than any test here
// expects.
std::string take(LineDevice& line, Micros t) {
    uint8_t buf[4096];
    const std::size_t n = line.takeDue(t, buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), n);
}

// Splits received bytes into CR-terminated lines.
std::vector<std::string> lines(const std::string& s) {
    // Each piece keeps its trailing CR, and any bytes after the last CR are dropped, so a reply
    // still being paced out never counts as a line.
    std::vector<std::string> out;
    std::size_t from = 0, cr;
    while ((cr = s.find('\r', from)) != std::string::npos) {
        out.push_back(s.substr(from, cr - from + 1));
        from = cr + 1;
    }
    return out;
}

TEST(LineFraming, FramesAreSplitRoutedAndAnswered) {
    LineDevice line(config(0, true), nullptr);
    // Noise, two frames in one chunk, and a third frame split across two chunks.
    const std::string uv = laser("UV") + "\r";
    // The noise needs the explicit length 4 because it holds a NUL byte. "\x02" and "7E80\r" are
    // separate literals because a hex escape would otherwise also swallow the hex digits 7, E, 8
    // and 0.
    send(line,
         std::string("\x7F\x00zz", 4) + laser("UT") + "\r" +
             "\x02"
             "7E80\r" +
             uv.substr(0, 4),
         0);
    // Two replies come back: the UT frame and the short frame. The UV frame's first four bytes are
    // held until its CR arrives.
    const auto r = lines(take(line, 0));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].substr(0, 5), "<@!UT");
    EXPECT_TRUE(validShort(r[1]));
    // Nothing new has been sent, so nothing is due; the partial frame is buffered, not answered.
    EXPECT_EQ(take(line, 1), "");
    send(line, uv.substr(4), 1);
    const auto r2 = lines(take(line, 1));
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r2[0].substr(0, 5), "<@!UV");

    LineDevice& l2 = line;
    // The dye module answers on its own address, and only when it is on the line.
    send(l2, test::dye("S") + "\r", 2);
    EXPECT_EQ(take(l2, 2).substr(0, 4), "<@%S");
    // Without a dye module, both the dye-addressed frame and the frame to address '$' go
    // unanswered. requests() still counts each framed request, giving 2.
    LineDevice noDye(config(0, false), nullptr);
    send(noDye, test::dye("S") + "\r" + test::frame('$', "U") + "\r", 0);
    EXPECT_EQ(take(noDye, 0), "");
    EXPECT_EQ(noDye.requests(), 2u);
}

TEST(LinePacing, RepliesLeaveAtTheByteRateAfterTheTurnaround) {
    LineDevice line(config(9600), nullptr);
    send(line, laser("UT") + "\r", 0);
    // The first reply byte leaves only after the configured turnaround, read from the config
    // rather than assumed.
    const Micros start = line.config().turnaround;
    EXPECT_EQ(line.nextEvent(0), start);
    EXPECT_EQ(take(line, start - 1), "");
    // Exactly one byte is due at the turnaround; each further byte follows one byte time later.
    EXPECT_EQ(take(line, start).size(), 1u);
    EXPECT_EQ(line.nextEvent(start), start + 1042);  // 10 bits at 9600 baud, rounded up
    EXPECT_EQ(take(line, start + 1041), "");
    // Byte k leaves at start + (k-1)*1042, so at start + 5*1042 bytes two to six are due: five
    // more, six of the 30-byte status reply in all.
    EXPECT_EQ(take(line, start + 5 * 1042).size(), 5u);
    // A second request queues its reply behind the first one's last byte.
    send(line,
         "\x02"
         "7E80\r",
         start + 6 * 1042);
    // The other 24 status bytes are due by start + 29*1042, and the version reply's first byte
    // follows within the next byte time, giving 25.
    const std::string rest = take(line, start + 30 * 1042);
    EXPECT_EQ(rest.size(), 24u + 1u);
    EXPECT_EQ(rest[24], '\x06') << "first byte of the version reply right after the status";
    // The remaining 13 bytes of the version reply drain, and nothing is left queued.
    EXPECT_EQ(take(line, start + 100 * 1042).size(), 13u);
    EXPECT_FALSE(line.outputPending());

    // A host that floods the controller fills its transmit buffer.
    std::string flood;
    // Ten status requests arrive in one chunk at 1 s. Eight replies fit the transmit buffer; the
    // last two are answered with error '6' instead, still one CR-terminated line each.
    for (int i = 0; i < 10; ++i) flood += laser("UT") + "\r";
    send(line, flood, 1'000'000);
    const auto replies = lines(take(line, 2'000'000));
    ASSERT_EQ(replies.size(), 10u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(validData(replies[static_cast<std::size_t>(i)]));
    EXPECT_EQ(replies[8], errorReply('6'));
    EXPECT_EQ(replies[9], errorReply('6'));
}

// replies is raw split by lines(), so garbage sent in front of a reply ends up in that reply's
// line.
struct Collected {
    std::vector<std::string> replies;
    std::string raw;
};

// The faults are set before the first request. Then one status request goes out every 100 ms, and
// what is due 99 ms later is taken, before the next request; at baud 0 an unfaulted reply is fully
// out by then.
Collected run(LineFaults faults, int requests, uint32_t seed = 1, int baud = 0) {
    LineDevice line(config(baud, false, seed), nullptr);
    line.faults() = faults;
    Collected c;
    Micros t = 0;
    for (int i = 0; i < requests; ++i, t += 100 * kMs) {
        send(line, laser("UT") + "\r", t);
        c.raw += take(line, t + 99 * kMs);
    }
    c.replies = lines(c.raw);
    return c;
}

TEST(LineFaults, EachFaultSpoilsTheRepliesAsAsked) {
    LineFaults f;
    f.corruptRate = 1.0;
    for (const auto& r : run(f, 5).replies) {
        // Corruption changes bytes but not length: each reply keeps the 30 bytes of a status reply
        // and fails validation.
        EXPECT_EQ(r.size(), 30u);
        EXPECT_FALSE(validData(r)) << r;
    }

    f = {};
    f.dropRate = 1.0;
    // With dropRate 1 every reply is lost, so not one byte is sent.
    EXPECT_EQ(run(f, 5).raw, "");

    f = {};
    f.garbageRate = 1.0;
    const Collected g = run(f, 5);
    // Exactly five lines also shows that the garbage holds no CR, which would split it into extra
    // lines.
    ASSERT_EQ(g.replies.size(), 5u);
    for (const auto& r : g.replies) {
        const std::size_t at = r.find("<@!UT");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, 1u) << "garbage before the reply";
        // One to eight bytes of garbage come first, and the reply after them is intact.
        EXPECT_LE(at, 8u);
        EXPECT_TRUE(validData(r.substr(at)));
    }

    // Rates draw from the seeded generator: the same seed gives the same pattern.
    f = {};
    f.dropRate = 0.5;
    const Collected a = run(f, 200, 42), b = run(f, 200, 42), c = run(f, 200, 43);
    EXPECT_EQ(a.raw, b.raw);
    EXPECT_NE(a.raw, c.raw);
    // With half of 200 dropped, about 100 replies are expected; the wide 60 to 140 bounds keep the
    // test independent of the exact draw.
    EXPECT_GT(a.replies.size(), 60u);
    EXPECT_LT(a.replies.size(), 140u);
}

TEST(LineFaults, DelaySilenceBootAndCloseFollowTheirWindows) {
    LineDevice line(config(0), nullptr);
    // Every reply is held back 50 ms, and nextEvent(0) reports that due time rather than time 0.
    line.faults().extraDelay = 50 * kMs;
    send(line, laser("UT") + "\r", 0);
    EXPECT_EQ(take(line, 50 * kMs - 1), "");
    EXPECT_EQ(line.nextEvent(0), 50 * kMs);
    EXPECT_EQ(take(line, 50 * kMs).size(), 30u);
    line.faults().extraDelay = 0;

    // Each window takes a start and a duration: silence from 100 ms to 300 ms, boot from 400 ms
    // for 100 ms, and closed from 600 ms with duration 0, which the last check shows lasts until
    // reopened.
    line.faults().silent.start(100 * kMs, 200 * kMs);
    line.faults().boot.start(400 * kMs, 100 * kMs);
    line.faults().closed.start(600 * kMs, 0);
    // From 60 ms, with no reply pending, the next event is the start of the silent window.
    EXPECT_EQ(line.nextEvent(60 * kMs), 100 * kMs);
    send(line, laser("UT") + "\r", 150 * kMs);
    // A request at 150 ms gets nothing up to 299 ms, the last moment inside the silent window.
    EXPECT_EQ(take(line, 299 * kMs), "") << "silent";
    send(line, laser("UT") + "\r", 300 * kMs);
    // At 300 ms the window is over (its end is exclusive), and the request is answered at once.
    EXPECT_TRUE(validData(take(line, 300 * kMs)));
    send(line, laser("UT") + "\r", 450 * kMs);
    // Inside the boot window the status request gets the loader's reply instead; only its first
    // three bytes are checked.
    EXPECT_EQ(take(line, 450 * kMs).substr(0, 3), "\x06~\xF5");
    // Time moves to 500 ms, the end of the 100 ms boot window, before the version request.
    line.advance(500 * kMs);
    send(line,
         "\x02"
         "7E80\r",
         500 * kMs);
    EXPECT_TRUE(validShort(take(line, 500 * kMs))) << "the version reply ends boot mode";
    // The closed window begins at 600 ms, not before.
    EXPECT_FALSE(line.faults().closed.active(599 * kMs));
    EXPECT_TRUE(line.faults().closed.active(100'000 * kMs)) << "closed until reopened";
}

TEST(LineLog, RequestsAndRepliesAreLoggedWithTimeStamps) {
    char path[] = "/tmp/lasersim-logXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp only reserves a unique name; the descriptor is closed because FrameLog opens the
    // file by path.
    close(fd);
    {
        // The inner scope destroys the line and then the log before the file is read, so
        // everything logged is in the file.
        FrameLog log;
        ASSERT_TRUE(log.open(path));
        LineDevice line(config(9600), &log);
        // The version request is logged, but its reply is dropped: a NOTE line takes the place of
        // a REP line.
        line.faults().dropRate = 1.0;
        send(line,
             "\x02"
             "7E80\r",
             1'500'000);
        line.faults().dropRate = 0.0;
        send(line, "#!@UT2E\r", 2'000'000);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The file is removed before the comparison, so a failing check leaves nothing behind.
    std::remove(path);
    // Times are seconds with six decimals. Non-printing bytes appear as \xNN and CR as \r. The
    // bad-checksum request is logged verbatim, and its error reply comes 2 ms later.
    EXPECT_EQ(text.str(),
              "1.500000 REQ LAS \\x027E80\\r\n"
              "1.500000 NOTE --- reply dropped\n"
              "2.000000 REQ LAS #!@UT2E\\r\n"
              "2.002000 REP LAS \\x1B\\x1B1\\r\n");
}

// A lasting state is noted once, not with every request: the silent line over 40 requests is
// one note, the count of its repeats follows with the first reply after it; an address nobody
// answers (dye requests without a dye module) is one note, its count once a minute.
TEST(LineLog, LastingStatesAreNotedOnceWithTheirCount) {
    char path[] = "/tmp/lasersim-logXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        FrameLog log;
        ASSERT_TRUE(log.open(path));
        LineDevice line(config(0), &log);
        // Duration 0 keeps the line silent until clear() is called.
        line.faults().silent.start(1000 * kMs, 0);
        // 40 requests at 50 ms spacing, from 1.00 s to 2.95 s, none answered.
        for (int i = 0; i < 40; ++i) send(line, "#!@UT2E\r", (1000 + 50 * i) * kMs);
        line.faults().silent.clear();
        // The first answered request, at 3 s, brings the count of the 39 repeats after the first.
        send(line, "#!@UT2E\r", 3000 * kMs);
        // 62 dye requests at 1 s spacing, 4 s to 65 s, and no dye module to answer them. The first
        // is noted at 4 s; the count of the other 61 comes at 65 s.
        for (int i = 0; i <= 61; ++i) send(line, "#%@SDB\r", (4000 + 1000 * i) * kMs);
    }
    std::ifstream in(path);
    std::vector<std::string> notes;
    // Only NOTE lines are kept, so REQ and REP lines don't affect the comparison.
    for (std::string l; std::getline(in, l);)
        if (l.find(" NOTE ") != std::string::npos) notes.push_back(l);
    std::remove(path);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "1.000000 NOTE --- line silent: no reply",
                         "3.000000 NOTE --- (the last message repeated 39 more times)",
                         "4.000000 NOTE --- no device answers this address",
                         "65.000000 NOTE --- (the last message repeated 61 more times)",
                     }));
}

TEST(LineControl, CommandsSwitchFaultsAndReport) {
    LineDevice line(config(0), nullptr);
    struct Row {
        const char* command;
        const char* answerStart;
    };
    const Row rows[] = {
        {"corrupt 0.25", "ok corrupt 0.25"},
        {"corrupt 2", "error"},
        {"drop 0.5", "ok drop 0.5"},
        {"garbage 0.1", "ok garbage 0.1"},
        {"delay 20", "ok delay 20 ms"},
        {"delay -1", "error"},
        {"silent 300", "ok silent for 300 ms"},
        {"boot 0", "ok boot until off"},
        {"close 100", "ok close for 100 ms"},
        {"fault interlock on", "ok fault interlock on"},
        {"fault nothing on", "error"},
        {"bogus", "error: unknown"},
        {"drop 0.1 extra", "error"},
        {"mute", "error"},
        {"mute nh", "ok mute nh"},
    };
    // The rows run in order against one line at 1000 ms. rfind(prefix, 0) == 0 tests for a prefix.
    for (const Row& row : rows) {
        std::string answer;
        executeControl(row.command, line, 1000 * kMs, answer);
        EXPECT_EQ(answer.rfind(row.answerStart, 0), 0u) << row.command << " -> " << answer;
    }
    const LineFaults& f = line.faults();
    // Rejected rows leave the values alone: corrupt stays 0.25 after "corrupt 2", and drop stays
    // 0.5 after "drop 0.1 extra".
    EXPECT_EQ(f.corruptRate, 0.25);
    EXPECT_EQ(f.dropRate, 0.5);
    EXPECT_EQ(f.garbageRate, 0.1);
    EXPECT_EQ(f.extraDelay, 20 * kMs);
    EXPECT_EQ(f.muted, "nh");
    // "silent 300" sent at 1000 ms covers up to 1299 ms and ends at 1300 ms.
    EXPECT_TRUE(f.silent.active(1299 * kMs));
    EXPECT_FALSE(f.silent.active(1300 * kMs));
    EXPECT_TRUE(line.laser().inBoot());
    EXPECT_TRUE(f.closed.active(1000 * kMs));
    EXPECT_TRUE(line.laser().fault(LaserFault::Interlock));

    std::string answer;
    executeControl("boot off", line, 1001 * kMs, answer);
    EXPECT_FALSE(line.laser().inBoot());
    // Cleared so the next check sees only the status command's output.
    answer.clear();
    executeControl("status", line, 1001 * kMs, answer);
    EXPECT_NE(answer.find("laser 190"), std::string::npos) << answer;
    EXPECT_NE(answer.find("corrupt 0.25 drop 0.5"), std::string::npos) << answer;
    answer.clear();
    // "quit" is reported through the result's quit flag.
    EXPECT_TRUE(executeControl("quit", line, 1001 * kMs, answer).quit);
}

// A muted command letter: the laser carries the request out and never answers it (the reply
// lost after the laser acted); other requests are answered; "mute off" ends it.
TEST(LineControl, MutedRequestsAreCarriedOutWithoutAnswer) {
    LineDevice line(config(0), nullptr);
    std::string answer;
    executeControl("mute n", line, 0, answer);
    send(line, laser("n2C") + "\r", 10 * kMs);  // HV 44
    // No reply within 90 ms, yet the HV value was still set.
    EXPECT_EQ(take(line, 100 * kMs), "");
    EXPECT_EQ(line.laser().hv(), 44.0);
    send(line, laser("UT") + "\r", 200 * kMs);
    // The status letter is not muted, so exactly one reply comes back.
    EXPECT_EQ(lines(take(line, 300 * kMs)).size(), 1u);
    answer.clear();
    executeControl("mute off", line, 400 * kMs, answer);
    EXPECT_EQ(answer, "ok mute off\n");
    send(line, laser("n2D") + "\r", 500 * kMs);
    EXPECT_EQ(lines(take(line, 600 * kMs)).size(), 1u);
    // After "mute off", the n request is answered and carried out.
    EXPECT_EQ(line.laser().hv(), 45.0);
}

TEST(LineControl, DyeTriggerGeneratorCommand) {
    struct Row {
        const char* command;
        const char* answerStart;
        uint32_t configuration;
    };
    const Row rows[] = {
        {"dye-trigger-generator on", "ok dye-trigger-generator on (configuration 00000055)", 0x55},
        {"dye-trigger-generator on", "ok dye-trigger-generator on", 0x55},
        {"dye-trigger-generator", "error", 0x55},
        {"dye-trigger-generator maybe", "error", 0x55},
        {"dye-trigger-generator off", "ok dye-trigger-generator off (configuration 00000015)",
         0x15},
    };
    // One line with a dye module serves every row. Rejected commands leave the configuration at
    // 0x55, and "off" changes only one bit, giving 0x15.
    LineDevice line(config(0, true), nullptr);
    for (const Row& row : rows) {
        std::string answer;
        executeControl(row.command, line, 0, answer);
        EXPECT_EQ(answer.rfind(row.answerStart, 0), 0u) << row.command << " -> " << answer;
        EXPECT_EQ(line.dye()->configuration(), row.configuration) << row.command;
    }
    std::string answer;
    executeControl("status", line, 0, answer);
    // The status text reports the configuration left by the last row.
    EXPECT_NE(answer.find("dye configuration 00000015 u-program 0000 00"), std::string::npos)
        << answer;

    LineDevice noDye(config(0), nullptr);
    answer.clear();
    executeControl("dye-trigger-generator on", noDye, 0, answer);
    // The exact error text when no dye module is on the line.
    EXPECT_EQ(answer, "error: no dye module on the line\n");
}

}  // namespace
}  // namespace lasersim
