// What the command-line tools (kestranctl, kestran-mqtt) read from the protocol table: a command
// by its name or number, its value parsed from text and checked against the range the table
// gives each field, the names and meanings of events, the words of the active conditions of the
// status, and the text of a failed registration.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "clientlib/lasdef/lasdef.h"

// A command named by a client: its row of the protocol table, or a bare code that names no
// command (a test of the server's answer 131; its value is a raw 32-bit parameter).
struct TCommandRef {
    const kx_command_row* row;  // nullptr for a bare code
    uint16_t code;
    // The table's name, or the number for a bare code.
    std::string Name() const;
    bool Block() const { return row ? row->layout == kxp_block : code >= 0xC000; }
};

// By name (with or without its kxcom_/DyxCom_/ZrlCom_ prefix, any case, also its second
// names) or by number (decimal or 0x-hex; 0 is no command). Empty when neither.
std::optional<TCommandRef> FindCommand(std::string_view text);
// Name of an event code ("event_..."), or "event_<n>" for one without a row.
std::string EventName(uint8_t code);
// What an event means, in words (empty for one without a row).
std::string EventMeaning(uint8_t code);
// The parameter of a command from its value text: one number, or numbers separated by commas
// for the layouts with several fields. Numbers are decimal unless written 0x...; every field
// must be a whole number (a real for r1 fields) inside the range the table gives it. Empty,
// with an error text that names the range, when the text does not fit.
std::optional<tparam> ParseParam(const TCommandRef& c, std::string_view value, std::string& error);
// The parameter of a command from the values of its fields, each checked against the field's
// range (kx_value_fits: inside the range, and a whole number unless the field is real). Empty,
// with an error text that names the range, when the count or a value does not fit.
std::optional<tparam> MakeParam(const kx_command_row& c, std::span<const double> values,
                                std::string& error);
// A command's name without its prefix ("SET_HV" for kxcom_SET_HV).
std::string_view ShortName(const kx_command_row& c);
// The fields and ranges of a command's value, for the help ("B1 0..100", "w1 400..810, w2 1..64").
std::string ValueText(const kx_command_row& c);
// Why a registration failed, with the library's result in parentheses.
std::string RegistrationText(uint16_t result);
// The active faults and interlocks (warnings = false) or warnings (warnings = true) of the
// published status, each in the words of the protocol table. s2 may be null (the older
// records alone then).
std::vector<const char*> ConditionTexts(const TKestranStatus& k, const TLaserStatus2* s2,
                                        bool warnings);
// The laser status written in place, through the pointer table of a status copy (or null).
const TLaserStatus2* LaserStatus2Of(const tstatusrec& s);
// "ok", "refused", "outcome unknown", "no server" or "pending".
const char* OutcomeName(kx_outcome o);
