// One reply line of an emulated device, with its framing kind so that the line's fault
// injection knows where a checksum sits.
#pragma once

#include "Hex.h"

#include <cstdint>

namespace lasersim {

// Microseconds of the emulator's own clock (starts at 0).
using Micros = int64_t;

enum class ReplyKind : uint8_t {
    None,   // the device stays silent
    Data,   // '<' '@' ... checksum CR
    Short,  // ACK selector data check ...
    Error,  // ESC ESC kind CR
    Ack,    // CR alone (dye module)
    Boot,   // boot-mode announcement
};

struct Reply {
    ReplyBuffer line;
    ReplyKind kind = ReplyKind::None;
    void clear() {
        line.clear();
        kind = ReplyKind::None;
    }
};

}  // namespace lasersim
