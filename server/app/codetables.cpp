// The server's event routing, derived from the protocol table's deliveries, and the name tables
// of the protocol table's classes (the command rows live with their handlers in
// lasshell_command.cpp).
#include "server/app/codetables.h"

#include <array>

namespace {

using enum TPublication;

// Deliveries not listed here become none, and such rows are left out of the event table and of the
// lookup by code.
constexpr TPublication publicationOf(uint8_t delivery) {
    switch (delivery) {
        case kxdel_status:
            return status;
        case kxdel_all:
            return all;
        case kxdel_requester:
            return requester;
        case kxdel_dye_status:
            return dyeStatus;
        case kxdel_dye:
            return dyeAll;
        default:  // inside the server, or the shutdown's own publication
            return none;
    }
}

// Counted at compile time so that kEvents can be a fixed-size array holding exactly the published
// rows.
constexpr std::size_t kPublished = [] {
    std::size_t n = 0;
    for (const kx_event_row& e : kx_events) n += publicationOf(e.delivery) != none;
    return n;
}();

// Sorted by code, as the protocol table is.
constexpr auto kEvents = [] {
    // Keeps the order of kx_events; for example, rows delivered as status, inside the server and
    // all give two entries.
    std::array<TEventRow, kPublished> a{};
    std::size_t i = 0;
    for (const kx_event_row& e : kx_events)
        if (publicationOf(e.delivery) != none) a[i++] = {e.code, publicationOf(e.delivery)};
    return a;
}();

// Direct lookup by code.
constexpr std::array<TPublication, 256> kByCode = [] {
    std::array<TPublication, 256> a{};
    a.fill(none);
    // Codes with no published row stay none; a uint8_t code always falls within the 256 entries,
    // and a later row for the same code would overwrite an earlier one.
    for (const TEventRow& r : kEvents) a[r.code] = r.publication;
    return a;
}();

}  // namespace

// This is a constant-time array lookup; any code outside the event table answers none.
TPublication PublicationOf(uint8_t code) {
    return kByCode[code];
}

std::span<const TEventRow> EventTable() {
    return kEvents;
}

const char* RunName(uint8_t run) {
    switch (run) {
        case kxr_queued:
            return "queued";
        case kxr_system:
            return "system";
        case kxr_below185:
            return "below185";
        case kxr_above185:
            return "above185";
        case kxr_library:
            return "library";
    }
    // Unlisted values give "?" rather than a null pointer, so callers can print the result
    // directly.
    return "?";
}

const char* AdmissionName(uint8_t admission) {
    switch (admission) {
        case kxa_always:
            return "always";
        case kxa_dye_module:
            return "dyeModule";
        case kxa_online:
            return "online";
        case kxa_laser_ready:
            return "laserReady";
        case kxa_laser_on_idle:
            return "laserOnIdle";
        case kxa_energy_released:
            return "energyReleased";
        case kxa_hv_released:
            return "hvReleased";
        case kxa_test_mode:
            return "testMode";
        case kxa_test_version:
            return "testVersion";
    }
    return "?";
}

const char* PublicationName(TPublication p) {
    switch (p) {
        case none:
            return "none";
        case status:
            return "status";
        case dyeStatus:
            return "dyeStatus";
        case all:
            return "all";
        case requester:
            return "requester";
        case dyeAll:
            return "dyeAll";
    }
    return "?";
}
