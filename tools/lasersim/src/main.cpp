// lasersim: emulator of the laser controller and the dye module on a pseudo-terminal.
#include "ControlCommand.h"
#include "FrameLog.h"
#include "LineDevice.h"
#include "Options.h"
#include "PtyHost.h"

#include <cstdio>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    using namespace lasersim;
    Options options;
    std::string error;
    // Option errors and an unwritable log exit with 2, as do setup errors in PtyHost::run.
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "lasersim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        std::fputs(controlHelp(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lasersim %s\n", KESTRAN_VERSION);
        return 0;
    }
    FrameLog log;
    // An empty log path means no log; the line device then gets nullptr.
    if (!options.logPath.empty() && !log.open(options.logPath.c_str())) {
        std::fprintf(stderr, "lasersim: cannot write the log %s\n", options.logPath.c_str());
        return 2;
    }
    // The wall-clock time in seconds, set just before the line device is built from these options.
    options.line.clockEpoch = static_cast<int64_t>(std::time(nullptr));
    LineDevice line(options.line, log.isOpen() ? &log : nullptr);
    // Faults and the logger event count are applied after construction, replacing the device's
    // initial settings.
    line.faults() = options.faults;
    for (LaserFault f : options.laserFaults) line.laser().setFault(f, true);
    line.laser().setLoggerEvents(static_cast<uint16_t>(options.loggerEvents));
    // The host holds references to options and line; both live until run() returns.
    PtyHost host(options, line);
    return host.run();
}
