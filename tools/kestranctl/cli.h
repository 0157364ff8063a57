// kestranctl's own command line: its exit codes, the check of the words after the options,
// and the exit code and text of a failed registration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit codes.
enum TExitCode : int {
    kOk = 0,
    kRefused = 1,
    kUsage = 2,
    kNoServer = 3,
    kTimeout = 4,
    kTableFull = 5,
    kOutcomeUnknown = 6,  // the laser did not answer in time: the command may have been done
    kInterrupted = 130
};

// The words after the options: empty when they make a valid call (status, watch, list
// without more words; send NAME|CODE [VALUE]), else the usage error to show.
std::string CheckArguments(const std::vector<std::string>& args);
// Why a registration failed, and kestranctl's exit code for it.
struct TRegistrationFailure {
    TExitCode exitCode;
    std::string text;
};
TRegistrationFailure RegistrationFailure(uint16_t result);
