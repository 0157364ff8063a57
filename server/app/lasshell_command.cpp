// The laser shell's command table and the execution of one client command (docommand): every
// known code with its system-command rule, its admission class and its handler - the shell's
// own settings, the statistics requests and the calls into the laser and dye-module objects.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "server/app/lasshell.h"

using Wire::TSendResult;

namespace {

// True only for values that are neither NaN nor infinite; setenergycorrfactor applies it before
// its range test.
bool finite(float v) {
    return std::isfinite(v);
}

// The text of a command's data block, up to its terminator or the block's end.
std::string_view blocktext(const TCommandCall& k) {
    // The data block is read as characters. strnlen stops at the first zero byte or after
    // wDllSendBufferSize bytes, so a block without a terminator gives a view of the whole block
    // and nothing beyond it.
    const auto* t = reinterpret_cast<const char*>(k.block);
    return std::string_view(t, strnlen(t, wDllSendBufferSize));
}

}  // namespace

// The table is built once, as a function-local static constexpr array, and a span over it is
// handed out. FindCommand binary-searches that span by code, so the rows must ascend by code. The
// static_assert at the end ties their order to the protocol table's.
std::span<const TCommandRow> TLASSHELL::CommandTable() {
    using C = const TCommandCall&;
    // The handlers are lambdas of this member function: they reach the shell's own parts.
    // One row for every command of the protocol table that the server carries out, in its
    // order; how each runs and what admits it is the protocol table's. "Settings" rows
    // acknowledge with events 101 and 54 themselves.
    static constexpr auto rows = std::to_array<TCommandRow>({
        {kxcom_Set_comport,
         [](TLASSHELL& sh, C k) {
             // Port numbers 0 to 59 are used as given, and any larger value selects NoPort.
             // Example: B1 = 3 gives port 3, and B1 = 200 gives NoPort.
             const uint8_t n = k.p().B1;
             const TPort1 port = n <= 59 ? static_cast<TPort1>(n) : NoPort;
             sh.KxLaser.SetPort(port);
             // The event carries the port the controller reports after SetPort, not the number
             // that was asked for.
             sh.event(event_set_comport, static_cast<uint16_t>(sh.KxLaser.Port()), k.own);
             sh.event(event_get_system_status, 0, k.own);
             // The version is to be fetched again for whatever laser sits on the new port.
             sh.las().EnableVerGet();
             return TSendResult::taken;
         }},
        {kxcom_tx_enable,
         [](TLASSHELL& sh, C k) {
             // Switching transmission off also refuses and drops every queued command that changes
             // a device, because txenable calls expire(true). This happens before this command's
             // acknowledgement goes out.
             sh.txenable(k.p().B1 != 0);
             return sh.ack(k.own);
         }},
        {kxcom_Set_autosave,
         [](TLASSHELL& sh, C k) {
             sh.fautosave = k.p().B1 != 0;
             return sh.ack(k.own);
         }},
        {kxcom_set_timer1,
         [](TLASSHELL& sh, C k) { return sh.setblinktime(k, 1); }},
        {kxcom_set_timer2,
         [](TLASSHELL& sh, C k) { return sh.setblinktime(k, 2); }},
        {kxcom_ONLINE,
         [](TLASSHELL& sh, C k) { return sh.las().Sendline(true, k.own); }},
        {kxcom_OFFLINE,
         [](TLASSHELL& sh, C k) { return sh.las().Sendline(false, k.own); }},
        {kxcom_LASER_ON,
         [](TLASSHELL& sh, C k) { return sh.las().SendLaser(true, k.own); }},
        {kxcom_LASER_OFF,
         [](TLASSHELL& sh, C k) {
             const TSendResult r = sh.las().SendLaser(false, k.own);
             // Release data is asked for again only when the laser took the off command. A busy or
             // refused result leaves it as it is.
             if (r == TSendResult::taken) sh.las().EnableReleaseGet();
             return r;
         }},
        {kxcom_BURST,
         [](TLASSHELL& sh, C k) { return sh.las().Sendmode(1, k.own); }},
        {kxcom_REPETITION,
         [](TLASSHELL& sh, C k) { return sh.las().Sendmode(2, k.own); }},
        {kxcom_OFF,
         [](TLASSHELL& sh, C k) {
             const TSendResult r = sh.las().Sendmode(0, k.own);
             // Same rule as LASER_OFF: the release data are fetched again only after a taken
             // switch to mode 0.
             if (r == TSendResult::taken) sh.las().EnableReleaseGet();
             return r;
         }},
        {kxcom_SEND_FREQUENCY,
         [](TLASSHELL& sh, C k) { return sh.las().SendFrequency(k.p().B1, k.own); }},
        {kxcom_SEND_QUANTITY,
         [](TLASSHELL& sh, C k) { return sh.las().SendQuantity(k.p().w1, k.own); }},
        {kxcom_WatchMode,
         [](TLASSHELL& sh, C k) { return sh.las().Sendmode(3, k.own); }},
        {kxcom_NEW_FILL,
         [](TLASSHELL& sh, C k) {
             const TSendResult r = sh.las().SendNewFill(k.own);
             // After every new-fill command, also one whose slot was busy.
             if (sh.OnScrubberCheck) sh.OnScrubberCheck(&sh);
             return r;
         }},
        {kxcom_send_counter,
         [](TLASSHELL& sh, C k) { return sh.las().SendCounter(k.p().l1, k.own); }},
        {kxcom_EXTTRIG,
         [](TLASSHELL& sh, C k) { return sh.las().Sendmode(4, k.own); }},
        {kxcom_GASMODE,
         [](TLASSHELL& sh, C k) {
             const tparam& p = k.p();
             const TSendResult r = sh.las().SendGasmode(p.B1, p.B2, k.own);
             // The gas-mode text changes only when the laser took the command. Example: B1 = 2 and
             // B2 = 5 give "2:5".
             if (r == TSendResult::taken) sh.fgasmodetxt = std::to_string(p.B1) + ":" + std::to_string(p.B2);
             return r;
         }},
        {kxcom_SET_ENERGY_CORRFACT,
         [](TLASSHELL& sh, C k) { return sh.setenergycorrfactor(k); }},
        {kxcom_ENERGY_ON,
         [](TLASSHELL& sh, C k) { return sh.las().SendEnableEControl(true, k.own); }},
        {kxcom_ENERGY_OFF,
         [](TLASSHELL& sh, C k) { return sh.las().SendEnableEControl(false, k.own); }},
        {kxcom_RESET_PEM_ERROR,
         [](TLASSHELL& sh, C k) { return sh.las().SendResetPEM(k.own); }},
        {kxcom_INC_HV,
         [](TLASSHELL& sh, C k) { return sh.las().SendIDHV('1', k.own); }},
        {kxcom_DEC_HV,
         [](TLASSHELL& sh, C k) { return sh.las().SendIDHV('0', k.own); }},
        {kxcom_SET_HV,
         [](TLASSHELL& sh, C k) {
             return sh.las().SendHV(k.p().B1, k.own);
         }},
        {kxcom_INC_ENERGY,
         [](TLASSHELL& sh, C k) { return sh.las().SendIDEnergy(true, k.own); }},
        {kxcom_DEC_ENERGY,
         [](TLASSHELL& sh, C k) { return sh.las().SendIDEnergy(false, k.own); }},
        {kxcom_SET_ENERGY,
         [](TLASSHELL& sh, C k) {
             const float v = k.p().r1;
             // For firmware without word energies, the energy is divided by the shell's correction
             // factor before it is sent. Example: v = 10 with factor 1.25 sends 8. With word
             // energies, or with a factor not above zero, v goes unchanged.
             const float e = !sh.las().Caps().wordEnergies && sh.fenergycorrfactor > 0
                                 ? static_cast<float>(v / sh.fenergycorrfactor)
                                 : v;
             return sh.las().SendEnergy(e, k.own);
         }},
        {kxcom_Energy_Calwindow,
         [](TLASSHELL& sh, C k) {
             // The acknowledgement follows once the owner's calibration handler has returned. No
             // request goes to the line.
             if (sh.OnShowCalibration) sh.OnShowCalibration(&sh);
             return sh.ack(k.own);
         }},
        {kxcom_OpenShutter,
         [](TLASSHELL& sh, C k) { return sh.las().SetShutter(true, k.own); }},
        {kxcom_CloseShutter,
         [](TLASSHELL& sh, C k) { return sh.las().SetShutter(false, k.own); }},
        {kxcom_ClearSD,
         [](TLASSHELL& sh, C k) {
             // The statistics commands answer with 101 first and then act locally. They use no
             // line slot and always return taken.
             sh.event(event_syscommand_OK, 0, k.own);
             sh.las().ClearSD();
             return TSendResult::taken;
         }},
        {kxcom_SetSDInterval,
         [](TLASSHELL& sh, C k) {
             sh.event(event_syscommand_OK, 0, k.own);
             const int32_t n = k.p().l1;
             // The 101 has already gone out, so an interval outside 1 to 100000 is acknowledged
             // yet ignored, and the options are then not marked as changed.
             if (n >= 1 && n <= 100000) {
                 sh.las().EnergyStats().SetEnHistInterval(n);
                 sh.optionschanged();
             }
             return TSendResult::taken;
         }},
        {kxcom_GetSDElement,
         [](TLASSHELL& sh, C k) {
             sh.event(event_syscommand_OK, 0, k.own);
             const uint8_t i = k.p().B1;
             const auto v = static_cast<uint32_t>(sh.las().EnergyStats().enhistarray()[i]);
             town e = k.own;
             // The 32-bit histogram value is split across the owner record: the low 16 bits go
             // into msgnr and the high 16 bits into command. Example: 0x00012345 gives msgnr
             // 0x2345 and command 0x0001. The index travels as the event's word.
             e.msgnr = static_cast<uint16_t>(v & 0xFFFF);
             e.command = static_cast<uint16_t>(v >> 16);
             sh.event(event_getSDElement, i, e);
             return TSendResult::taken;
         }},
        {kxcom_ClearEnergyDeviation,
         [](TLASSHELL& sh, C k) {
             sh.event(event_syscommand_OK, 0, k.own);
             sh.las().ClearEnergyDev();
             return TSendResult::taken;
         }},
        {kxcom_RESET_ENERGY_CORRFACT,
         [](TLASSHELL& sh, C k) { return sh.las().ResetEnKorrFact(k.own); }},
        {kxcom_set_GetPemDataMode,
         [](TLASSHELL& sh, C k) {
             // No request goes to the laser: the requester's answer is the local one.
             sh.las().SetPemDataMode(k.p().B1, k.own);
             return sh.ack(k.own);
         }},
        {kxcom_HideBootmodeWarning,
         [](TLASSHELL& sh, C k) {
             // Published with the second status record at the acknowledgement's events.
             sh.KxLaser.bHideBootmodeWarning = k.p().B1 != 0;
             return sh.ack(k.own);
         }},
        {kxcom_BREAK1,
         [](TLASSHELL& sh, C k) { return sh.las().SendBreak(1, k.own); }},
        {kxcom_BREAK2,
         [](TLASSHELL& sh, C k) { return sh.las().SendBreak(2, k.own); }},
        {kxcom_BREAK3,
         [](TLASSHELL& sh, C k) { return sh.las().SendBreak(3, k.own); }},
        {kxcom_test,
         [](TLASSHELL& sh, C k) {
             // This toggles the wanted test mode instead of setting it, then has the laser check
             // its service mode against the new wish.
             sh.las().SetTestModeWanted(!sh.las().TestModeWanted());
             sh.las().CheckServiceMode();
             return sh.ack(k.own);
         }},
        {kxcom_prot_open,
         [](TLASSHELL& sh, C k) {
             // The protocol-window commands act on the controller's traffic record and then
             // acknowledge; none of them uses the line.
             sh.KxLaser.Traffic().show();
             return sh.ack(k.own);
         }},
        {kxcom_prot_close,
         [](TLASSHELL& sh, C k) {
             sh.KxLaser.Traffic().close();
             return sh.ack(k.own);
         }},
        {kxcom_prot_clear,
         [](TLASSHELL& sh, C k) {
             sh.KxLaser.Traffic().clear();
             return sh.ack(k.own);
         }},
        {kxcom_prot_enable,
         [](TLASSHELL& sh, C k) {
             sh.KxLaser.Traffic().SetEnabled(k.p().B1 != 0);
             return sh.ack(k.own);
         }},
        {kxcom_close,
         [](TLASSHELL& sh, C k) {
             // The acknowledgement is sent after the owner's close handler returns, or at once if
             // no handler is set.
             if (sh.OnCloseCom) sh.OnCloseCom(&sh);
             return sh.ack(k.own);
         }},
        {kxcom_commcheck,
         [](TLASSHELL& sh, C k) {
             // While this flag is set, checkcommand admits every command without looking at its
             // admission class.
             sh.fnocommandcheck = k.p().B1 != 0;
             return sh.ack(k.own);
         }},
        {kxcom_prot_sys,
         [](TLASSHELL& sh, C k) {
             sh.KxLaser.SetNoSysCommProt(k.p().B1 != 0);
             return sh.ack(k.own);
         }},
        {kxcom_sernocontrol,
         [](TLASSHELL& sh, C k) {
             // Written straight into the first status record; this is the same field that
             // Sernocontrol reads.
             sh.LaserStatus.sernocontrol = k.p().B1;
             return sh.ack(k.own);
         }},
        {kxcom_OpenSparkGapAdjustment,
         [](TLASSHELL& sh, C k) {
             // Raised as a log event on the controller's behalf, so the owner's OnLogEvent gets it
             // as it would one from the link.
             sh.logevent(&sh.KxLaser, KOpenSparkGapCALL);
             return sh.ack(k.own);
         }},
        {kxcom_setdebug,
         [](TLASSHELL& sh, C k) {
             sh.las().SetDebugadr(k.p().B1);
             sh.las().Setdebugflag(k.p().B2 != 0);
             return sh.ack(k.own);
         }},
        {kxcom_TESTGASMODE,
         [](TLASSHELL& sh, C k) {
             const tparam& p = k.p();
             const TSendResult r = sh.las().SendtestGasmode(p.B2, static_cast<float>(p.w2), k.own);
             // w2 goes to the laser as a float. The text is updated only after a taken send.
             // Example: B2 = 1 and w2 = 300 give "TEST:1:300".
             if (r == TSendResult::taken) sh.fgasmodetxt = "TEST:" + std::to_string(p.B2) + ":" + std::to_string(p.w2);
             return r;
         }},
        {kxcom_set_testmode,
         [](TLASSHELL& sh, C k) {
             sh.ftestversion = true;
             // Acknowledged to its requester like every setting (a requester waiting for
             // its final event must get one).
             return sh.ack(k.own);
         }},
        {kxcom_set_service_mode,
         [](TLASSHELL& sh, C k) {
             // Unlike kxcom_test, this sets rather than toggles, and it sets both the shell flag
             // that admits kxa_test_version commands and the laser's wanted test mode. It answers
             // with 101 only, without the 54 that ack adds.
             sh.ftestversion = k.p().B1 != 0;
             sh.las().SetTestModeWanted(k.p().B1 != 0);
             // Its requester's final event, and nothing else.
             sh.event(event_syscommand_OK, 0, k.own);
             return TSendResult::taken;
         }},
        {kxcom_SET_HV_TM,
         [](TLASSHELL& sh, C k) { return sh.las().SendIDHV(static_cast<char>(k.p().B1), k.own); }},
        {kxcom_BREAK4,
         [](TLASSHELL& sh, C k) { return sh.las().SendBreak(4, k.own); }},
        {kxcom_AttenuatorSetPos,
         [](TLASSHELL& sh, C k) { return sh.las().AttenuatorSetPos(k.p().w1, k.own); }},
        {kxcom_AttenuatorSetRatio,
         [](TLASSHELL& sh, C k) {
             return sh.las().AttenuatorSetRatio(k.p().r1, k.own);
         }},
        {kxcom_AttenuatorSetEnergy,
         [](TLASSHELL& sh, C k) {
             return sh.las().AttenuatorSetEnergy(k.p().r1, k.own);
         }},
        {kxcom_AttenuatorInit,
         [](TLASSHELL& sh, C k) { return sh.las().AttenuatorInit(k.p().w1, k.own); }},
        {kxcom_ReadEE,
         [](TLASSHELL& sh, C k) { return sh.las().ReadEE(k.p().B1, k.own); }},
        {kxcom_ReadEE2,
         [](TLASSHELL& sh, C k) { return sh.las().ReadEE2(k.p().w1, k.p().w2, k.own); }},
        {kxcom_UpdateCounterEE,
         [](TLASSHELL& sh, C k) { return sh.las().UpdateEECounter(k.p().B1, k.own); }},
        {kxcom_ResetService,
         [](TLASSHELL& sh, C k) { return sh.las().ResetServiceCount(k.p().w1, k.own); }},
        {kxcom_ResetNewFillCount,
         [](TLASSHELL& sh, C k) { return sh.las().ResetNewFillCount(k.p().w1, k.own); }},
        {kxcom_GetEEBlock,
         [](TLASSHELL& sh, C k) { return sh.las().GetEEBlock(k.own); }},
        {kxcom_GetEEBlock2,
         [](TLASSHELL& sh, C k) { return sh.las().GetEEBlock2(k.p().w1, k.own); }},
        {kxcom_SetGasSelect,
         [](TLASSHELL& sh, C k) { return sh.las().SetGasSelect(k.p().w1, k.p().B4, k.own); }},
        {kxcom_WriteEE,
         [](TLASSHELL& sh, C k) {
             // B1 the EEPROM address, B2 the client's access code, w2 the word value.
             return sh.las().SendEE(k.p().B2, k.p().B1, k.p().w2, k.own);
         }},
        {kxcom_GetRelease,
         [](TLASSHELL& sh, C k) {
             // This only marks the release data for fetching, so the acknowledgement does not
             // carry them.
             sh.las().EnableReleaseGet();
             return sh.ack(k.own);
         }},
        {kxcom_SetEnergycorrfact,
         [](TLASSHELL& sh, C k) {
             const float v = k.p().r1;
             // Sent as hundredths over a divisor of 100, without setenergycorrfactor's choice by
             // capabilities. Example: 1.2 goes as 120 over 100.
             return sh.las().SendEnKorrFact(v * 100.0f, 100.0f, k.own);
         }},
        {ZrlCom_GetLoggerData,
         [](TLASSHELL& sh, C k) { return sh.las().StartGetLoggerData(k.own); }},
        // The dye module: each code calls one operation of the dye-module object with the
        // requester; the module's answer (184, or 185 after repeated faults) is the final
        // event. Blocks are checked before they are sent.
        {DyxCom_SetWaveLength,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetWaveLength(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetShutter,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetShutter(k.p().B1, nullptr, k.own); }},
        {DyxCom_SetGetPositions,
         [](TLASSHELL& sh, C k) {
             sh.dyx().SetPollPositions(k.p().B1 != 0);
             // Position polling is switched first. A send slot for positions is requested only
             // when polling is switched on.
             if (k.p().B1 != 0) sh.dyx().RequestSlot(Dyx::kSendPositions);
             return sh.ack(k.own);
         }},
        {DyxCom_GetPositions,
         [](TLASSHELL& sh, C k) { return sh.dyx().GetPositions(nullptr, k.own); }},
        {DyxCom_SetEnergyKorrfactor,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetEnergyKorrfactor(k.p().r1, nullptr, k.own); }},
        {DyxCom_StoreShgPos,
         [](TLASSHELL& sh, C k) { return sh.dyx().StoreShgPos(nullptr, k.own); }},
        {DyxCom_SetDyeIdx,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetDyeIdx(k.p().B1, nullptr, k.own); }},
        {DyxCom_SetKivGridConstant,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetKivGridConstant(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetKivCalibration,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetKivCalibration(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetPosKIV,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetPosKiv(k.p().l1, nullptr, k.own); }},
        {DyxCom_setPosSHG,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetPosShg(k.p().l1, nullptr, k.own); }},
        {DyxCom_SetMode,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetMode(k.p().B1, nullptr, k.own); }},
        {DyxCom_SetSHGScanMode,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetSHGScanMode(k.p().B1, nullptr, k.own); }},
        {DyxCom_StartSHGAutoScan,
         [](TLASSHELL& sh, C k) { return sh.dyx().StartSHGAutoScan(nullptr, k.own); }},
        {DyxCom_SetServiceMode,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServiceMode(k.p().B1, nullptr, k.own); }},
        {DyxCom_SetSHGScanDir,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetSHGScanDir(k.p().B1, nullptr, k.own); }},
        {DyxCom_ClearShgArray,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().ClearShgArray(static_cast<uint16_t>(k.p().i1), nullptr, k.own);
         }},
        {DyxCom_SetKivGridKorFactor,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetKivGridKorFactor(k.p().r1, nullptr, k.own); }},
        {DyxCom_ResetEnKorArray,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().ResetEnKorArray(static_cast<uint16_t>(k.p().i1), nullptr, k.own);
         }},
        {DyxCom_SetKivCorrection,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetKivCorrection(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetConfiguration,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetConfiguration(k.p().l1, nullptr, k.own); }},
        {DyxCom_SetTrgFrequency,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().SetTrgFrequency(static_cast<uint16_t>(k.p().i1), nullptr, k.own);
         }},
        {DyxCom_SetTrgQuantity,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetTrgQuantity(k.p().l1, nullptr, k.own); }},
        {DyxCom_SetTrgRepetition,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetTrgRepetition(nullptr, k.own); }},
        {DyxCom_SetTrgBurst,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetTrgBurst(nullptr, k.own); }},
        {DyxCom_SetTrgOff,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetTrgOff(nullptr, k.own); }},
        {DyxCom_SetGetService,
         [](TLASSHELL& sh, C k) {
             sh.dyx().SetPollService(k.p().B1 != 0);
             // The same pattern as positions: a service-data slot is requested only when the
             // polling is switched on.
             if (k.p().B1 != 0) sh.dyx().RequestSlot(Dyx::kSendServiceData1);
             return sh.ack(k.own);
         }},
        {DyxCom_SetServiceIdx,
         [](TLASSHELL& sh, C k) {
             sh.dyx().SetServiceIndex(k.p().B1);
             return sh.ack(k.own);
         }},
        {DyxCom_SetServicePos,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServicePos(k.p().l1, nullptr, k.own); }},
        {DyxCom_SetServiceRegP,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServiceRegP(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetServiceRegI,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServiceRegI(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetServiceRegD,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServiceRegD(k.p().r1, nullptr, k.own); }},
        {DyxCom_SetServiceRegState,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetServiceRegState(k.p().B1, nullptr, k.own); }},
        {DyxCom_SetBootMode,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetBootMode(k.p().l1, nullptr, k.own); }},
        {DyxCom_ResetDyeList,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().ResetDyeList(static_cast<uint16_t>(k.p().i1), nullptr, k.own);
         }},
        {DyxCom_SetUPrg,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().SetUPrg(static_cast<uint16_t>(k.p().i1),
                                     static_cast<uint8_t>(k.p().w2), nullptr, k.own);
         }},
        {DyxCom_GetSHGArray,
         [](TLASSHELL& sh, C k) {
             const tparam& p = k.p();
             // Refused with 130 when any parameter field lies outside the protocol table's range.
             if (!inrange(k)) return sh.refuse(k.own);
             // The dye object's own table decides, not the published bit.
             if (!sh.dyx().Filled(Dyx::tShg)) {
                 // An unfilled table is answered busy (132) but reported as taken, so settle
                 // removes the command instead of trying it again.
                 sh.event(event_error_command_busy, 0, k.own);
                 return TSendResult::taken;
             }
             // w1 is the first wavelength and w2 the count. The values wait in the dye status
             // record's receive buffer until the event tells the requester.
             sh.CopySHGArray(p.w1, p.w2);
             sh.event(event_Dyx_GetSHGArray, 0, k.own);
             return TSendResult::taken;
         }},
        {DyxCom_GetData,
         [](TLASSHELL& sh, C k) {
             return sh.dyx().ReadBytes(static_cast<uint16_t>(k.p().i1), k.p().w2, nullptr, k.own);
         }},
        {DyxCom_SHGArrayReload,
         [](TLASSHELL& sh, C k) {
             sh.dyx().SHGArrayReload();
             // The reload is local. LaserEvent keeps the requester as owner for
             // event_Dyx_GetStatus even while fincommand is set, so the requester gets this event.
             sh.event(event_Dyx_GetStatus, 0, k.own);
             return TSendResult::taken;
         }},
        {DyxCom_SetSHGArray,
         [](TLASSHELL& sh, C k) {
             TSHGArray a{};
             std::memcpy(&a, k.block, sizeof a);
             // Count comes from the client's block. It is checked against wMaxSHGArrayBlockSize
             // before any data reach the dye object, and a larger count is refused with 130.
             if (a.Count > wMaxSHGArrayBlockSize) return sh.refuse(k.own);
             return sh.dyx().SetSHGArray(a.StartWave, a.Count, a.Data, nullptr, k.own);
         }},
        {DyxCom_SetDyeProperties,
         [](TLASSHELL& sh, C k) {
             TDyxDyeDescArray a{};
             std::memcpy(&a, k.block, sizeof a);
             // Same guard for dye properties: a count above wMaxDyeDescBlockCount is refused
             // before the call.
             if (a.Count > wMaxDyeDescBlockCount) return sh.refuse(k.own);
             return sh.dyx().SetDyeProperties(a.StartIdx, a.Count, a.DyeDescData, nullptr,
                                              k.own);
         }},
        {DyxCom_SetDyeNameArray,
         [](TLASSHELL& sh, C k) {
             TDyxDyeNameArray a{};
             std::memcpy(&a, k.block, sizeof a);
             // The view spans the whole Data field, not only Count names. DyeNameBlockLength
             // returns a negative value for a block it cannot accept.
             const std::string_view names(a.Data, sizeof a.Data);
             // The block goes raw into the frame: refused unless every name is well formed.
             if (Dyx::DyeNameBlockLength(names, a.Count) < 0) return sh.refuse(k.own);
             return sh.dyx().SetDyeNames(a.StartIdx, a.Count, names, nullptr, k.own);
         }},
        {DyxCom_SetEnKorrArray,
         [](TLASSHELL& sh, C k) { return sh.refuse(k.own); }},
        {DyxCom_SetData,
         [](TLASSHELL& sh, C k) {
             TDyxDataArray a{};
             std::memcpy(&a, k.block, sizeof a);
             // A count above wMaxDataBlockSize is refused with 130, and nothing is written.
             if (a.Count > wMaxDataBlockSize) return sh.refuse(k.own);
             return sh.dyx().WriteByte(a.StartAdr, a.Count, a.Data, nullptr, k.own);
         }},
        {DyxCom_SetSerialNumber,
         [](TLASSHELL& sh, C k) { return sh.dyx().SetSerialNumber(blocktext(k), nullptr, k.own); }},
        {DyxCom_SetVersionString,
         [](TLASSHELL& sh, C k) {
             // blocktext bounds the text by the block, so a string without a terminator ends at
             // the block's end.
             return sh.dyx().SetVersionString(blocktext(k), nullptr, k.own);
         }},
        {ZrlCom_SetEE,
         [](TLASSHELL& sh, C k) { return sh.zrltransfer(k); }},
        {ZrlCom_LoggerService,
         [](TLASSHELL& sh, C k) { return sh.zrltransfer(k); }},
    });
    // At compile time, this walks the protocol table, skips rows that the library runs
    // (kxr_library), and requires each remaining code to equal the next row here. The final test
    // rejects surplus rows. Example: table codes 1, 2 (library) and 3 require rows exactly 1 and
    // 3.
    static_assert(
        [] {
            std::size_t i = 0;
            for (const kx_command_row& c : kx_commands) {
                if (c.run == kxr_library) continue;
                if (i == rows.size() || rows[i].code != c.code) return false;
                ++i;
            }
            return i == rows.size();
        }(),
        "one row for every command of the protocol table the server carries out, in its order");
    return rows;
}

const TCommandRow* FindCommand(uint16_t code) {
    const std::span<const TCommandRow> rows = TLASSHELL::CommandTable();
    // lower_bound finds the first row whose code is not below the one asked for, and that row is
    // returned only on an exact match. For an unknown code the result is nullptr, which docommand
    // answers with notOffered and syscommand and checkcommand treat as false.
    const auto it = std::lower_bound(rows.begin(), rows.end(), code,
                                     [](const TCommandRow& r, uint16_t c) { return r.code < c; });
    return it != rows.end() && it->code == code ? &*it : nullptr;
}

TSendResult TLASSHELL::docommand(const TCommandMsg& c, const uint8_t* block) {
    const TCommandRow* row = FindCommand(c.command.commandID);
    const TCommandCall call{c, OwnerOf(c), block};
    // Table events raised by a command's local change belong to no request on the line.
    const bool outer = !fincommand;
    fincommand = true;
    TSendResult r = TSendResult::taken;
    // The order of tests matters. Rows flagged kxf_logger run even during a logger read-out, and
    // every other command is refused then. Only after that are unknown codes answered with
    // notOffered and the parameters of non-server rows range-checked.
    if (row && (row->proto().flags & kxf_logger))
        r = row->handler(*this, call);
    else if (las().LoggerTransferActive())
        r = refuse(call.own);  // skipped during a logger read-out; its requester hears so
    else if (!row || !row->handler)
        r = TSendResult::notOffered;
    else if (row->proto().device != kxd_server && !inrange(call))
        r = refuse(call.own);  // nothing outside its range reaches a device
    else
        r = row->handler(*this, call);
    if (outer) fincommand = false;
    return r;
}

// Whether every field of a command's parameter lies in the range the protocol table gives.
bool TLASSHELL::inrange(const TCommandCall& k) {
    // kx_find_command gives the protocol table's row for the code, and kx_param_in_range returns
    // nonzero when every field of the parameter fits that row's ranges.
    return kx_param_in_range(kx_find_command(k.msg.command.commandID), &k.p()) != 0;
}

TSendResult TLASSHELL::ack(town own) {
    // Two events, in this order: 101 as the final answer, then 54, the system status. Each one
    // passes through LaserEvent, which rebuilds the status records.
    event(event_syscommand_OK, 0, own);
    event(event_get_system_status, 0, own);
    return TSendResult::taken;
}

TSendResult TLASSHELL::refuse(town own) {
    // The requester hears 130, but taken is returned, so settle removes the command from the queue
    // without a second event.
    event(event_error_command_fail, 0, own);
    return TSendResult::taken;
}

// A blink period below 10 ms would keep the loop busy with blink events.
TSendResult TLASSHELL::setblinktime(const TCommandCall& k, int which) {
    const int32_t ms = k.p().i1;
    // i1 is used only after the range check, so the protocol table's range bounds it before the
    // cast to 16 bits.
    if (!inrange(k)) return refuse(k.own);
    // which 1 sets the first blink time; any other value sets the second.
    if (which == 1)
        KxLaser.SetBlinkTime1(static_cast<uint16_t>(ms));
    else
        KxLaser.SetBlinkTime2(static_cast<uint16_t>(ms));
    return ack(k.own);
}

// Kept by the shell for firmware below 186, by the laser from 186 on.
TSendResult TLASSHELL::setenergycorrfactor(const TCommandCall& k) {
    const float f = k.p().r1;
    const Laser::TLasCaps& caps = las().Caps();
    // Refused with 130 unless f is finite and lies within RANGEm to RANGEp. Those bounds start at
    // 0.5 and 1.5.
    if (!finite(f) || !(f >= frangem && f <= frangep)) return refuse(k.own);
    // Without word energies, the shell keeps the factor, SET_ENERGY divides by it, and nothing
    // goes to the laser.
    if (!caps.wordEnergies) {
        fenergycorrfactor = f;
        return ack(k.own);
    }
    // With word energies, the laser keeps the factor. Without the attenuator option it goes as a
    // hundredfold value over 100, so 1.25 is sent as 125 over 100. With the option it goes as the
    // plain float.
    const TSendResult r = !caps.attenuatorOption ? las().SendEnKorrFact(f * 100.0f, 100.0f, k.own)
                                                 : las().SendEnKorrFact2(f, k.own);
    // After a taken send, the release data are fetched again, because the factor's bounds come
    // from them.
    if (r == TSendResult::taken) las().EnableReleaseGet();
    return r;
}

// A generic EEPROM or logger transfer; its count comes from the client's block.
TSendResult TLASSHELL::zrltransfer(const TCommandCall& k) {
    tZRL_EE_SendData d{};
    std::memcpy(&d, k.block, sizeof d);
    // The whole struct is copied from the client's block, and then count is compared with the data
    // field's size. An over-long count is refused with 130 before anything is sent.
    if (d.count > sizeof d.data.data) return refuse(k.own);
    // ZrlCom_SetEE goes to SendEE2. The only other code that reaches this helper,
    // ZrlCom_LoggerService, goes to SendLoggerService.
    return k.msg.command.commandID == ZrlCom_SetEE ? las().SendEE2(d, k.own)
                                                   : las().SendLoggerService(d, k.own);
}
