// Run-time control of the emulator: one text command per line, from stdin or the control
// socket, switching faults on and off and reporting the devices' state.
#pragma once

#include "LineDevice.h"

#include <string>
#include <string_view>

namespace lasersim {

// What the command asks of the program around the line.
struct ControlResult {
    bool quit = false;
};

// Executes one command line at `now`; the answer (lines ending in '\n', the first
// beginning with "ok" or "error") is appended to `answer`.
ControlResult executeControl(std::string_view line, LineDevice& line_, Micros now,
                             std::string& answer);

// Help text of the commands.
const char* controlHelp();

}  // namespace lasersim
