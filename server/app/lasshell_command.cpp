// The laser shell: execution of one client command (docommand) - the shell's own settings,
// the statistics requests and the calls into the laser and dye-module protocol objects.
#include <cmath>
#include <cstring>
#include <string>

#include "server/app/lasshell.h"

namespace {

constexpr town nobody{0, 0, 0};

// Commands that still take effect while the laser's logger data transfer runs.
bool runsDuringLoggerTransfer(uint16_t c) {
    switch (c) {
        case 0x1039:
        case 0x1085:
        case 0x1099:
        case 0x1190:
        case 0x1200:
        case 0x1456:
        case 0x810A:
        case 0x8150:
        case 0x8151:
            return true;
        default:
            return (c >= 0x1005 && c <= 0x1008) || (c >= 0x1094 && c <= 0x1097);
    }
}

bool finite(float v) {
    return std::isfinite(v);
}

}  // namespace

int TLASSHELL::docommand(const TCommandMsg& c, const uint8_t* block) {
    const town own = OwnerOf(c);
    bool handled = false;
    int r = settingscommand(c, own, handled);
    if (handled) return r;
    if (KxLaser.Kestran.bLoggerDataActiv && !runsDuringLoggerTransfer(c.command.commandID)) {
        return 0;
    }
    r = shellcommand(c, own, handled);
    if (handled) return r;
    r = lasercommand(c, own, block, handled);
    if (handled) return r;
    r = dyecommand(c, own, block, handled);
    if (handled) return r;
    return kUnknown;
}

// Settings of the shell itself, acknowledged with events 101 and 54.
int TLASSHELL::settingscommand(const TCommandMsg& c, town own, bool& handled) {
    const tparam& p = c.command.param;
    handled = true;
    switch (c.command.commandID) {
        case kxcom_tx_enable:
            KxLaser.SetTxEnable(p.B1 != 0);
            break;
        case kxcom_Set_autosave:
            fautosave = p.B1 != 0;
            break;
        case kxcom_set_timer1:
        case kxcom_set_timer2:
            // A period below 10 ms would keep the loop busy with blink events.
            if (p.i1 < 10) {
                event(event_error_command_fail, 0, own);
                return 0;
            }
            if (c.command.commandID == kxcom_set_timer1)
                KxLaser.SetBlinkTime1(static_cast<uint16_t>(p.i1));
            else
                KxLaser.SetBlinkTime2(static_cast<uint16_t>(p.i1));
            break;
        case kxcom_Energy_Calwindow:
            if (OnShowCalibration) OnShowCalibration(this);
            break;
        case kxcom_HideBootmodeWarning:
            KxLaser.bHideBootmodeWarning = p.B1 != 0;
            if (fstatus2) {
                uint32_t f = static_cast<uint32_t>(fstatus2->ul_StatusFlags2);
                f = p.B1 != 0 ? (f | maskNS2_HideBootModeWarning)
                              : (f & ~maskNS2_HideBootModeWarning);
                fstatus2->ul_StatusFlags2 = static_cast<int32_t>(f);
            }
            break;
        case kxcom_prot_open:
            KxLaser.protwindow.show();
            break;
        case kxcom_prot_close:
            KxLaser.protwindow.close();
            break;
        case kxcom_prot_clear:
            KxLaser.protwindow.clear();
            break;
        case kxcom_prot_enable:
            KxLaser.protwindow.SetEnabled(p.B1 != 0);
            break;
        case kxcom_close:
            if (OnCloseCom) OnCloseCom(this);
            break;
        case kxcom_OpenSparkGapAdjustment:
            logevent(&KxLaser, KOpenSparkGapCALL);
            break;
        case kxcom_setdebug:
            KxLaser.Kestran.SetDebugadr(p.B1);
            KxLaser.Kestran.Setdebugflag(p.B2 != 0);
            break;
        case kxcom_set_testmode:
            ftestversion = true;
            own = nobody;
            break;
        case DyxCom_SetGetPositions:
            KxLaser.DYX.bGetPositions = p.B1 != 0;
            if (p.B1 != 0) KxLaser.DYX.RequestSlot(Dyx::kSendPositions);
            break;
        case DyxCom_SetGetService:
            KxLaser.DYX.bGetService = p.B1 != 0;
            if (p.B1 != 0) KxLaser.DYX.RequestSlot(Dyx::kSendServiceData1);
            break;
        case DyxCom_SetServiceIdx:
            KxLaser.DYX.ServiceIndex = p.B1;
            break;
        default:
            handled = false;
            return 0;
    }
    // 0x1456 answers nobody: its acknowledgement goes to no requester.
    ack(own);
    return 0;
}

// Further commands of the shell: port, switches, release and the energy statistics.
int TLASSHELL::shellcommand(const TCommandMsg& c, town own, bool& handled) {
    const tparam& p = c.command.param;
    auto& stats = KxLaser.Kestran.EnergyStats();
    handled = true;
    switch (c.command.commandID) {
        case kxcom_Set_comport: {
            const TPort1 port = p.B1 <= 59 ? static_cast<TPort1>(p.B1) : NoPort;
            KxLaser.SetPort(port);
            event(event_set_comport, static_cast<uint16_t>(KxLaser.Port()), own);
            event(event_get_system_status, 0, nobody);
            KxLaser.Kestran.EnableVerGet();
            return 0;
        }
        case kxcom_sernocontrol:
            LaserStatus.sernocontrol = p.B1;
            ack(own);
            return 0;
        case kxcom_commcheck:
            fnocommandcheck = p.B1 != 0;
            ack(own);
            return 0;
        case kxcom_prot_sys:
            KxLaser.SetNoSysCommProt(p.B1 != 0);
            ack(own);
            return 0;
        case kxcom_set_service_mode:
            ftestversion = p.B1 != 0;
            KxLaser.Kestran.fTestModeSetValue = p.B1 != 0;
            return 0;
        case kxcom_GetRelease:
            KxLaser.Kestran.EnableReleaseGet();
            ack(own);
            return 0;
        case kxcom_ClearSD:
            event(event_syscommand_OK, 0, own);
            KxLaser.Kestran.ClearSD();
            return 0;
        case kxcom_SetSDInterval:
            event(event_syscommand_OK, 0, own);
            if (p.l1 >= 1 && p.l1 <= 100000) {
                stats.SetEnHistInterval(p.l1);
                optionschanged();
            }
            return 0;
        case kxcom_GetSDElement: {
            event(event_syscommand_OK, 0, own);
            const auto v = static_cast<uint32_t>(stats.enhistarray()[p.B1]);
            town e = own;
            e.msgnr = static_cast<uint16_t>(v & 0xFFFF);
            e.command = static_cast<uint16_t>(v >> 16);
            event(event_getSDElement, p.B1, e);
            return 0;
        }
        case kxcom_ClearEnergyDeviation:
            event(event_syscommand_OK, 0, own);
            KxLaser.Kestran.ClearEnergyDev();
            return 0;
        case kxcom_set_GetPemDataMode: {
            // The mode switch sends no frame, so no reply will answer it: its 96 is given here,
            // or the requester would never hear a final answer.
            const int r = KxLaser.Kestran.SetPemDataMode(p.B1, own);
            event(event_RX_OK, 0, own);
            return r;
        }
        case kxcom_SET_ENERGY_CORRFACT: {
            const uint8_t ver = KxLaser.Kestran.Version();
            if (!finite(p.r1) || !(p.r1 >= frangem && p.r1 <= frangep)) {
                event(event_error_command_fail, 0, own);
                return 0;
            }
            if (ver < 186) {
                fenergycorrfactor = p.r1;
                ack(own);
                return 0;
            }
            const int r = ver < 188 ? KxLaser.Kestran.SendEnKorrFact(p.r1 * 100.0f, 100.0f, own)
                                    : KxLaser.Kestran.SendEnKorrFact2(p.r1, own);
            if (r >= 0) KxLaser.Kestran.EnableReleaseGet();
            return r;
        }
        default:
            handled = false;
            return 0;
    }
}

// Commands of the laser protocol object.
int TLASSHELL::lasercommand(const TCommandMsg& c, town own, const uint8_t* block, bool& handled) {
    const tparam& p = c.command.param;
    Laser::TLas& las = KxLaser.Kestran;
    handled = true;
    auto refuse = [&] {
        event(event_error_command_fail, 0, own);
        return 0;
    };
    switch (c.command.commandID) {
        case kxcom_ONLINE:
            return las.Sendline(true, own);
        case kxcom_OFFLINE:
            return las.Sendline(false, own);
        case kxcom_LASER_ON:
            return las.SendLaser(true, own);
        case kxcom_LASER_OFF: {
            const int r = las.SendLaser(false, own);
            if (r >= 0) las.EnableReleaseGet();
            return r;
        }
        case kxcom_BURST:
            return las.Sendmode(1, own);
        case kxcom_REPETITION:
            return las.Sendmode(2, own);
        case kxcom_OFF: {
            const int r = las.Sendmode(0, own);
            if (r >= 0) las.EnableReleaseGet();
            return r;
        }
        case kxcom_WatchMode:
            return las.Sendmode(3, own);
        case kxcom_EXTTRIG:
            return las.Sendmode(4, own);
        case kxcom_SEND_FREQUENCY:
            return las.SendFrequency(p.B1, own);
        case kxcom_SEND_QUANTITY:
            return las.SendQuantity(p.w1, own);
        case kxcom_NEW_FILL: {
            const int r = las.SendNewFill(own);
            if (r >= 0 && OnScrubberCheck) OnScrubberCheck(this);
            return r;
        }
        case kxcom_send_counter:
            return las.SendCounter(p.l1, own);
        case kxcom_GASMODE: {
            const int r = las.SendGasmode(p.B1, p.B2, own);
            if (r >= 0) fgasmodetxt = std::to_string(p.B1) + ":" + std::to_string(p.B2);
            return r;
        }
        case kxcom_TESTGASMODE: {
            const int r = las.SendtestGasmode(p.B2, static_cast<float>(p.w2), own);
            if (r >= 0) fgasmodetxt = "TEST:" + std::to_string(p.B2) + ":" + std::to_string(p.w2);
            return r;
        }
        case kxcom_ENERGY_ON:
            return las.SendEnableEControl(true, own);
        case kxcom_ENERGY_OFF:
            return las.SendEnableEControl(false, own);
        case kxcom_RESET_PEM_ERROR:
            return las.SendResetPEM(own);
        case kxcom_INC_HV:
            return las.SendIDHV('1', own);
        case kxcom_DEC_HV:
            return las.SendIDHV('0', own);
        case kxcom_SET_HV:
            if (p.B1 > 100) return refuse();
            return las.SendHV(p.B1, own);
        case kxcom_INC_ENERGY:
            return las.SendIDEnergy(true, own);
        case kxcom_DEC_ENERGY:
            return las.SendIDEnergy(false, own);
        case kxcom_SET_ENERGY: {
            if (!finite(p.r1) || p.r1 < 0) return refuse();
            const float e = las.Version() < 186 && fenergycorrfactor > 0
                                ? static_cast<float>(p.r1 / fenergycorrfactor)
                                : p.r1;
            return las.SendEnergy(e, own);
        }
        case kxcom_OpenShutter:
            return las.SetShutter(true, own);
        case kxcom_CloseShutter:
            return las.SetShutter(false, own);
        case kxcom_RESET_ENERGY_CORRFACT:
            return las.ResetEnKorrFact(own);
        case kxcom_BREAK1:
            return las.SendBreak(1, own);
        case kxcom_BREAK2:
            return las.SendBreak(2, own);
        case kxcom_BREAK3:
            return las.SendBreak(3, own);
        case kxcom_BREAK4:
            return las.SendBreak(4, own);
        case kxcom_test:
            las.fTestModeSetValue = !las.fTestModeSetValue;
            las.CheckServiceMode();
            ack(own);
            return 0;
        case kxcom_SET_HV_TM:
            return las.SendIDHV(static_cast<char>(p.B1), own);
        case kxcom_AttenuatorSetPos:
            return las.AttenuatorSetPos(p.w1, own);
        case kxcom_AttenuatorSetRatio:
            if (!finite(p.r1)) return refuse();
            return las.AttenuatorSetRatio(p.r1, own);
        case kxcom_AttenuatorSetEnergy:
            if (!finite(p.r1)) return refuse();
            return las.AttenuatorSetEnergy(p.r1, own);
        case kxcom_AttenuatorInit:
            return las.AttenuatorInit(p.w1, own);
        case kxcom_ReadEE:
            return las.ReadEE(p.B1, own);
        case kxcom_ReadEE2:
            return las.ReadEE2(p.w1, p.w2, own);
        case kxcom_UpdateCounterEE:
            return las.UpdateEECounter(p.B1, own);
        case kxcom_ResetService:
            return las.ResetServiceCount(p.w1, own);
        case kxcom_ResetNewFillCount:
            return las.ResetNewFillCount(p.w1, own);
        case kxcom_GetEEBlock:
            return las.GetEEBlock(own);
        case kxcom_GetEEBlock2:
            return las.GetEEBlock2(p.w1, own);
        case kxcom_SetGasSelect:
            return las.SetGasSelect(p.w1, p.B4, own);
        case kxcom_WriteEE:
            return las.SendEE(p.B1, p.B2, p.w2, own);
        case kxcom_SetEnergycorrfact:
            if (!finite(p.r1) || p.r1 <= 0) return refuse();
            return las.SendEnKorrFact(p.r1 * 100.0f, 100.0f, own);
        case ZrlCom_GetLoggerData:
            return las.StartGetLoggerData(own);
        case ZrlCom_SetEE:
        case ZrlCom_LoggerService: {
            tZRL_EE_SendData d{};
            std::memcpy(&d, block, sizeof d);
            if (d.count > sizeof d.data.data) return refuse();
            return c.command.commandID == ZrlCom_SetEE ? las.SendEE2(d, own)
                                                       : las.SendLoggerService(d, own);
        }
        default:
            handled = false;
            return 0;
    }
}

// Commands of the dye module. The dye-module object carries the position and service
// requests so far; a command whose operation it does not offer is not recognised.
int TLASSHELL::dyecommand(const TCommandMsg& c, town own, const uint8_t* block, bool& handled) {
    const tparam& p = c.command.param;
    handled = true;
    auto refuse = [&] {
        event(event_error_command_fail, 0, own);
        return 0;
    };
    switch (c.command.commandID) {
        case DyxCom_GetPositions:
            return KxLaser.DYX.GetPositions(nullptr, own);
        case DyxCom_GetSHGArray:
            if (p.w2 == 0 || p.w2 > wMaxSHGArrayBlockSize || p.w1 < 400 || p.w1 > 810)
                return refuse();
            if ((DyxStatus.ul_DyxWinStatus & mask_DyxWin_SHGArrayLoaded) == 0) {
                event(event_error_command_busy, 0, own);
                return 0;
            }
            CopySHGArray(p.w1, p.w2);
            event(event_Dyx_GetSHGArray, 0, own);
            return 0;
        case DyxCom_GetData:
            if (p.w2 > wMaxDataBlockSize) return refuse();
            break;
        case DyxCom_SetSHGArray: {
            TSHGArray a{};
            std::memcpy(&a, block, sizeof a);
            if (a.Count > wMaxSHGArrayBlockSize) return refuse();
            break;
        }
        case DyxCom_SetDyeProperties: {
            TDyxDyeDescArray a{};
            std::memcpy(&a, block, sizeof a);
            if (a.Count > wMaxDyeDescBlockCount) return refuse();
            break;
        }
        case DyxCom_SetData: {
            TDyxDataArray a{};
            std::memcpy(&a, block, sizeof a);
            if (a.Count > wMaxDataBlockSize) return refuse();
            break;
        }
        case DyxCom_SetEnKorrArray:
            return refuse();
        default:
            break;
    }
    handled = false;
    return 0;
}
