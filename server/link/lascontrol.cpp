// The link controller.
#include "server/link/lascontrol.h"

#include <algorithm>
#include <cstring>

TLascontrol::TLascontrol(TEventLoop& loop, Wire::TDeviceProtocol& laser, Wire::TDeviceProtocol& dye,
                         TLinePort* port)
    : FLine(loop, port) {
    flinks[kLaserLink].device = &laser;
    flinks[kLaserLink].ev = {event_TX_Flash_on,
                             event_TX_Flash_off,
                             event_RX_Flash_on,
                             event_RX_Flash_off,
                             event_RX_OK,
                             event_RX_Error,
                             event_RX_online,
                             event_RX_offline,
                             event_RX_Timeout_on,
                             event_RX_Timeout_off,
                             event_error_command_fail,
                             KLOGONLINE,
                             KLOGOFFLINE,
                             "LAS_"};
    flinks[kDyeLink].device = &dye;
    flinks[kDyeLink].ev = {event_Dyx_TX_Flash_on,   event_Dyx_TX_Flash_off,
                           event_Dyx_RX_Flash_on,   event_Dyx_RX_Flash_off,
                           event_Dyx_RX_OK,         event_Dyx_Rx_Error,
                           event_Dyx_RX_online,     event_Dyx_RX_offline,
                           event_Dyx_RX_Timeout_on, event_Dyx_RX_Timeout_off,
                           event_Dyx_Rx_Error,      KDYXLOGONLINE,
                           KDYXLOGOFFLINE,          "DYX_"};
    flinks[kLaserLink].OnOfflineChange = [this](bool offline) {
        SetOfflineBit(offline);
        if (offline) oldFlashmode = false;  // the dialogs show the state again after reconnection
    };
    sendtxt.reserve(senddat.size());
    FLine.SetTimerEnable(false);
    FLine.OnBlink1 = [this](TControlCom*) {
        blink1flag = !blink1flag;
        event(event_blink1, blink1flag ? 1 : 0);
    };
    FLine.OnBlink2 = [this](TControlCom*) {
        blink2flag = !blink2flag;
        event(event_blink2, blink2flag ? 1 : 0);
    };
    FLine.OnBlink3 = [this](TControlCom*) { HandleSeconds(); };
    FLine.OnBlink4 = [](TControlCom*) {};
    FLine.OnTxFlash = [this](TControlCom*) { HandleTxFlash(); };
    FLine.OnRxFlash = [this](TControlCom*) { HandleRxFlash(); };
    FLine.OnTx = [this](TControlCom*, const char*& p, bool& lw) { HandleTx(p, lw); };
    FLine.OnRx = [this](TControlCom*, const char* p, uint16_t n) { return HandleRx(p, n); };
    FLine.OnRxTimeOutOn = [this](TControlCom*) { HandleTimeoutOn(); };
    FLine.OnRxTimeOutOff = [this](TControlCom*) { HandleTimeoutOff(); };
    FLine.OnOnline = [this](TControlCom*) { HandleOnline(); };
    FLine.OnOffline = [this](TControlCom*) { HandleOffline(); };
    FLine.Onrepeat = [this](TControlCom*, const char*& p, uint32_t n) { HandleNoReply(p, n); };
    FLine.OnResend = [this](TControlCom*) { return HandleResend(); };

    FLine.SetRxByte(13);
    FLine.SetRxByteEvent(true);
    FLine.SetBaudrate(TBaudRate1::Baud9600);
    FLine.SetBlinkTime3(1000);
    FLine.SetBlinkTime4(1000);
    FLine.SetBlinkT3Enable(true);
    FLine.SetBlinkT4Enable(false);
    FLine.RxTimeout = Frxtimeout;
    FLine.RxFlashTime = FFlashtime;
    FLine.TxFlashTime = FFlashtime;
    FLine.SetBlinkTime1(Fblinkt1);
    FLine.SetBlinkTime2(Fblinkt2);
    FLine.SetBlinkT1Enable(fbt1en);
    FLine.SetBlinkT2Enable(fbt2en);
    FLine.BlinkTimeoutTime = fbtout;
    FLine.SetTxTime(FTxtime);
    FLine.SetTxEnable(ftxenable);
    FLine.SetPort(fport);
}

void TLascontrol::StatusReplySeen(const Wire::TDeviceProtocol& device) {
    for (TLink& l : flinks)
        if (l.device == &device) l.laststatus = FLine.currenttime();
}

void TLascontrol::SetEnabled(bool on) {
    if (on == FEnable) return;
    FEnable = on;
    FLine.SetTimerEnable(on);
}

void TLascontrol::SetFlashTime(uint16_t ms) {
    if (ms == FFlashtime) return;
    FFlashtime = ms;
    FLine.RxFlashTime = ms;
    FLine.TxFlashTime = ms;
}

void TLascontrol::SetTxTime(uint16_t ms) {
    if (ms == FTxtime) return;
    FTxtime = ms;
    FLine.SetTxTime(ms);
}

void TLascontrol::SetBlinkTime1(uint16_t ms) {
    if (ms == Fblinkt1) return;
    Fblinkt1 = ms;
    FLine.SetBlinkTime1(ms);
}

void TLascontrol::SetBlinkTime2(uint16_t ms) {
    if (ms == Fblinkt2) return;
    Fblinkt2 = ms;
    FLine.SetBlinkTime2(ms);
}

void TLascontrol::SetBlinkTimeoutTime(uint16_t ms) {
    if (ms == fbtout) return;
    fbtout = ms;
    FLine.BlinkTimeoutTime = ms;
}

void TLascontrol::SetRxTimeout(uint16_t ms) {
    if (ms == Frxtimeout) return;
    Frxtimeout = ms;
    FLine.RxTimeout = ms;
}

void TLascontrol::SetTxEnable(bool on) {
    if (on == ftxenable) return;
    ftxenable = on;
    FLine.SetTxEnable(on);
    // Nothing that changes what a device does is kept for transmitting to come back.
    if (!on)
        for (TLink& l : flinks) l.device->DropBoundRequests(FLine.currenttime(), true);
}

void TLascontrol::RequestDropped(uint16_t kind, town own) {
    event(event_error_command_busy, kind, own);
}

void TLascontrol::SetBlinkT1Enable(bool on) {
    if (on == fbt1en) return;
    fbt1en = on;
    FLine.SetBlinkT1Enable(on);
}

void TLascontrol::SetBlinkT2Enable(bool on) {
    if (on == fbt2en) return;
    fbt2en = on;
    FLine.SetBlinkT2Enable(on);
}

void TLascontrol::SetPort(TPort1 p) {
    if (p == fport) return;
    FLine.SetPort(p);
    fport = FLine.Port();
}

void TLascontrol::SetTimeGetInterval(uint8_t s) {
    if (s == Ftimergetinterval) return;
    Ftimergetinterval = s;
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
    flogeventtimer = fsektimer + 5;
}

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

bool TLascontrol::PollDue(std::size_t i, uint32_t now) const {
    const TLink& l = flinks[i];
    if (l.offline || !l.lastclient) return false;
    if (!fcommandwaiting && !l.device->ClientRequestPending()) return false;
    return now - l.laststatus >= kStatusShareMs;
}

void TLascontrol::HandleTx(const char*& p1, bool& longwait) {
    longwait = false;
    // A faulty reply is repeated while its device is online and below its attempts
    // (kFaultyAttempts), unless the request must not be repeated or the device refused it
    // for good.
    if (bRxErrorFlag) {
        TLink& l = current();
        if (!l.offline && l.device->RxErrorCount() < kFaultyAttempts && !fonce &&
            !l.device->RefusedForGood()) {
            HandleRepeat(p1, true);
            bRxErrorFlag = false;
            longwait = l.longwait;
            if (fcommandwaiting) FLine.Nudge();  // the slot after the repeat is the command's
            return;
        }
    }
    // A dye module configured to drive the laser itself takes the line from the laser
    // while it is online.
    fKestranEnable = LaserEnabled();
    if (!fKestranEnable) flinks[kLaserLink].device->DropRequests();
    const std::array<bool, 2> enabled{fKestranEnable, fDyxEnabled};

    // The line goes to the next enabled device in turn; with none enabled, to the laser.
    std::size_t next = (fcur + 1) % flinks.size();
    if (!enabled[next]) next = fcur;
    if (!enabled[next]) next = kLaserLink;
    // A device that does not answer costs two reply time-outs per probe: it is probed in its
    // turn only when no client's command waits for the other one.
    const std::size_t other = (next + 1) % flinks.size();
    if (flinks[next].offline && other != next && enabled[other] && !flinks[other].offline &&
        (fcommandwaiting || flinks[other].device->ClientRequestPending()))
        next = other;
    const uint32_t now = FLine.currenttime();
    // While commands wait, a share of the slots polls the status.
    const bool pollslot = PollDue(next, now);

    // A command announced by the intake is not held back by a device's own follow-up
    // requests (the status cycle's clock request, the periodic time request): asked for now,
    // it goes before them when its slot is lower, and they follow in the next slots.
    if (!pollslot) {
        bool pending = false;
        for (std::size_t i = 0; i < flinks.size(); ++i) {
            if (!enabled[i] || flinks[i].offline) continue;
            const Wire::TDeviceProtocol& d = *flinks[i].device;
            pending = pending || (fcommandwaiting ? d.ClientRequestPending() : d.RequestPending());
        }
        if (!pending && OnGetcommand) {
            fcommandwaiting = false;
            OnGetcommand(this);
        }
    }
    // Nothing goes out after its send-by time, and nothing that changes what a device does
    // waits for a device that cannot take the line.
    for (std::size_t i = 0; i < flinks.size(); ++i)
        flinks[i].device->DropBoundRequests(now, !enabled[i] || flinks[i].offline);

    fcur = next;
    TLink& l = current();
    event(l.ev.txon);
    if (fcur != kLaserLink) ftxlit = fcur;
    HandOut(l.device->NextRequest(l.offline, pollslot), longwait);
    l.lastclient = fcomown.handle != 0;
    p1 = senddat[0] ? senddat.data() : nullptr;
    // The command still waits (this slot went to a pending request): the next slot is its.
    if (fcommandwaiting) FLine.Nudge();
}

void TLascontrol::HandOut(const Wire::TRequest& req, bool& longwait) {
    TLink& l = current();
    sendtxt.clear();
    fcomown = req.own;
    fonce = req.once;
    fnovalid = false;
    fbounded = req.bounded;
    fsendby = req.sendby;
    CopyFrame(req.frame);
    if (fDyxEnabled) sendtxt = l.ev.prefix;  // the line is shared: name the device
    fstatusrequest = req.statusrequest;
    l.longwait = req.longwait;
    longwait = req.longwait;
    fcommand = req.command;
    if (!req.logtext.empty()) {
        sendtxt.append(req.logtext.substr(0, sendtxt.capacity() - sendtxt.size()));
        if (!(fstatusrequest && fnosyscommprot)) FTraffic.addString(sendtxt);
    } else {
        sendtxt.clear();
    }
}

void TLascontrol::CommandWaiting() {
    fcommandwaiting = true;
    FLine.Nudge();
}

void TLascontrol::HandleNoReply(const char*& p1, uint32_t timeouts) {
    p1 = nullptr;
    if (timeouts > kSilenceRepeats) return;
    HandleRepeat(p1, false);
}

void TLascontrol::HandleRepeat(const char*& p1, bool errorflag) {
    TLink& l = current();
    event(l.ev.txon);
    if (fcur != kLaserLink) ftxlit = fcur;
    if (!errorflag) fnovalid = true;  // the line's repeat after a silent time-out
    if (fonce) {
        // No reply to a request that must not be repeated: its outcome is unknown now, and the
        // line's second try is the device's status poll instead.
        EndClientRequest(Wire::TExchangeOutcome::Timeout);
        bool longwait = false;
        HandOut(l.device->NextRequest(l.offline, true), longwait);
        p1 = senddat[0] ? senddat.data() : nullptr;
        return;
    }
    p1 = senddat[0] ? senddat.data() : nullptr;
    if (!(fstatusrequest && fnosyscommprot)) {
        FTraffic.addString(errorflag ? " E_Repeat --> " : "   Repeat --> ");
        FTraffic.appendString(sendtxt);
    }
}

// A bounded request whose write the device keeps refusing obeys its send-by time like one
// that waits in its device: past it, it is dropped unsent (132) and never written later.
bool TLascontrol::HandleResend() {
    if (!fbounded || fcomown.handle == 0 || !Wire::SendByPassed(fsendby, FLine.currenttime()))
        return true;
    RequestDropped(fcommand, fcomown);
    fcomown = town{0, 0, 0};
    fbounded = false;
    return false;
}

void TLascontrol::EndClientRequest(Wire::TExchangeOutcome outcome) {
    const TLink& l = current();
    if (fcomown.handle == 0) return;
    switch (outcome) {
        case Wire::TExchangeOutcome::Ok:
            event(l.ev.rxok, fcommand, fcomown);
            break;
        case Wire::TExchangeOutcome::Faulty:
            // Refused on every attempt: the device understood it and did not carry it out. An
            // attempt without a valid reply leaves the outcome unknown.
            event(fnovalid ? l.ev.rxerror : l.ev.refused, fcommand, fcomown);
            break;
        case Wire::TExchangeOutcome::Timeout:
        case Wire::TExchangeOutcome::Offline:
            event(l.ev.rxerror, fcommand, fcomown);
            break;
    }
    fcomown = town{0, 0, 0};
}

bool TLascontrol::HandleRx(const char* p, uint16_t len) {
    TLink& l = current();
    event(l.ev.rxon);
    l.rxled = true;
    const Wire::TExchangeOutcome outcome =
        l.device->JudgeReply(std::string_view(p ? p : "", p ? len : 0));
    const bool fault = outcome != Wire::TExchangeOutcome::Ok;
    if (outcome == Wire::TExchangeOutcome::Timeout) fnovalid = true;
    const bool status = fstatusrequest;
    if (status) {
        if (initcount > 0) {
            --initcount;
            flogeventtimer = fsektimer + 5;
        } else {
            ErrorDialogsCheck();
        }
    }
    fgetall = status;
    if (fault && fcomown.handle == 0) {
        event(event_error_getstatus, fcommand);
    } else if (fault) {
        // After the last attempt, or at once for a request that must not be repeated: the
        // outcome is unknown. The requester has its final event; nothing more goes to it.
        if (l.device->RxErrorCount() >= kFaultyAttempts || fonce || l.device->RefusedForGood())
            EndClientRequest(outcome);
    } else {
        event(l.ev.rxok, fcommand, fcomown);
    }
    if (!(status && fnosyscommprot)) {
        if (fault) FTraffic.appendString(" *** ");
        FTraffic.appendString(std::string_view(p ? p : "", p ? len : 0));
        FTraffic.update();
    }
    bRxErrorFlag = fault;
    return fault;
}

void TLascontrol::SetOfflineBit(bool on) {
    uint32_t v = static_cast<uint32_t>(fstatus2->ul_StatusFlags1);
    v = on ? (v | maskN_Kestanoffline) : (v & ~maskN_Kestanoffline);
    fstatus2->ul_StatusFlags1 = static_cast<int32_t>(v);
}

void TLascontrol::HandleOnline() {
    TLink& l = current();
    if (!l.offline) return;
    l.offline = false;
    if (l.OnOfflineChange) l.OnOfflineChange(false);
    event(l.ev.online);
    log(l.ev.logonline);
}

void TLascontrol::HandleOffline() {
    TLink& l = current();
    // The line gave up on the request in flight: a client's command gets its final answer.
    if (fcomown.handle != 0) EndClientRequest(Wire::TExchangeOutcome::Offline);
    if (l.offline) return;
    l.offline = true;
    if (l.OnOfflineChange) l.OnOfflineChange(true);
    event(l.ev.offline);
    log(l.ev.logoffline);
    event(l.ev.timeouton);
    l.sendon = true;
}

void TLascontrol::HandleTxFlash() {
    event(flinks[ftxlit].ev.txoff);
    ftxlit = kLaserLink;
}

// The indications of the other devices before the laser's, as the panel expects them.
void TLascontrol::HandleRxFlash() {
    for (std::size_t i = flinks.size(); i-- > 0;) {
        if (flinks[i].rxled) event(flinks[i].ev.rxoff);
    }
    for (TLink& l : flinks) l.rxled = false;
}

void TLascontrol::HandleTimeoutOn() {
    for (std::size_t i = flinks.size(); i-- > 0;) {
        TLink& l = flinks[i];
        if (l.offline) {
            event(l.ev.timeouton);
            l.sendon = true;
        }
    }
}

void TLascontrol::HandleTimeoutOff() {
    for (std::size_t i = flinks.size(); i-- > 0;) {
        TLink& l = flinks[i];
        if (l.sendon) {
            event(l.ev.timeoutoff);
            l.sendon = false;
        }
    }
}

void TLascontrol::HandleSeconds() {
    ++fsektimer;
    if (fsektimer == ftimertime) {
        ftimertime = fsektimer + Ftimergetinterval;
        if (fgetimer && OnTimeGetDue) OnTimeGetDue(this);
    }
    if (fsektimer == freleasetime) {
        freleasetime = fsektimer + freleaseinterval;
        if (OnReleaseGetDue) OnReleaseGetDue(this);
    }
    if (fsektimer == flogeventtimer) {
        flogeventtimer = fsektimer + flogeventtime;
        if (!Kestanoffline()) log(KLOGTIMER);
    }
    if (bLogTimerEnabled && fsektimer == fLogTimerTime) {
        bLogTimerEnabled = false;
        if (!Kestanoffline()) log(KLOGTIMER2);
    }
    const std::array<bool, 2> enabled{true, fDyxEnabled};
    for (std::size_t i = flinks.size(); i-- > 0;)
        flinks[i].device->SecondTick(enabled[i] && !flinks[i].offline);
}

void TLascontrol::ErrorDialogsCheck() {
    const TAttentionState s = OnReadAttention ? OnReadAttention() : TAttentionState{};
    if (bHideBootmodeWarning) {
        oldFlashmode = false;
    } else {
        const bool flash = s.bootmode;
        if (flash && !oldFlashmode && OnAttention) OnAttention(this, TAttention::Bootmode, true);
        if (!flash && OnAttention) OnAttention(this, TAttention::Bootmode, false);
        oldFlashmode = flash;
    }
    if (s.hvfail && !s.hvtimeout && OnAttention) OnAttention(this, TAttention::HVCharging, true);
    if (s.hvfail && s.hvtimeout && OnAttention) OnAttention(this, TAttention::HVCharging, false);
    if (s.working) SparkGapClose = true;
}
