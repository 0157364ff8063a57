// TCommandGate: what a well-formed, allowed command message must pass before it goes to the
// library: not retained, not older than the age bound (its time stamp or its MQTT 5 message
// expiry), and inside the command rate (token buckets). Time is handed in; no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/kestran-mqtt/request.h"

// Why a command message is refused at the gate.
enum class TGateResult {
    Pass,        // may go to the library
    Retained,    // came with the retain flag
    Stale,       // its time stamp is older than the bound
    Future,      // its time stamp is ahead of this machine's clock by more than the tolerance
    LongExpiry,  // its MQTT 5 message expiry is longer than the age bound
    NoTime,      // neither time stamp nor message expiry, and one is required
    RateLimit    // more commands than the rate allows
};
// The result's name ("pass", "retained", ...).
const char* GateResultName(TGateResult r);

// A token bucket: `rate` tokens a second up to `burst`, full at the start. Counted in
// millionths of a token, so that a token is there exactly when the time for it has passed.
class TTokenBucket {
public:
    TTokenBucket(double rate, double burst);
    // Takes a token at nowMs (a monotonic clock) when one is there.
    bool Take(int64_t nowMs);

private:
    static constexpr int64_t kToken = 1000000;
    int64_t fperMs, fburst, ftokens;
    std::optional<int64_t> flast;
};

struct TGateVerdict {
    TGateResult result = TGateResult::Pass;
    std::string text;  // the refusal in words, for the reply (empty on Pass)
};

class TCommandGate {
public:
    // A time stamp may be this far ahead of our clock (clocks of two machines kept by NTP
    // agree far better; a sender that truncates to whole seconds is behind, never ahead).
    static constexpr double kClockToleranceS = 1.0;

    explicit TCommandGate(const TBridgeOptions& o);

    // The verdict on a command message `r` (read without error and allowed) that came with
    // the retain flag `retained` and, on MQTT 5, the remaining message expiry `expiryS`, at
    // the wall-clock time nowS (seconds since 1970) and the monotonic time nowMs. Only a
    // command that passes takes a token of the rate.
    TGateVerdict Check(const TCommandRequest& r, bool retained, std::optional<uint32_t> expiryS,
                       double nowS, int64_t nowMs);

private:
    double fmaxAge;
    double frate;
    bool frequireTime;
    TTokenBucket fbucket;  // every command but those that stop the laser
    TTokenBucket fstops;   // those that stop the laser or make it safe: a bucket of their own
};
