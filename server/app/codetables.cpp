// The event table and the name tables of the code-table classes (the command rows live
// with their handlers in lasshell_command.cpp).
#include "server/app/codetables.h"

#include <array>

namespace {

using enum TPublication;

// Sorted by code; every event code the server publishes.
constexpr auto kEvents = std::to_array<TEventRow>({
    {event_blink1, status},
    {event_blink2, all},
    {event_getWUtime, status},
    {event_getRelease, status},
    {event_getVersion, status},
    {event_Get_Kestran_status, status},
    {event_get_system_status, status},
    {event_getSerNo, status},
    {event_getcrc16, status},
    {event_TX_Flash_on, all},
    {event_TX_Flash_off, all},
    {event_RX_Flash_on, all},
    {event_RX_Flash_off, all},
    {event_RX_Timeout_on, all},
    {event_RX_Timeout_off, all},
    {event_RX_offline, all},
    {event_RX_online, all},
    {event_set_comport, status},
    {event_RX_OK, requester},
    {event_syscommand_OK, requester},
    {event_command_queued, requester},
    {event_getEE, requester},
    {event_getEE2, all},
    {event_getSD, status},
    {event_SDCleared, all},
    {event_getSDElement, requester},
    {event_EnDevCleared, all},
    {event_getPemData, all},
    {event_RX_Error, requester},
    {event_error_nosupport, all},
    {event_error_command_fail, requester},
    {event_error_unknow_command, requester},
    {event_error_command_busy, requester},
    {event_error_command_queue, requester},
    {event_error_getstatus, all},
    {event_Dyx_GetStatus, dyeStatus},
    {event_Dyx_GetVersion, dyeStatus},
    {event_Dyx_TX_Flash_on, dyeAll},
    {event_Dyx_TX_Flash_off, dyeAll},
    {event_Dyx_RX_Flash_on, dyeAll},
    {event_Dyx_RX_Flash_off, dyeAll},
    {event_Dyx_RX_Timeout_on, dyeAll},
    {event_Dyx_RX_Timeout_off, dyeAll},
    {event_Dyx_RX_offline, dyeAll},
    {event_Dyx_RX_online, dyeAll},
    {event_Dyx_RX_OK, dyeAll},
    {event_Dyx_Rx_Error, dyeAll},
    {event_Dyx_GetData, requester},
    {event_Dyx_GetSHGArray, requester},
    {event_Dyx_SHGArrayLoaded, dyeStatus},
    {event_Dyx_DyeNameArrayLoaded, dyeStatus},
    {event_Dyx_DyePropertiesArrayLoaded, dyeStatus},
    {event_Dyx_EnergyKorrArrayLoaded, dyeStatus},
});

constexpr bool sortedAndUnique() {
    for (std::size_t i = 1; i < kEvents.size(); ++i) {
        if (kEvents[i - 1].code >= kEvents[i].code) return false;
    }
    return true;
}
static_assert(sortedAndUnique(), "event rows are sorted by code, each code once");

// Direct lookup by code.
constexpr std::array<TPublication, 256> kByCode = [] {
    std::array<TPublication, 256> a{};
    a.fill(none);
    for (const TEventRow& r : kEvents) a[r.code] = r.publication;
    return a;
}();

}  // namespace

TPublication PublicationOf(uint8_t code) {
    return kByCode[code];
}

std::span<const TEventRow> EventTable() {
    return kEvents;
}

const char* SystemCommandName(TSystemCommand s) {
    switch (s) {
        case TSystemCommand::queued:
            return "queued";
        case TSystemCommand::always:
            return "always";
        case TSystemCommand::firmwareBelow185:
            return "firmwareBelow185";
        case TSystemCommand::firmwareAbove185:
            return "firmwareAbove185";
    }
    return "?";
}

const char* AdmissionName(TAdmission a) {
    switch (a) {
        case TAdmission::always:
            return "always";
        case TAdmission::dyeModule:
            return "dyeModule";
        case TAdmission::online:
            return "online";
        case TAdmission::laserReady:
            return "laserReady";
        case TAdmission::laserOnIdle:
            return "laserOnIdle";
        case TAdmission::energyReleased:
            return "energyReleased";
        case TAdmission::hvReleased:
            return "hvReleased";
        case TAdmission::testMode:
            return "testMode";
        case TAdmission::testVersion:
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
