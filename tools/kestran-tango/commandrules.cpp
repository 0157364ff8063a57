// The device's command rules: names, values, read-only rule, results.
#include "tools/kestran-tango/commandrules.h"

#include <cctype>

namespace kx::tango {

namespace {

// The device's own commands, each bound to one protocol code. DeviceCommands hands out this array
// as a span, and command_factory in device.cpp makes one TANGO command per entry in this order,
// then adds Send.
constexpr TDeviceCommand kCommands[] = {
    {"On", kxcom_LASER_ON, "switches the laser on (stand-by)"},
    {"Off", kxcom_LASER_OFF, "switches the laser off"},
    {"StartRepetition", kxcom_REPETITION, "starts firing at the repetition rate"},
    {"StartBurst", kxcom_BURST, "fires a burst of BurstQuantity pulses"},
    {"Stop", kxcom_OFF, "stops firing; the laser stays on"},
    {"ExternalTrigger", kxcom_EXTTRIG, "fires on the external trigger input"},
    {"ClearFaults", kxcom_RESET_PEM_ERROR,
     "resets the energy monitor's error (the fault the laser lets a client clear)"},
};

// Strips leading and trailing whitespace only. The cast to unsigned char keeps isspace defined for
// bytes above 127. An input of spaces alone comes back as an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::span<const TDeviceCommand> DeviceCommands() {
    return kCommands;
}

const kx_command_row* FindCommandByName(std::string_view name) {
    // Surrounding whitespace is dropped first, so " SET_HV " and "SET_HV" find the same row.
    name = trim(name);
    // An empty name, or one that starts with a digit, gives null before any lookup, so a command
    // number such as "96" is never taken as a name.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return nullptr;
    const auto c = FindCommand(name);
    // FindCommand's result can be empty; only a found entry yields its row.
    return c ? c->row : nullptr;
}

bool AllowedWhileReadOnly(const kx_command_row& row) {
    // Only rows whose effect is reading or stopping pass; execute turns every other row into a
    // ReadOnly result while freadOnly is set.
    return row.effect == kxe_reads || row.effect == kxe_stops;
}

bool Sendable(const kx_command_row& row, std::string& why) {
    // The block check comes first, so a row that is both a block command and library-run reports
    // the block reason. `why` is written only when the result is false.
    if (row.layout == kxp_block) {
        why = std::string(row.name) + " takes a 140-byte data block, which Send cannot carry";
        return false;
    }
    if (row.run == kxr_library) {
        why = std::string(row.name) + " is carried out by the client library itself";
        return false;
    }
    return true;
}

std::optional<TCommandResult> ResultOfEvent(const kx_command_row& row, uint8_t event,
                                            uint8_t datum) {
    TCommandResult r;
    r.event = event;
    // The datum matters only to kx_command_outcome; the result keeps just the event number. Any
    // verdict other than these four gives nullopt, and the tracker keeps the command waiting.
    switch (kx_command_outcome(&row, event, datum)) {
        case kxo_ok:
            r.kind = TResultKind::Done;
            return r;
        case kxo_refused:
            r.kind = TResultKind::Refused;
            return r;
        case kxo_unknown:
            r.kind = TResultKind::OutcomeUnknown;
            return r;
        case kxo_server_gone:
            r.kind = TResultKind::ServerGone;
            return r;
        default:
            return std::nullopt;
    }
}

const char* Reason(TResultKind kind) {
    switch (kind) {
        case TResultKind::Done:
            // Done has no reason: raise returns before it would need one.
            return nullptr;
        case TResultKind::ReadOnly:
            return "KestranLaser_ReadOnly";
        case TResultKind::BadValue:
            return "KestranLaser_BadValue";
        case TResultKind::UnknownCommand:
            return "KestranLaser_UnknownCommand";
        case TResultKind::NotAvailable:
            return "KestranLaser_NotAvailable";
        case TResultKind::NotSent:
            return "KestranLaser_NotSent";
        case TResultKind::Refused:
            return "KestranLaser_Refused";
        case TResultKind::OutcomeUnknown:
            return "KestranLaser_OutcomeUnknown";
        case TResultKind::Timeout:
            return "KestranLaser_Timeout";
        case TResultKind::ServerGone:
            return "KestranLaser_ServerGone";
    }
    // Reached only when kind holds a value outside the enumerators.
    return "KestranLaser_Error";
}

std::string EventText(uint8_t event) {
    // A known event prints its table name and meaning; an unknown number such as 200 falls back to
    // "event 200".
    const kx_event_row* e = kx_find_event(event);
    if (e == nullptr) return "event " + std::to_string(event);
    return std::string(e->name) + " (" + std::to_string(event) + "): " + e->meaning;
}

std::string Describe(const TCommandResult& r, std::string_view command, int timeoutMs) {
    const std::string c(command);
    switch (r.kind) {
        case TResultKind::Done:
            return c + ": " + EventText(r.event);
        case TResultKind::ReadOnly:
            return c + " refused: the device is read-only (device property ReadOnly is true)";
        case TResultKind::BadValue:
        case TResultKind::UnknownCommand:
        case TResultKind::NotAvailable:
            // These three return the detail alone, so the caller must already have put the
            // command's name into it, as the device's WriteAttribute and Send do.
            return r.detail;
        case TResultKind::NotSent:
            // The library's meaning is appended only when kx_find_result knows the code, e.g. "(5:
            // meaning)", else just "(5)".
            return c + " not sent: the client library refused it (" + std::to_string(r.library) +
                   (kx_find_result(r.library)
                        ? std::string(": ") + kx_find_result(r.library)->meaning
                        : std::string()) +
                   ")";
        case TResultKind::Refused:
            return c + " refused, nothing was done: " + EventText(r.event);
        case TResultKind::OutcomeUnknown:
            return c + ": " + EventText(r.event) +
                   "; it may or may not have been carried out, the status tells";
        case TResultKind::Timeout:
            return c + ": no final answer within " + std::to_string(timeoutMs) +
                   " ms (device property CommandTimeout); the outcome is unknown, the status "
                   "tells";
        case TResultKind::ServerGone:
            return c + ": the laser server ended before it answered (" + EventText(r.event) +
                   "); the outcome is unknown";
    }
    // Reached only for a kind outside the enumerators.
    return c;
}

}  // namespace kx::tango
