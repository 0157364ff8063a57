// The vocabulary the command-line tools share (kestranctl, kestran-mqtt): every command code
// with its name and parameter layout, every event code with its name, the parsing of a
// command's value from text, the text of a failed registration, and the names of the faults
// in the status record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/lasdef/lasdef.h"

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
// Why a registration failed, with the library's result in parentheses.
std::string RegistrationText(uint16_t result);
// Text of a layout for the help ("B1", "w1,w2", ...).
const char* ParamKindText(TParamKind kind);
// Every named command, for the listing.
const TCommandInfo* Commands(std::size_t& count);
// The faults the status record reports, in the order of their flag bits. The heater-check bit
// is no fault: the controllers report it set in normal operation.
std::vector<const char*> FaultNames(const TKestranStatus& k);
