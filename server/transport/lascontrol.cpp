// The link controller.
#include "server/transport/lascontrol.h"

#include <algorithm>
#include <cstring>

using Laser::tsendcom;

// True for the listed read commands. HandleTx stores the answer in fstatusrequest, which decides
// whether the exchange is written to protwindow under fnosyscommprot and whether HandleRx runs
// status processing.
bool TLascontrol::IsStatusRequest(tsendcom c) {
    switch (c) {
        case Laser::KGETVER:
        case Laser::KGETREL:
        case Laser::KGETTIME:
        case Laser::KGETALLG:
        case Laser::KGETALLU:
        case Laser::KGETALLT:
        case Laser::KGETALLI:
        case Laser::KGETALLK:
        case Laser::KGETALLM:
        case Laser::KGETALL:
            return true;
        default:
            return false;
    }
}

// The supervision timer is held off, so nothing is sent before SetEnabled(true).
TLascontrol::TLascontrol(TEventLoop& loop, TLinePort* port) : comcontrol(loop, port) {
    // HandleTx caps the text it appends at this capacity.
    sendtxt.reserve(senddat.size());
    comcontrol.SetTimerEnable(false);
    // Blinks 1 and 2 toggle a flag and report its new state as 1 or 0.
    comcontrol.OnBlink1 = [this](TControlCom*) {
        blink1flag = !blink1flag;
        event(event_blink1, blink1flag ? 1 : 0);
    };
    comcontrol.OnBlink2 = [this](TControlCom*) {
        blink2flag = !blink2flag;
        event(event_blink2, blink2flag ? 1 : 0);
    };
    // Blink 3 is set to 1000 ms and enabled below, so it acts as the one-second clock of
    // HandleSeconds; blink 4 is disabled and does nothing.
    comcontrol.OnBlink3 = [this](TControlCom*) { HandleSeconds(); };
    comcontrol.OnBlink4 = [](TControlCom*) {};
    comcontrol.OnTxFlash = [this](TControlCom*) { HandleTxFlash(); };
    comcontrol.OnRxFlash = [this](TControlCom*) { HandleRxFlash(); };
    comcontrol.OnTx = [this](TControlCom*, const char*& p, bool& lw) { HandleTx(p, lw); };
    comcontrol.OnRx = [this](TControlCom*, const char* p, uint16_t n) { return HandleRx(p, n); };
    comcontrol.OnRxTimeOutOn = [this](TControlCom*) { HandleTimeoutOn(); };
    comcontrol.OnRxTimeOutOff = [this](TControlCom*) { HandleTimeoutOff(); };
    comcontrol.OnOnline = [this](TControlCom*) { HandleOnline(); };
    comcontrol.OnOffline = [this](TControlCom*) { HandleOffline(); };
    comcontrol.Onrepeat = [this](TControlCom*, const char*& p, bool e) { HandleRepeat(p, e); };

    // The controller's own fields are copied into comcontrol here; each setter below changes both,
    // returning early when the value is unchanged.
    comcontrol.SetRxByte(13);
    comcontrol.SetRxByteEvent(true);
    comcontrol.SetBaudrate(TBaudRate1::Baud9600);
    comcontrol.SetBlinkTime3(1000);
    comcontrol.SetBlinkTime4(1000);
    comcontrol.SetBlinkT3Enable(true);
    comcontrol.SetBlinkT4Enable(false);
    comcontrol.RxTimeout = Frxtimeout;
    comcontrol.RxFlashTime = FFlashtime;
    comcontrol.TxFlashTime = FFlashtime;
    comcontrol.SetBlinkTime1(Fblinkt1);
    comcontrol.SetBlinkTime2(Fblinkt2);
    comcontrol.SetBlinkT1Enable(fbt1en);
    comcontrol.SetBlinkT2Enable(fbt2en);
    comcontrol.BlinkTimeoutTime = fbtout;
    comcontrol.SetTxTime(FTxtime);
    comcontrol.TxEnable = ftxenable;
    comcontrol.SetPort(fport);

    Kestran.OnGetStatus = [this](Laser::TLas&) { event(event_Get_Kestran_status); };
    Kestran.OnGetVersion = [this](Laser::TLas&) { event(event_getVersion); };
    Kestran.OnGetTime = [this](Laser::TLas&) { event(event_getWUtime); };
    Kestran.OnGetRelease = [this](Laser::TLas&) { event(event_getRelease); };
    Kestran.OnGetSerNumber = [this](Laser::TLas&) { event(event_getSerNo); };
    Kestran.OnGetCRC16 = [this](Laser::TLas&) { event(event_getcrc16); };
    // The copy of the owner carries the read value in its command field; a device version of 188
    // or more selects event_getEE2.
    Kestran.OnGetEE = [this](Laser::TLas& l, uint8_t adr, uint16_t value) {
        town own = fcomown;
        own.command = value;
        event(l.Version() >= 188 ? event_getEE2 : event_getEE, adr, own);
    };
    Kestran.OnGetLoggerDataEE = [this](Laser::TLas&) { event(event_getLoggerData, 0, fcomown); };
    Kestran.OnGetLoggerDataEe_Error = [this](Laser::TLas&) {
        event(event_getLoggerDataError, 0, fcomown);
    };
    Kestran.OngetSD = [this](Laser::TLas&) { event(event_getSD, 0, fcomown); };
    Kestran.OnSDCleared = [this](Laser::TLas&) { event(event_SDCleared, 0, fcomown); };
    Kestran.OnEnDevCleared = [this](Laser::TLas&) { event(event_EnDevCleared, 0, fcomown); };
    Kestran.OnGetPemData = [this](Laser::TLas&) { event(event_getPemData, 0, fcomown); };

    DYX.OnGetStatus = [this](Dyx::TDyx&) { event(event_Dyx_GetStatus); };
    DYX.OnGetServiceData = [this](Dyx::TDyx&) { event(event_Dyx_GetStatus); };
    DYX.OnGetVersion = [this](Dyx::TDyx&) { event(event_Dyx_GetVersion); };
    DYX.OnGetData = [this](Dyx::TDyx&) { event(event_Dyx_GetData, 0, fcomown); };
    DYX.OnGetSHGArray = [this](Dyx::TDyx&) { event(event_Dyx_SHGArrayLoaded, 0, fcomown); };
    DYX.OnGetDyeNameArray = [this](Dyx::TDyx&) { event(event_Dyx_DyeNameArrayLoaded, 0, fcomown); };
    DYX.OnGetDyePropertiesArray = [this](Dyx::TDyx&) {
        event(event_Dyx_DyePropertiesArrayLoaded, 0, fcomown);
    };
    DYX.OnGetEnergyKorrArray = [this](Dyx::TDyx&) {
        event(event_Dyx_EnergyKorrArrayLoaded, 0, fcomown);
    };
}

void TLascontrol::SetSharedAreas(const Laser::TLasSharedAreas& areas) {
    Kestran.SetSharedAreas(areas);
    // Without a shared second status area the controller's own one is used, so SetOfflineBit
    // always has a target.
    fstatus2 = areas.LaserStatus2 ? areas.LaserStatus2 : &fownstatus2;
}

// Enabling starts the supervision timer, which restarts the transmit and blink schedules from now.
void TLascontrol::SetEnabled(bool on) {
    if (on == FEnable) return;
    FEnable = on;
    comcontrol.SetTimerEnable(on);
}

void TLascontrol::SetFlashTime(uint16_t ms) {
    if (ms == FFlashtime) return;
    FFlashtime = ms;
    comcontrol.RxFlashTime = ms;
    comcontrol.TxFlashTime = ms;
}

void TLascontrol::SetTxTime(uint16_t ms) {
    if (ms == FTxtime) return;
    FTxtime = ms;
    comcontrol.SetTxTime(ms);
}

void TLascontrol::SetBlinkTime1(uint16_t ms) {
    if (ms == Fblinkt1) return;
    Fblinkt1 = ms;
    comcontrol.SetBlinkTime1(ms);
}

void TLascontrol::SetBlinkTime2(uint16_t ms) {
    if (ms == Fblinkt2) return;
    Fblinkt2 = ms;
    comcontrol.SetBlinkTime2(ms);
}

void TLascontrol::SetBlinkTimeoutTime(uint16_t ms) {
    if (ms == fbtout) return;
    fbtout = ms;
    comcontrol.BlinkTimeoutTime = ms;
}

void TLascontrol::SetRxTimeout(uint16_t ms) {
    if (ms == Frxtimeout) return;
    Frxtimeout = ms;
    comcontrol.RxTimeout = ms;
}

void TLascontrol::SetTxEnable(bool on) {
    if (on == ftxenable) return;
    ftxenable = on;
    comcontrol.TxEnable = on;
}

void TLascontrol::SetBlinkT1Enable(bool on) {
    if (on == fbt1en) return;
    fbt1en = on;
    comcontrol.SetBlinkT1Enable(on);
}

void TLascontrol::SetBlinkT2Enable(bool on) {
    if (on == fbt2en) return;
    fbt2en = on;
    comcontrol.SetBlinkT2Enable(on);
}

void TLascontrol::SetPort(TPort1 p) {
    if (p == fport) return;
    comcontrol.SetPort(p);
    // Read back because comcontrol resets the port to NoPort when opening fails, so the same port
    // can be tried again.
    fport = comcontrol.Port();
}

void TLascontrol::SetTimeGetInterval(uint8_t s) {
    if (s == Ftimergetinterval) return;
    Ftimergetinterval = s;
    // The interval is counted in HandleSeconds ticks from the current count. Example: fsektimer
    // 100 and s 30 make the next reading due at 130.
    ftimertime = fsektimer + s;
}

void TLascontrol::SetReleaseGetInterval(uint8_t s) {
    if (s == freleaseinterval) return;
    freleaseinterval = s;
    freleasetime = fsektimer + s;
}

void TLascontrol::SetLogEventtime(uint32_t s) {
    if (s == flogeventtime) return;
    flogeventtime = s;
    // The first log follows 5 seconds after the change, later ones every s seconds.
    flogeventtimer = fsektimer + 5;
}

// One-shot: HandleSeconds logs once, 5 seconds from now, then disarms it.
void TLascontrol::EnableLogTimer() {
    bLogTimerEnabled = true;
    fLogTimerTime = fsektimer + 5;
}

void TLascontrol::CopyFrame(std::string_view frame) {
    // A frame longer than the copy would be cut; the protocol objects never build one.
    const std::size_t n = std::min(frame.size(), senddat.size() - 1);
    std::memcpy(senddat.data(), frame.data(), n);
    senddat[n] = 0;
}

void TLascontrol::HandleTx(const char*& p1, bool& longwait) {
    longwait = false;
    // A faulty reply is repeated while its device is online and below three attempts.
    if (bRxErrorFlag) {
        // A DYX repeat keeps the long wait of its command; a laser repeat never waits long.
        if (bDyxCommand) {
            if (!fDyxOffline && DYX.RxErrorCount() < 3) {
                HandleRepeat(p1, true);
                bRxErrorFlag = false;
                longwait = Dyx::IsLongRequest(DYX.sendcommand());
                return;
            }
        } else if (!fKestanoffline && Kestran.RxErrorCount() < 3) {
            HandleRepeat(p1, true);
            bRxErrorFlag = false;
            return;
        }
    }
    // The laser is enabled unless bit 0x40 of the DYX configuration is set, and always while the
    // DYX is offline; when disabled its queued requests are dropped.
    fKestranEnable = (DYX.ul_Configuration & 0x40) == 0;
    if (fDyxOffline) fKestranEnable = true;
    if (!fKestranEnable) Kestran.clearpipe();

    const bool laserpending = fKestranEnable && !fKestanoffline && Kestran.checkpipe();
    const bool dyxpending = fDyxEnabled && !fDyxOffline && DYX.checkpipe();
    // When neither device has a request waiting, the owner gets a chance to queue one before the
    // choice below.
    if (!laserpending && !dyxpending && OnGetcommand) OnGetcommand(this);

    sendtxt.clear();
    std::string_view com, stxt;
    // The laser is chosen when the DYX is disabled, or when the previous request went to the DYX
    // and the laser is enabled. With both enabled the two alternate; with the laser disabled every
    // request goes to the DYX.
    const bool laser = !fDyxEnabled || (bDyxCommand && fKestranEnable);
    if (laser) {
        event(event_TX_Flash_on);
        bDyxCommand = false;
        // The sender fills the frame and its log text; the offline flag and the current owner are
        // passed along.
        Kestran.getsender(com, stxt, fKestanoffline, fcomown);
        CopyFrame(com);
        // The laser prefix is used only when both devices share the line.
        if (fDyxEnabled) sendtxt = "LAS_";
        fstatusrequest = IsStatusRequest(Kestran.sendcommand());
    } else {
        event(event_Dyx_TX_Flash_on);
        bDyxTxLedOn = true;
        bDyxCommand = true;
        DYX.getsender(com, stxt, fDyxOffline, fcomown);
        CopyFrame(com);
        sendtxt = "DYX_";
        fstatusrequest = false;
        longwait = Dyx::IsLongRequest(DYX.sendcommand());
    }
    // Without log text sendtxt is emptied, so a later repeat logs only its repeat marker.
    if (!stxt.empty()) {
        sendtxt.append(stxt.substr(0, sendtxt.capacity() - sendtxt.size()));
        if (!(fstatusrequest && fnosyscommprot)) protwindow.addString(sendtxt);
    } else {
        sendtxt.clear();
    }
    // An empty frame yields null, so TControlCom sends nothing and stays idle until timetx is
    // reached again.
    p1 = senddat[0] ? senddat.data() : nullptr;
}

// Resends the frame left in senddat by the last HandleTx rather than asking a device; TControlCom
// calls it on a reply time-out (errorflag false), HandleTx on a faulty reply (true).
void TLascontrol::HandleRepeat(const char*& p1, bool errorflag) {
    if (bDyxCommand) {
        event(event_Dyx_TX_Flash_on);
        bDyxTxLedOn = true;
    } else {
        event(event_TX_Flash_on);
    }
    p1 = senddat[0] ? senddat.data() : nullptr;
    // Logging is left out only for laser status requests while fnosyscommprot is set.
    if (!(!bDyxCommand && fstatusrequest && fnosyscommprot)) {
        protwindow.addString(errorflag ? " E_Repeat --> " : "   Repeat --> ");
        protwindow.appendString(sendtxt);
    }
}

// The result goes back to TControlCom, where a good reply reports online, and is kept in
// bRxErrorFlag so the next HandleTx can repeat the request.
bool TLascontrol::HandleRx(const char* p, uint16_t len) {
    bool fault;
    bool status;
    uint16_t command;
    if (bDyxCommand) {
        event(event_Dyx_RX_Flash_on);
        bDyxRxLedOn = true;
        fault = DYX.GetEvaluateRX(p, len);
        status = false;
        command = DYX.sendcommand();
    } else {
        event(event_RX_Flash_on);
        bRxLedOn = true;
        fault = Kestran.GetEvaluateRX(p, len);
        status = fstatusrequest;
        // The first initcount status replies only push the log-event timer 5 seconds ahead; later
        // ones run the attention checks.
        if (status) {
            if (initcount > 0) {
                --initcount;
                flogeventtimer = fsektimer + 5;
            } else {
                ErrorDialogsCheck();
            }
        }
        command = Kestran.sendcommand();
        // An error count of 3 makes HandleTx skip the repeat and lets the error event below fire
        // at once.
        if (fault && Kestran.ErrorKind() == Laser::wComLasErrorParameter)
            Kestran.SetRxErrorCount(3);  // a refused parameter is not repeated
    }
    fgetall = status;
    // A fault with no owner handle is reported as a status error; otherwise an error event follows
    // only once the device's error count has reached 3, while each good reply is reported.
    if (fault && fcomown.handle == 0) {
        event(event_error_getstatus, command);
    } else if (fault) {
        if (bDyxCommand && DYX.RxErrorCount() >= 3) event(event_Dyx_Rx_Error, command, fcomown);
        if (!bDyxCommand && Kestran.RxErrorCount() >= 3) event(event_RX_Error, command, fcomown);
    } else {
        event(bDyxCommand ? event_Dyx_RX_OK : event_RX_OK, command, fcomown);
    }
    // Same suppression as in HandleTx, so status exchanges are left out of protwindow under
    // fnosyscommprot.
    if (!(status && fnosyscommprot)) {
        if (fault) protwindow.appendString(" *** ");
        protwindow.appendString(std::string_view(p, len));
        protwindow.update();
    }
    bRxErrorFlag = fault;
    return fault;
}

// The signed flag word is changed as unsigned so the mask applies to its bit pattern.
void TLascontrol::SetOfflineBit(bool on) {
    uint32_t v = static_cast<uint32_t>(fstatus2->ul_StatusFlags1);
    v = on ? (v | maskN_Kestanoffline) : (v & ~maskN_Kestanoffline);
    fstatus2->ul_StatusFlags1 = static_cast<int32_t>(v);
}

// Acts on the device of the last request, and only on the change from offline, so online is logged
// once per reconnection.
void TLascontrol::HandleOnline() {
    if (bDyxCommand) {
        if (fDyxOffline) {
            fDyxOffline = false;
            event(event_Dyx_RX_online);
            log(KDYXLOGONLINE);
        }
    } else if (fKestanoffline) {
        fKestanoffline = false;
        SetOfflineBit(false);
        event(event_RX_online);
        log(KLOGONLINE);
    }
}

// Only on the change to offline; also turns the time-out indication on and sets the send flag, so
// the next HandleTimeoutOff turns it off.
void TLascontrol::HandleOffline() {
    if (bDyxCommand) {
        if (!fDyxOffline) {
            fDyxOffline = true;
            event(event_Dyx_RX_offline);
            log(KDYXLOGOFFLINE);
            event(event_Dyx_RX_Timeout_on);
            bDyxSendOn = true;
        }
    } else if (!fKestanoffline) {
        fKestanoffline = true;
        SetOfflineBit(true);
        event(event_RX_offline);
        log(KLOGOFFLINE);
        event(event_RX_Timeout_on);
        bKxiSendOn = true;
        oldFlashmode = false;  // the dialogs show the state again after reconnection
    }
}

// The DYX flag chooses which indication goes off, then clears.
void TLascontrol::HandleTxFlash() {
    event(bDyxTxLedOn ? event_Dyx_TX_Flash_off : event_TX_Flash_off);
    bDyxTxLedOn = false;
}

// Both flags are checked on their own, so each indication that was lit goes off.
void TLascontrol::HandleRxFlash() {
    if (bDyxRxLedOn) event(event_Dyx_RX_Flash_off);
    if (bRxLedOn) event(event_RX_Flash_off);
    bDyxRxLedOn = false;
    bRxLedOn = false;
}

// With TControlCom alternating On and Off every BlinkTimeoutTime, the time-out indication of each
// offline device blinks.
void TLascontrol::HandleTimeoutOn() {
    if (fDyxOffline) {
        event(event_Dyx_RX_Timeout_on);
        bDyxSendOn = true;
    }
    if (fKestanoffline) {
        event(event_RX_Timeout_on);
        bKxiSendOn = true;
    }
}

// The send flags make an Off event follow only an On event.
void TLascontrol::HandleTimeoutOff() {
    if (bDyxSendOn) {
        event(event_Dyx_RX_Timeout_off);
        bDyxSendOn = false;
    }
    if (bKxiSendOn) {
        event(event_RX_Timeout_off);
        bKxiSendOn = false;
    }
}

// Each due is matched with ==, so it fires once per cycle; an interval of zero puts the next due
// at the current count, which the next tick passes.
void TLascontrol::HandleSeconds() {
    ++fsektimer;
    if (fsektimer == ftimertime) {
        ftimertime = fsektimer + Ftimergetinterval;
        // The time reading is requested only while fgetimer is set; the release reading always.
        if (fgetimer) Kestran.EnableTimeGet();
    }
    if (fsektimer == freleasetime) {
        freleasetime = fsektimer + freleaseinterval;
        Kestran.EnableReleaseGet();
    }
    // Periodic logging is skipped while the laser is offline, but the schedule keeps running.
    if (fsektimer == flogeventtimer) {
        flogeventtimer = fsektimer + flogeventtime;
        if (!fKestanoffline) log(KLOGTIMER);
    }
    if (bLogTimerEnabled && fsektimer == fLogTimerTime) {
        bLogTimerEnabled = false;
        if (!fKestanoffline) log(KLOGTIMER2);
    }
    // The DYX watch runs only while it is enabled and online.
    DYX.WatchTimer(fDyxEnabled && !fDyxOffline);
    Kestran.CheckServiceMode();
}

// The boot-mode attention is raised on the change into flash mode and withdrawn on every status
// reply outside it; hiding the warning clears oldFlashmode, so it is raised again once shown.
void TLascontrol::ErrorDialogsCheck() {
    if (bHideBootmodeWarning) {
        oldFlashmode = false;
    } else {
        const bool flash = Kestran.bFlashMode;
        if (flash && !oldFlashmode && OnAttention) OnAttention(this, TAttention::Bootmode, true);
        if (!flash && OnAttention) OnAttention(this, TAttention::Bootmode, false);
        oldFlashmode = flash;
    }
    const Laser::TLasState& s = Kestran.State();
    // The HV charging attention is raised while SKompFail is set without TimeOut and withdrawn
    // once both are set; it is left alone while SKompFail is clear.
    if (s.SKompFail && !s.TimeOut && OnAttention) OnAttention(this, TAttention::HVCharging, true);
    if (s.SKompFail && s.TimeOut && OnAttention) OnAttention(this, TAttention::HVCharging, false);
    // SparkGapClose is only ever set here.
    if (s.Laswork) SparkGapClose = true;
}
