// The device's command rules: names, values, read-only rule, results.
#include "tools/kestran-tango/commandrules.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kx::tango {

namespace {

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

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view withoutPrefix(std::string_view n) {
    for (std::string_view p : {"kxcom_", "DyxCom_", "ZrlCom_"})
        if (n.size() > p.size() && sameText(n.substr(0, p.size()), p)) return n.substr(p.size());
    return n;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string numberText(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

}  // namespace

std::span<const TDeviceCommand> DeviceCommands() {
    return kCommands;
}

const kx_command_row* FindCommandByName(std::string_view name) {
    name = trim(name);
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return nullptr;
    const std::string_view want = withoutPrefix(name);
    for (const kx_command_row& r : kx_commands)
        if (sameText(withoutPrefix(r.name), want)) return &r;
    for (const kx_alias_row& a : kx_aliases)
        if (sameText(withoutPrefix(a.name), want)) return kx_find_command(a.code);
    return nullptr;
}

std::string_view ShortName(const kx_command_row& row) {
    return withoutPrefix(row.name);
}

bool AllowedWhileReadOnly(const kx_command_row& row) {
    return row.effect == kxe_reads || row.effect == kxe_stops;
}

bool Sendable(const kx_command_row& row, std::string& why) {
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

std::optional<std::vector<double>> ParseValues(std::string_view text, std::string& error) {
    std::vector<double> out;
    text = trim(text);
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = trim(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const std::string s(item);
        char* end = nullptr;
        errno = 0;
        const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        if (s.empty() || errno != 0 || end == s.c_str() || *end != '\0' || !std::isfinite(v)) {
            error = "not a number: '" + s + "'";
            return std::nullopt;
        }
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::optional<tparam> MakeParam(const kx_command_row& row, std::span<const double> values,
                                std::string& error) {
    const int fields = kx_layout_fields(row.layout);
    if (row.layout == kxp_block) {
        error = std::string(row.name) + " takes a data block";
        return std::nullopt;
    }
    if (static_cast<int>(values.size()) != fields) {
        error = std::string(row.name) + " takes " + std::to_string(fields) +
                (fields == 1 ? " value" : " values") + ", not " + std::to_string(values.size());
        return std::nullopt;
    }
    for (int i = 0; i < fields; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        const bool whole = row.layout != kxp_r1;
        if (!std::isfinite(v) || (whole && v != std::floor(v)) || v < row.lo[i] || v > row.hi[i]) {
            error = std::string(row.name) + ": value " + numberText(v) +
                    (fields > 1 ? " of field " + std::to_string(i + 1) : std::string()) +
                    " is outside " + numberText(row.lo[i]) + ".." + numberText(row.hi[i]) +
                    (whole ? " (whole numbers)" : "");
            return std::nullopt;
        }
    }
    tparam p{};
    const auto u = [&](int i) {
        return static_cast<long long>(values[static_cast<std::size_t>(i)]);
    };
    switch (row.layout) {
        case kxp_none:
            break;
        case kxp_B1:
            p.B1 = static_cast<uint8_t>(u(0));
            break;
        case kxp_w1:
            p.w1 = static_cast<uint16_t>(u(0));
            break;
        case kxp_i1:
            p.i1 = static_cast<int16_t>(u(0));
            break;
        case kxp_l1:
            // The range may reach up to 2^32-1 (a field the device reads as unsigned).
            p.l1 = static_cast<int32_t>(static_cast<uint32_t>(u(0)));
            break;
        case kxp_r1: {
            const float f = static_cast<float>(values[0]);
            if (!std::isfinite(f)) {
                error = std::string(row.name) + ": value does not fit a 32-bit real";
                return std::nullopt;
            }
            p.r1 = f;
            break;
        }
        case kxp_B1B2:
            p.B1 = static_cast<uint8_t>(u(0));
            p.B2 = static_cast<uint8_t>(u(1));
            break;
        case kxp_w1w2:
            p.w1 = static_cast<uint16_t>(u(0));
            p.w2 = static_cast<uint16_t>(u(1));
            break;
        case kxp_B1B2w2:
            p.B1 = static_cast<uint8_t>(u(0));
            p.B2 = static_cast<uint8_t>(u(1));
            p.w2 = static_cast<uint16_t>(u(2));
            break;
        case kxp_w1B4:
            p.w1 = static_cast<uint16_t>(u(0));
            p.B4 = static_cast<uint8_t>(u(1));
            break;
        case kxp_B2w2:
            p.B2 = static_cast<uint8_t>(u(0));
            p.w2 = static_cast<uint16_t>(u(1));
            break;
        default:
            error = std::string(row.name) + ": unknown layout";
            return std::nullopt;
    }
    return p;
}

std::optional<TCommandResult> ResultOfEvent(const kx_command_row& row, uint8_t event,
                                            uint8_t datum) {
    TCommandResult r;
    r.event = event;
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
    return "KestranLaser_Error";
}

std::string EventText(uint8_t event) {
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
            return r.detail;
        case TResultKind::NotSent:
            return c + " not sent: the client library refused it (" + std::to_string(r.library) +
                   (r.library == err_dll_no_init          ? ": no laser server"
                    : r.library == err_command_queue_full ? ": the command ring is full"
                                                          : "") +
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
    return c;
}

}  // namespace kx::tango
