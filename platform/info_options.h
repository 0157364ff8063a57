// --help and --version of the programs, answered before anything else starts (no window, no
// library, no lock), so that help2man and a curious operator can ask any program safely.
#pragma once

#include <cstdio>
#include <cstring>

namespace kx::platform {

// Prints `help` for --help or -h, `version` (program name and version) for --version, and
// gives the exit code 0; -1 when neither is asked for.
inline int answerInfoOptions(int argc, char** argv, const char* version, const char* help) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", version);
            return 0;
        }
    }
    return -1;
}

}  // namespace kx::platform
