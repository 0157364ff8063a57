// The gate before the library: retained messages, the age bound on both sides (time stamp and
// MQTT 5 message expiry), --require-time, and the command rate with its own bucket for the
// commands that stop the laser. Time is handed in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/kestran-mqtt/commandgate.h"

namespace {

// Every stamp in the cases is this value plus an offset, so ages do not depend on the real clock.
constexpr double kNow = 1718000000.0;  // wall clock of the cases, seconds since 1970

// The defaults are a 5 s age bound, no required time and 5 commands a second.
TBridgeOptions rules(double age = 5, bool requireTime = false, double rate = 5) {
    TBridgeOptions o;
    o.maxCommandAgeS = age;
    o.requireTime = requireTime;
    o.maxCommandRate = rate;
    return o;
}

// Without `time` the command carries no stamp at all, which is distinct from a stamp of zero.
TCommandRequest command(uint16_t code, std::optional<double> time = std::nullopt) {
    TCommandRequest r;
    r.code = code;
    r.time = time;
    return r;
}

TEST(MqttCommandGate, RetainedAgeAndExpiry) {
    struct Case {
        const char* what;
        bool requireTime;
        bool retained;
        std::optional<double> time;  // offset from kNow
        std::optional<uint32_t> expiry;
        TGateResult result;
        const char* text;  // start of the refusal
    };
    // The cases show that every bound is inclusive: 5 s old passes and 5.01 s is stale, 1 s ahead
    // passes and 1.01 s is Future, and an expiry equal to the bound (or 0) passes. Retained wins
    // over a fresh stamp and over --require-time, and either a stamp or an expiry satisfies
    // --require-time.
    const Case cases[] = {
        {"plain", false, false, {}, {}, TGateResult::Pass, ""},
        {"retained", false, true, {}, {}, TGateResult::Retained, "retained message"},
        {"retained, fresh stamp", false, true, 0.0, 2, TGateResult::Retained, "retained"},
        {"stamped now", false, false, 0.0, {}, TGateResult::Pass, ""},
        {"5 s old: the bound", false, false, -5.0, {}, TGateResult::Pass, ""},
        {"5.01 s old",
         false,
         false,
         -5.01,
         {},
         TGateResult::Stale,
         "stale: the command is 5.0 s old, more than --max-command-age 5.0 s"},
        {"an hour old",
         false,
         false,
         -3600.0,
         {},
         TGateResult::Stale,
         "stale: the command is 3600.0 s old"},
        {"1 s ahead: the tolerance", false, false, 1.0, {}, TGateResult::Pass, ""},
        {"1.01 s ahead",
         false,
         false,
         1.01,
         {},
         TGateResult::Future,
         "the command's time is 1.0 s ahead of this machine's clock"},
        {"expiry 5 s: the bound", false, false, {}, 5, TGateResult::Pass, ""},
        {"expiry 6 s",
         false,
         false,
         {},
         6,
         TGateResult::LongExpiry,
         "message expiry 6 s is longer than --max-command-age 5.0 s"},
        {"expiry 0 s", false, false, {}, 0, TGateResult::Pass, ""},
        {"fresh stamp, long expiry", false, false, 0.0, 60, TGateResult::LongExpiry,
         "message expiry 60 s"},
        {"stale stamp, short expiry", false, false, -6.0, 2, TGateResult::Stale, "stale"},
        {"required, none", true, false, {}, {}, TGateResult::NoTime, "no \"time\""},
        {"required, stamped", true, false, -1.0, {}, TGateResult::Pass, ""},
        {"required, expiry", true, false, {}, 3, TGateResult::Pass, ""},
        {"required, retained", true, true, {}, {}, TGateResult::Retained, "retained"},
    };
    for (const Case& c : cases) {
        // A new gate for each case means the rate bucket never affects the outcome.
        TCommandGate gate(rules(5, c.requireTime));
        const std::optional<double> t =
            c.time ? std::optional<double>(kNow + *c.time) : std::nullopt;
        // The last argument is the millisecond clock of the rate bucket. It is separate from the
        // wall clock kNow.
        const TGateVerdict v = gate.Check(command(kxcom_SET_HV, t), c.retained, c.expiry, kNow, 0);
        EXPECT_EQ(GateResultName(v.result), std::string(GateResultName(c.result))) << c.what;
        // rfind(text, 0) == 0 checks for a prefix. An empty expected text always matches, so for
        // Pass the emptiness is checked on the next line.
        EXPECT_EQ(v.text.rfind(c.text, 0), 0u) << c.what << ": " << v.text;
        EXPECT_EQ(v.result == TGateResult::Pass, v.text.empty()) << c.what;
    }
    // A fractional bound.
    TCommandGate half(rules(0.5));
    // With a 0.5 s bound, exactly 0.5 s passes, 0.51 s is stale, and an expiry of 1 s is too long.
    EXPECT_EQ(half.Check(command(kxcom_SET_HV, kNow - 0.5), false, {}, kNow, 0).result,
              TGateResult::Pass);
    EXPECT_EQ(half.Check(command(kxcom_SET_HV, kNow - 0.51), false, {}, kNow, 0).result,
              TGateResult::Stale);
    EXPECT_EQ(half.Check(command(kxcom_SET_HV), false, 1, kNow, 0).result, TGateResult::LongExpiry);
}

TEST(MqttCommandGate, RateIsATokenBucketFullAtTheStart) {
    // 5 a second, 5 at once.
    TCommandGate gate(rules());
    auto take = [&](uint16_t code, int64_t ms) {
        return gate.Check(command(code), false, {}, kNow, ms).result;
    };
    // The bucket starts full with the burst of 5, so five commands at 1000 ms pass and the sixth
    // is refused.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(take(kxcom_SET_HV, 1000), TGateResult::Pass) << i;
    const TGateVerdict over = gate.Check(command(kxcom_SET_HV), false, {}, kNow, 1000);
    EXPECT_EQ(over.result, TGateResult::RateLimit);
    EXPECT_EQ(over.text, "rate limit: more commands than --max-command-rate 5 a second");
    // One token every 200 ms: not at 199, at 200.
    EXPECT_EQ(take(kxcom_SET_HV, 1199), TGateResult::RateLimit);
    EXPECT_EQ(take(kxcom_SET_HV, 1200), TGateResult::Pass);
    EXPECT_EQ(take(kxcom_SET_HV, 1200), TGateResult::RateLimit);
    // A stop has a bucket of its own: a flood of other commands never holds it back.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(take(kxcom_LASER_OFF, 1200), TGateResult::Pass) << i;
    EXPECT_EQ(take(kxcom_LASER_OFF, 1200), TGateResult::RateLimit);
    EXPECT_EQ(take(kxcom_OFF, 1200), TGateResult::RateLimit);
    EXPECT_EQ(take(kxcom_SET_HV, 1200), TGateResult::RateLimit);
    // Ten idle seconds fill it to the burst, not beyond.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(take(kxcom_REPETITION, 11200), TGateResult::Pass) << i;
    EXPECT_EQ(take(kxcom_REPETITION, 11200), TGateResult::RateLimit);
}

TEST(MqttCommandGate, RefusedCommandsTakeNoToken) {
    TCommandGate gate(rules());
    // Retained and stale refusals happen before the bucket is touched: 40 refusals at 0 ms still
    // leave five tokens.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(gate.Check(command(kxcom_SET_HV), true, {}, kNow, 0).result,
                  TGateResult::Retained);
        EXPECT_EQ(gate.Check(command(kxcom_SET_HV, kNow - 60), false, {}, kNow, 0).result,
                  TGateResult::Stale);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gate.Check(command(kxcom_SET_HV), false, {}, kNow, 0).result, TGateResult::Pass)
            << i;
}

TEST(MqttCommandGate, SlowRatesHoldOneAtOnce) {
    // Below one a second the burst is one command.
    TCommandGate gate(rules(5, false, 0.5));
    auto take = [&](int64_t ms) {
        return gate.Check(command(kxcom_SET_HV), false, {}, kNow, ms).result;
    };
    EXPECT_EQ(take(0), TGateResult::Pass);
    EXPECT_EQ(take(0), TGateResult::RateLimit);
    EXPECT_EQ(take(1999), TGateResult::RateLimit);
    EXPECT_EQ(take(2000), TGateResult::Pass);
    // 98 s of idling would be 49 tokens, but the cap is the burst of one.
    EXPECT_EQ(take(100000), TGateResult::Pass);
    EXPECT_EQ(take(100000), TGateResult::RateLimit);
}

}  // namespace
