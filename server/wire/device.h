// The face a serial device's protocol object shows the link controller: hand out the next
// request, judge the reply to it, count faulty replies of the request in flight, tell whether
// a request is waiting, and keep each client request to the terms it was taken with (by when
// it must be on the wire, whether it may wait while the line is away, whether it may be
// repeated). The controller alternates the line over its devices through this face alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"

namespace Wire {

// How a device treats a client's request it takes. The feeder of the device sets them (from
// the protocol table) just before it calls the request operation; the device keeps them with
// the request. The device's own requests (no requester) have none.
struct TRequestTerms {
    // Changes what the device does: it reaches the wire by `sendby` or it is dropped unsent,
    // and it is never kept while the line is away (transmission off, device offline).
    bool bounded = false;
    std::uint32_t sendby = 0;  // the event loop's millisecond clock
    // Makes the device safe (laser off, stop): it waits while the line is away and goes when
    // the line returns.
    bool keep = false;
    // Never repeated automatically: a repeat would act twice (increments, toggles, starts).
    bool once = false;
};

// One request handed out for sending. The views stay valid until the next NextRequest.
struct TRequest {
    std::string_view frame;      // bytes to write; empty: nothing to send
    std::string_view logtext;    // traffic-log line ("label: frame :==: "); may be empty
    town own{0, 0, 0};           // requester; handle 0: the device's own request
    std::uint16_t command = 0;   // request kind, reported with the reply events
    bool longwait = false;       // the reply may take the long time-out
    bool statusrequest = false;  // cyclic status-type traffic (the log may leave it out)
    bool once = false;           // a client's request that must not be repeated
    // A client's request taken as bounded: on the wire by `sendby` or never (TRequestTerms).
    bool bounded = false;
    std::uint32_t sendby = 0;
};

// How one exchange on the line ended: the device answered (Ok); it answered with its error
// reply, so it understood and refused the request (Faulty); no valid reply came — silence until
// the reply time-out, or bytes that are no reply (Timeout); the line gave up on the device
// (Offline).
enum class TExchangeOutcome : std::uint8_t {
    Ok,
    Faulty,
    Timeout,
    Offline,
};
const char* ExchangeOutcomeName(TExchangeOutcome o);

// Whether a due time has passed at `now` (wrap-safe: a signed 32-bit difference).
constexpr bool SendByPassed(std::uint32_t sendby, std::uint32_t now) {
    return static_cast<std::int32_t>(now - sendby) > 0;
}

class TDeviceProtocol {
public:
    virtual ~TDeviceProtocol() = default;

    // The next request. offline: the device does not answer; it asks only for what brings
    // it back (its version). pollonly: a slot kept for the device's own status polling while
    // client commands wait: the client requests wait for the next slot.
    virtual TRequest NextRequest(bool offline, bool pollonly) = 0;
    TRequest NextRequest(bool offline) { return NextRequest(offline, false); }
    // Judges received bytes as the reply to the request in flight: Ok, Faulty (the device's
    // error reply) or Timeout (no valid reply).
    virtual TExchangeOutcome JudgeReply(std::string_view bytes) = 0;
    // Faulty replies to the request in flight; at 3 the controller stops repeating it.
    virtual std::uint16_t RxErrorCount() const = 0;
    // The last faulty reply refused the request itself (a parameter the device does not
    // take): a repeat would be refused again, so the controller ends the request at once.
    virtual bool RefusedForGood() const { return false; }
    // A request other than the idle status poll waits.
    virtual bool RequestPending() const = 0;
    // Of these, one of a client (its requester has a handle) waits, not only the device's
    // own follow-up requests. A device that keeps no requesters answers RequestPending.
    virtual bool ClientRequestPending() const { return RequestPending(); }
    // Once per second; active: the device is enabled and online.
    virtual void SecondTick(bool active) = 0;
    // Drops the waiting client requests taken as bounded: those whose send-by time has
    // passed at `now`, or all of them when `all` (the line is away). Each is reported to its
    // requester as dropped unsent (the device's drop notification).
    virtual void DropBoundRequests(std::uint32_t now, bool all) = 0;
    // Drops the waiting requests (the device may keep one that makes it safe): another device
    // has taken the line from this one. A client's request among them is reported as dropped
    // unsent. A device that the line is never taken from keeps the default (nothing).
    virtual void DropRequests() {}
    // The device takes the line from the first device (the laser) while it is online: it
    // drives that device itself.
    virtual bool HoldsLine() const { return false; }

    // The terms of the client requests taken from now on (until changed).
    void SetTerms(const TRequestTerms& terms) { fterms = terms; }
    const TRequestTerms& Terms() const { return fterms; }

protected:
    TDeviceProtocol() = default;
    TDeviceProtocol(const TDeviceProtocol&) = default;
    TDeviceProtocol& operator=(const TDeviceProtocol&) = default;
    // The terms of a request taken now for `own`: the set terms for a client, none for the
    // device's own request.
    TRequestTerms TermsFor(const town& own) const {
        return own.handle != 0 ? fterms : TRequestTerms{};
    }

private:
    TRequestTerms fterms;
};

}  // namespace Wire
