// The device's command rules without TANGO: its own commands and the protocol command each
// sends, the lookup of a protocol command by name for Send, the parameter from values checked
// against the table's ranges, the read-only rule, and the result of a command with the reason
// and text of the DevFailed that reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "tools/common/codes.h"

namespace kx::tango {

// A command of the device that sends one protocol command.
struct TDeviceCommand {
    const char* name;
    uint16_t code;
    const char* description;
};
std::span<const TDeviceCommand> DeviceCommands();

// The row of a protocol command by its name in lasdef.h, with or without its prefix
// (kxcom_, DyxCom_, ZrlCom_), in any case, also by a second name (kx_aliases); null when none.
// Numbers are no names. (Values: tools/common's ParseParam and MakeParam, each field checked
// against its range in the protocol table; names without prefix: ShortName.)
const kx_command_row* FindCommandByName(std::string_view name);
// What a read-only device still does: commands that only read or that make the laser safe
// (stop firing, switch it off, close the shutter). Everything that changes what the laser or
// the dye module does, and every setting of the server, is refused.
bool AllowedWhileReadOnly(const kx_command_row& row);

// Whether Send can carry the command at all: not a block command (no data block comes with a
// name and a value) and not one the client library handles itself.
bool Sendable(const kx_command_row& row, std::string& why);

// How a command of the device ended.
enum class TResultKind : uint8_t {
    Done,            // its final answer arrived
    ReadOnly,        // refused by the device: ReadOnly is set
    BadValue,        // refused by the device: the value does not fit
    UnknownCommand,  // Send: no such command in the table
    NotAvailable,    // the laser has no such part (shutter, attenuator, energy monitor)
    NotSent,         // the library did not take it (no server, ring full)
    Refused,         // the server or the laser refused it (130-133, 185): nothing was done
    OutcomeUnknown,  // no answer from the laser (128): it may or may not have been done
    Timeout,         // no final event within the device's time-out: outcome unknown
    ServerGone       // the server ended before it answered
};

struct TCommandResult {
    TResultKind kind = TResultKind::Done;
    uint8_t event = 0;     // the final event, where one came
    uint16_t library = 0;  // the library's result (NotSent)
    std::string detail;    // the device's own reason (ReadOnly, BadValue, ...)
};

// The result a final event gives (kx_command_outcome's verdict); nullopt while pending.
std::optional<TCommandResult> ResultOfEvent(const kx_command_row& row, uint8_t event,
                                            uint8_t datum);

// The DevFailed reason of a result ("KestranLaser_Refused", ...); null for Done.
const char* Reason(TResultKind kind);
// Its text: the command, the event with its name and meaning from the table, the time-out.
std::string Describe(const TCommandResult& r, std::string_view command, int timeoutMs);
// "event_RX_OK (96): the laser carried out the command"
std::string EventText(uint8_t event);

}  // namespace kx::tango
