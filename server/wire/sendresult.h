// What a device's request operation did with a request: taken, or why not. Every sender
// operation of the laser and the dye module answers with it; the feeder (the laser shell)
// turns it into its answer to the client in one place. SendResultName gives each its word.
#pragma once

#include <cstdint>

namespace Wire {

enum class TSendResult : std::uint8_t {
    taken,       // the request waits for its slot on the line (or its local effect is done)
    busy,        // the request's slot or queue is occupied, or a passing state keeps it out:
                 //   the same request may be taken a moment later
    refused,     // the device never takes this request with this value (or on this firmware)
    notOffered,  // the device does not offer the operation at all (firmware, boot mode)
};

inline constexpr int kSendResultCount = 4;

// "taken", "busy", "refused", "not offered"; "?" for a value outside the enumeration.
const char* SendResultName(TSendResult r);

}  // namespace Wire
