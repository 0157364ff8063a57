// The vocabulary of kestranctl: every command code with its name and parameter layout, every
// event code with its name, the parsing of a command's value from the command line, the
// check of the command line's words, the text and exit code of a failed registration, and
// the names of the faults in the status record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/lasdef/lasdef.h"

// Exit codes.
enum TExitCode : int {
    kOk = 0,
    kRefused = 1,
    kUsage = 2,
    kNoServer = 3,
    kTimeout = 4,
    kTableFull = 5,
    kInterrupted = 130
};

// How a command's value fills the 4-byte parameter (fields of tparam).
enum class TParamKind : uint8_t {
    None,
    B1,
    W1,
    I1,
    L1,
    R1,
    B1B2,
    W1W2,
    B1B2W2,
    W1B4,
    B2W2,
    I1W2,
    Block  // a 140-byte data block instead of the parameter
};

struct TCommandInfo {
    const char* name;
    uint16_t code;
    TParamKind kind;
};

// By name (with or without its kxcom_/DyxCom_/ZrlCom_ prefix, any case) or by number
// (decimal or 0x-hex, also codes without a name; 0 is no command). Empty when neither.
std::optional<TCommandInfo> FindCommand(std::string_view text);
// Name of an event code ("event_..."), or "event_<n>" for one without a name.
std::string EventName(uint8_t code);
// The parameter of a command from its value text: one number, or up to three numbers
// separated by commas for the layouts with several fields. Empty (and an error text) when
// the text does not fit the layout or a number does not fit its field.
std::optional<tparam> ParseParam(TParamKind kind, std::string_view value, std::string& error);
// The words after the options: empty when they make a valid call (status, watch, list
// without more words; send NAME|CODE [VALUE]), else the usage error to show.
std::string CheckArguments(const std::vector<std::string>& args);
// Why a registration failed, and kestranctl's exit code for it.
struct TRegistrationFailure {
    TExitCode exitCode;
    std::string text;
};
TRegistrationFailure RegistrationFailure(uint16_t result);
// Text of a layout for the help ("B1", "w1,w2", ...).
const char* ParamKindText(TParamKind kind);
// Every named command, for the listing.
const TCommandInfo* Commands(std::size_t& count);
// The faults the status record reports, in the order of their flag bits. The heater-check bit
// is no fault: the controllers report it set in normal operation.
std::vector<const char*> FaultNames(const TKestranStatus& k);
