// Which device notification becomes which event of the link controller.
#include "server/link/devicewiring.h"

// Each callback captures references to its objects; running this again replaces the earlier
// handlers rather than adding to them.
void WireLinkDevices(TLascontrol& lc, Laser::TLas& las, Dyx::TDyx& dye) {
    // The status reply first stamps its link's last-status time, which the controller's poll share
    // measures from (kStatusShareMs) before it spends another slot on a status poll.
    las.OnGetStatus = [&lc](Laser::TLas& l) {
        lc.StatusReplySeen(l);
        lc.Publish(event_Get_Kestran_status);
    };
    las.OnGetVersion = [&lc](Laser::TLas&) { lc.Publish(event_getVersion); };
    las.OnGetTime = [&lc](Laser::TLas&) { lc.Publish(event_getWUtime); };
    las.OnGetRelease = [&lc](Laser::TLas&) { lc.Publish(event_getRelease); };
    las.OnGetSerNumber = [&lc](Laser::TLas&) { lc.Publish(event_getSerNo); };
    las.OnGetCRC16 = [&lc](Laser::TLas&) { lc.Publish(event_getcrc16); };
    // A copy of the requester in flight carries the read value in its command field, and the
    // address goes as the event's second argument.
    las.OnGetEE = [&lc](Laser::TLas& l, uint8_t adr, uint16_t value) {
        town own = lc.Requester();
        own.command = value;
        lc.Publish(l.Caps().attenuatorOption ? event_getEE2 : event_getEE, adr, own);
    };
    // Replies that answer a client's request go out with the requester in flight; the status,
    // version and time replies are published without one.
    las.OnGetLoggerDataEE = [&lc](Laser::TLas&) {
        lc.Publish(event_getLoggerData, 0, lc.Requester());
    };
    las.OnGetLoggerDataEe_Error = [&lc](Laser::TLas&) {
        lc.Publish(event_getLoggerDataError, 0, lc.Requester());
    };
    las.OngetSD = [&lc](Laser::TLas&) { lc.Publish(event_getSD, 0, lc.Requester()); };
    las.OnSDCleared = [&lc](Laser::TLas&) { lc.Publish(event_SDCleared, 0, lc.Requester()); };
    las.OnEnDevCleared = [&lc](Laser::TLas&) { lc.Publish(event_EnDevCleared, 0, lc.Requester()); };
    las.OnGetPemData = [&lc](Laser::TLas&) { lc.Publish(event_getPemData, 0, lc.Requester()); };
    // A request dropped unsent by either device becomes event_error_command_busy, with its request
    // kind as the number.
    las.OnRequestDropped = [&lc](Laser::TLas&, Laser::tsendcom kind, town own) {
        lc.RequestDropped(static_cast<uint16_t>(kind), own);
    };
    dye.OnRequestDropped = [&lc](Dyx::TDyx&, Dyx::TSendCom2 kind, town own) {
        lc.RequestDropped(static_cast<uint16_t>(kind), own);
    };
    dye.OnGetStatus = [&lc](Dyx::TDyx& d) {
        lc.StatusReplySeen(d);
        lc.Publish(event_Dyx_GetStatus);
    };
    // Service data publishes the status event but does not stamp the status time.
    dye.OnGetServiceData = [&lc](Dyx::TDyx&) { lc.Publish(event_Dyx_GetStatus); };
    dye.OnGetVersion = [&lc](Dyx::TDyx&) { lc.Publish(event_Dyx_GetVersion); };
    dye.OnGetData = [&lc](Dyx::TDyx&) { lc.Publish(event_Dyx_GetData, 0, lc.Requester()); };
    dye.OnGetSHGArray = [&lc](Dyx::TDyx&) {
        lc.Publish(event_Dyx_SHGArrayLoaded, 0, lc.Requester());
    };
    dye.OnGetDyeNameArray = [&lc](Dyx::TDyx&) {
        lc.Publish(event_Dyx_DyeNameArrayLoaded, 0, lc.Requester());
    };
    dye.OnGetDyePropertiesArray = [&lc](Dyx::TDyx&) {
        lc.Publish(event_Dyx_DyePropertiesArrayLoaded, 0, lc.Requester());
    };
    dye.OnGetEnergyKorrArray = [&lc](Dyx::TDyx&) {
        lc.Publish(event_Dyx_EnergyKorrArrayLoaded, 0, lc.Requester());
    };
    // The controller's second counter (HandleSeconds) decides when the laser's time and release
    // requests are due.
    lc.OnTimeGetDue = [&las](TLascontrol*) { las.EnableTimeGet(); };
    lc.OnReleaseGetDue = [&las](TLascontrol*) { las.EnableReleaseGet(); };
    // Read by the controller's error-dialog check after each status reply once its initial count
    // has run out.
    lc.OnReadAttention = [&las] {
        const Laser::TLasState& s = las.State();
        return TAttentionState{las.FlashMode(), s.SKompFail, s.TimeOut, s.Laswork};
    };
}
