// The server's log with handed-in time: a message repeated without change is printed once,
// the count of its repeats comes with the next other message or once a minute; the headless
// program's attention for an HV charging fault, raised with every status reply, is one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/app/headlessui.h"
#include "server/app/serverlog.h"

namespace {

struct Offer {
    int64_t t;  // ms
    std::string text;
    int times = 1;      // offered this often
    int64_t every = 0;  // ms apart
};

struct LogCase {
    const char* name;
    std::vector<Offer> offers;
    std::vector<std::string> lines;
};

const LogCase kCases[] = {
    {"one message passes",
     {{0, "log event: laser offline"}},
     {"kestran32: log event: laser offline\n"}},
    {"control characters become spaces", {{0, "a\r\nb"}}, {"kestran32: a  b\n"}},
    {"a repeat is held, the count comes with the next message",
     {{0, "x", 250, 80}, {20000, "y"}},
     {"kestran32: x\n", "kestran32: (the last message repeated 249 more times)\n",
      "kestran32: y\n"}},
    {"one repeat is counted in the singular",
     {{0, "x", 2, 80}, {1000, "y"}},
     {"kestran32: x\n", "kestran32: (the last message repeated 1 more time)\n", "kestran32: y\n"}},
    {"repeats going on are counted once a minute",
     {{0, "x", 1500, 100}},
     {"kestran32: x\n", "kestran32: (the last message repeated 601 more times)\n",
      "kestran32: (the last message repeated 601 more times)\n"}},
    {"changing messages all pass",
     {{0, "a"}, {10, "b"}, {20, "a"}, {30, "b"}},
     {"kestran32: a\n", "kestran32: b\n", "kestran32: a\n", "kestran32: b\n"}},
};

TEST(ServerLog, RepeatedMessagesOnceWithTheirCount) {
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        int64_t now = 0;
        TServerLog log([&](std::string_view l) { lines.emplace_back(l); }, [&] { return now; });
        for (const Offer& o : c.offers) {
            for (int i = 0; i < o.times; ++i) {
                now = o.t + i * o.every;
                log.Write(o.text);
            }
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// With the HV charging fault the attention comes with every status reply (about 12 a second):
// 20 s of it is one line, and its count follows when the next message comes.
TEST(ServerLog, HeadlessAttentionOfAChargingFaultIsOneLine) {
    std::vector<std::string> lines;
    int64_t now = 0;
    TServerLog log([&](std::string_view l) { lines.emplace_back(l); }, [&] { return now; });
    THeadlessUi ui(nullptr, &log);
    for (; now < 20000; now += 80) ui.Attention(TAttention::HVCharging, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "kestran32: ATTENTION: A HV CHARGING ERROR was registered!  The laser is still "
              "running.  Consult the service !\n");
    ui.LogEvent(KLOGOFFLINE);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "kestran32: (the last message repeated 249 more times)\n");
    EXPECT_EQ(lines[2], "kestran32: log event: laser offline\n");
}

}  // namespace
