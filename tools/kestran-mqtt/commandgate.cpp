// TCommandGate and TTokenBucket (see commandgate.h).
#include "tools/kestran-mqtt/commandgate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string seconds(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", s);
    return b;
}

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

const char* GateResultName(TGateResult r) {
    switch (r) {
        case TGateResult::Pass:
            return "pass";
        case TGateResult::Retained:
            return "retained";
        case TGateResult::Stale:
            return "stale";
        case TGateResult::Future:
            return "future";
        case TGateResult::LongExpiry:
            return "long expiry";
        case TGateResult::NoTime:
            return "no time";
        case TGateResult::RateLimit:
            return "rate limit";
    }
    return "?";
}

// fperMs counts millionths of a token per millisecond: rate 5 gives 5 * 1000000 / 1000 = 5000. The
// floor of 1 keeps a very small rate refilling. The bucket starts full at fburst millionths.
TTokenBucket::TTokenBucket(double rate, double burst)
    : fperMs(std::max<int64_t>(1, std::llround(rate * kToken / 1000.0))),
      fburst(std::llround(burst * kToken)),
      ftokens(fburst) {}

// The first call only records the time, and the bucket is still full from the constructor. A nowMs
// at or before the last one adds nothing.
bool TTokenBucket::Take(int64_t nowMs) {
    if (flast && nowMs > *flast) {
        // Whole seconds of idling fill any bucket; no overflow for a long pause.
        const int64_t idle = std::min<int64_t>(nowMs - *flast, 1000000);
        // Rate 5 and 200 ms idle add 200 * 5000 = 1000000, exactly one token. The sum is capped at
        // fburst, so idling never stores more than the burst.
        ftokens = std::min(fburst, ftokens + idle * fperMs);
    }
    // flast only moves forward, so a clock read that goes back cannot later refill the same
    // interval twice.
    if (!flast || nowMs > *flast) flast = nowMs;
    // A refused take spends nothing, so a refusal does not lengthen the wait for the next token.
    if (ftokens < kToken) return false;
    ftokens -= kToken;
    return true;
}

// Both buckets get the same rate and a burst of max(1, rate): rate 5 allows 5 at once, and rate
// 0.5 allows 1. Keeping the stop bucket separate means a flood of other commands cannot use up its
// tokens.
TCommandGate::TCommandGate(const TBridgeOptions& o)
    : fmaxAge(o.maxCommandAgeS),
      frate(o.maxCommandRate),
      frequireTime(o.requireTime),
      fbucket(o.maxCommandRate, std::max(1.0, o.maxCommandRate)),
      fstops(o.maxCommandRate, std::max(1.0, o.maxCommandRate)) {}

// The rate check comes last, so only a message that passed every other check spends a token. A
// retained message is refused before its time is even looked at.
TGateVerdict TCommandGate::Check(const TCommandRequest& r, bool retained,
                                 std::optional<uint32_t> expiryS, double nowS, int64_t nowMs) {
    if (retained)
        return {TGateResult::Retained,
                "retained message: a command is never taken from a retained message (clear it "
                "with an empty retained message on the command topic)"};
    if (r.time) {
        const double age = nowS - *r.time;
        if (age > fmaxAge)
            return {TGateResult::Stale, "stale: the command is " + seconds(age) +
                                            " old, more than --max-command-age " +
                                            seconds(fmaxAge)};
        // Up to 1 s ahead is let through. A time stamp 1.5 s ahead gives age -1.5, and 1.5 > 1.0
        // refuses it.
        if (-age > kClockToleranceS)
            return {TGateResult::Future, "the command's time is " + seconds(-age) +
                                             " ahead of this machine's clock (are both "
                                             "clocks set, by NTP?)"};
    }
    // An expiry equal to the bound passes: with --max-command-age 5, an expiry of 5 passes and 6
    // is refused.
    if (expiryS && static_cast<double>(*expiryS) > fmaxAge)
        return {TGateResult::LongExpiry, "message expiry " + std::to_string(*expiryS) +
                                             " s is longer than --max-command-age " +
                                             seconds(fmaxAge) +
                                             ": the broker could deliver it that late"};
    // Either a time stamp or an expiry is enough to satisfy --require-time.
    if (frequireTime && !r.time && !expiryS)
        return {TGateResult::NoTime,
                "no \"time\" and no message expiry: this bridge takes only commands whose age "
                "it can tell (--require-time)"};
    // A code with no table row counts as not stopping and draws on the general bucket.
    const kx_command_row* row = kx_find_command(r.code);
    const bool stops = row && row->effect == kxe_stops;
    if (!(stops ? fstops : fbucket).Take(nowMs))
        return {TGateResult::RateLimit,
                "rate limit: more commands than --max-command-rate " + number(frate) + " a second"};
    // The default verdict is Pass with empty text.
    return {};
}
