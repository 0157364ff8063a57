// The face a serial device's protocol object shows the link controller: hand out the next
// request, judge the reply to it, count faulty replies of the request in flight, tell whether
// a request is waiting. The controller alternates the line over its devices through this face
// alone; it never asks which device it talks to.
#pragma once

#include <cstdint>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"

namespace Wire {

// One request handed out for sending. The views stay valid until the next NextRequest.
struct TRequest {
    std::string_view frame;      // bytes to write; empty: nothing to send
    std::string_view logtext;    // traffic-log line ("label: frame :==: "); may be empty
    town own{0, 0, 0};           // requester; handle 0: the device's own request
    std::uint16_t command = 0;   // request kind, reported with the reply events
    bool longwait = false;       // the reply may take the long time-out
    bool statusrequest = false;  // cyclic status-type traffic (the log may leave it out)
};

class TDeviceProtocol {
public:
    virtual ~TDeviceProtocol() = default;

    // The next request. offline: the device does not answer; it asks only for what brings
    // it back (its version).
    virtual TRequest NextRequest(bool offline) = 0;
    // Judges received bytes as the reply to the request in flight; true = faulty reply.
    virtual bool EvaluateReply(std::string_view bytes) = 0;
    // Faulty replies to the request in flight; at 3 the controller stops repeating it.
    virtual std::uint16_t RxErrorCount() const = 0;
    // A request other than the idle status poll waits.
    virtual bool RequestPending() const = 0;
    // Of these, one of a client (its requester has a handle) waits, not only the device's
    // own follow-up requests. A device that keeps no requesters answers RequestPending.
    virtual bool ClientRequestPending() const { return RequestPending(); }
    // Once per second; active: the device is enabled and online.
    virtual void SecondTick(bool active) = 0;

protected:
    TDeviceProtocol() = default;
    TDeviceProtocol(const TDeviceProtocol&) = default;
    TDeviceProtocol& operator=(const TDeviceProtocol&) = default;
};

}  // namespace Wire
