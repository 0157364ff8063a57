// Command line of lasersim: parsing and the help text.
#pragma once

#include "LineDevice.h"

#include <string>
#include <vector>

namespace lasersim {

struct Options {
    LineConfig line;
    LineFaults faults;
    std::vector<LaserFault> laserFaults;
    int port = 0;  // 0: no port symlink
    std::string logPath;
    std::string controlSocket;
    bool readStdin = true;
    int loggerEvents = 10;
    bool help = false;
    bool version = false;
};

// Parses argv; on failure returns false with a message in `error`.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);

const char* usageText();

}  // namespace lasersim
