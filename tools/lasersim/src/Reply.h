// One reply line of an emulated device, with its framing kind so that the line's fault
// injection knows where a checksum sits.
#pragma once

#include "Hex.h"

#include <cstdint>
#include <string_view>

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

// Makes `reply` the error reply ESC ESC kind CR.
void errorReply(char kind, Reply& reply);

// Checks a request frame (without its CR) for the device's address prefix, e.g. "#!@",
// at least one command character, and the two checksum digits at its end. Returns 0 when
// the frame is sound, else the error kind to answer with: '2' for a bad frame, '1' for a
// wrong checksum.
char checkFrame(std::string_view frame, std::string_view prefix);

}  // namespace lasersim
