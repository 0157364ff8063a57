// The link controller: works the laser and dye-module protocol objects its owner hands in, owns
// the traffic log and the line supervision; gives the line to its devices in turn, hands each reply
// to the device that sent the request, decides every repeat (after silence and after faulty
// replies), keeps an online/offline state per device, writes the traffic log and turns everything
// into numbered events for its owner. The exchange itself sees each device only through the device
// face (server/wire/device.h) and the device's row of event numbers; it never asks which device it
// talks to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"
#include "server/link/comprot.h"
#include "server/link/controlcom.h"
#include "server/wire/device.h"

enum tlogevents : uint8_t {
    KLOGTIMER,
    KLOGERROR,
    KLOGONLINE,
    KLOGOFFLINE,
    KLOGNEWFILL,
    KLOGGASMODE,
    KLOGLASERCHANGED,
    KLOGNEWCORRFACTOR,
    KLOGSTART,
    KLOGCHECKUPCALL,
    KStartSparkGapCALL,
    KOpenSparkGapCALL,
    KStartSparkGap,
    KLOGGASCHANGECALL,
    KFLOWCHANGE,
    KDYXLOGONLINE,
    KDYXLOGOFFLINE,
    KLOGTIMER2
};

// The attention dialogs that the controller opens and closes from the laser's state.
enum class TAttention : uint8_t { Bootmode, HVCharging };

// What the attention dialogs are decided from, read from the laser after its status replies.
struct TAttentionState {
    bool bootmode = false;   // the controller is in boot (firmware-loading) mode
    bool hvfail = false;     // the high voltage did not charge
    bool hvtimeout = false;  // ... and its wait has run out
    bool working = false;    // the laser works (the spark gap has closed)
};

class TLascontrol {
public:
    using TOnevent = std::function<void(TLascontrol* sender, uint8_t x, uint16_t w, town own)>;
    using TOnLogevent = std::function<void(TLascontrol* sender, tlogevents kind)>;
    using TNotifyEvent = std::function<void(TLascontrol* sender)>;
    using TOnAttention = std::function<void(TLascontrol* sender, TAttention which, bool show)>;
    using TOnReadAttention = std::function<TAttentionState()>;

    // The owner hands in the devices on the line (the laser first) and the port (each must
    // outlive this object); without a port it runs on a serial port of its own. The owner
    // wires the devices' reply notifications to Publish, StatusReplySeen and RequestDropped.
    TLascontrol(TEventLoop& loop, Wire::TDeviceProtocol& laser, Wire::TDeviceProtocol& dye,
                TLinePort* port = nullptr);
    TLascontrol(const TLascontrol&) = delete;
    TLascontrol& operator=(const TLascontrol&) = delete;

    // The owned parts.
    TComprot& Traffic() { return FTraffic; }
    const TComprot& Traffic() const { return FTraffic; }
    TControlCom& Line() { return FLine; }
    const TControlCom& Line() const { return FLine; }

    // The laser status record whose offline bit is kept here (none: one of its own).
    void SetStatusRecord(TLaserStatus2* status2) { fstatus2 = status2 ? status2 : &fownstatus2; }

    // For the owner's wiring of its devices, called while a device decodes a reply:
    // an event to the owner, in the order the device reports it;
    void Publish(uint8_t x, uint16_t w = 0, town own = town{0, 0, 0}) { event(x, w, own); }
    // the requester of the exchange in flight (handle 0: a device's own request);
    town Requester() const { return fcomown; }
    // a status reply of `device` was decoded now (the status share counts from here);
    void StatusReplySeen(const Wire::TDeviceProtocol& device);
    // a client's request the device dropped unsent: its requester hears the refusal (132).
    void RequestDropped(uint16_t kind, town own);

    void SetEnabled(bool on);
    bool Enabled() const { return FEnable; }
    void SetFlashTime(uint16_t ms);
    uint16_t FlashTime() const { return FFlashtime; }
    void SetTxTime(uint16_t ms);
    uint16_t TxTime() const { return FTxtime; }
    void SetBlinkTime1(uint16_t ms);
    void SetBlinkTime2(uint16_t ms);
    uint16_t BlinkTime1() const { return Fblinkt1; }
    uint16_t BlinkTime2() const { return Fblinkt2; }
    void SetBlinkTimeoutTime(uint16_t ms);
    uint16_t BlinkTimeoutTime() const { return fbtout; }
    void SetRxTimeout(uint16_t ms);
    uint16_t RxTimeout() const { return Frxtimeout; }
    void SetTxEnable(bool on);
    bool TxEnable() const { return ftxenable; }
    void SetBlinkT1Enable(bool on);
    void SetBlinkT2Enable(bool on);
    void SetPort(TPort1 p);
    TPort1 Port() const { return fport; }
    // Port number opened by the last port change, 0 on failure.
    int32_t commresult() const { return FLine.commresult(); }
    void SetGetTimerEnable(bool on) { fgetimer = on; }
    bool GetTimerEnable() const { return fgetimer; }
    void SetTimeGetInterval(uint8_t s);
    uint8_t TimeGetInterval() const { return Ftimergetinterval; }
    void SetReleaseGetInterval(uint8_t s);
    uint8_t ReleaseGetInterval() const { return freleaseinterval; }
    void SetLogEventtime(uint32_t s);
    uint32_t LogEventtime() const { return flogeventtime; }
    void SetDyxEnabled(bool on) { fDyxEnabled = on; }
    bool DyxEnabled() const { return fDyxEnabled; }
    // Keep status-type traffic out of the traffic log.
    void SetNoSysCommProt(bool on) { fnosyscommprot = on; }
    bool NoSysCommProt() const { return fnosyscommprot; }
    // Arms a one-shot log event 5 seconds from now.
    void EnableLogTimer();

    bool getall() const { return fgetall; }
    bool Kestanoffline() const { return flinks[kLaserLink].offline; }
    bool DyxOffline() const { return flinks[kDyeLink].offline; }
    // The laser may have the line: the dye module does not drive the laser itself, or it is
    // offline.
    bool LaserEnabled() const { return !flinks[kDyeLink].device->HoldsLine() || DyxOffline(); }
    // A request taken now can reach the device: transmitting is on, the device takes part
    // and is online. A command that changes what the device does is refused otherwise.
    bool LaserReachable() const { return ftxenable && LaserEnabled() && !Kestanoffline(); }
    bool DyeReachable() const { return ftxenable && fDyxEnabled && !DyxOffline(); }

    // While client commands take a device's slots one after the other, its next slot goes to
    // its status poll when its last status reply is this old: with 50 ms per exchange every
    // third slot or so, so that the published status stays fresh (a reply at least every
    // 250 ms) and the line stays supervised under a flood of commands. A single command never
    // waits for it.
    static constexpr uint32_t kStatusShareMs = 100;
    // The attempts of a request: after a silent time-out it is sent once more (a second
    // silence takes the device offline); after faulty replies up to this many in all, unless
    // it must not be repeated (TRequest::once) or its device ends it earlier (the laser's
    // refused parameter).
    static constexpr uint32_t kSilenceRepeats = 1;
    static constexpr uint16_t kFaultyAttempts = 3;
    uint32_t SecondsCounter() const { return fsektimer; }

    bool SparkGapClose = false;
    bool bRxErrorFlag = false;
    bool bHideBootmodeWarning = false;

    // The terms of the client requests its devices take from now on (Wire::TRequestTerms):
    // set by the feeder of a command around the call that hands it to a device.
    void SetRequestTerms(const Wire::TRequestTerms& terms) {
        for (TLink& l : flinks) l.device->SetTerms(terms);
    }

    // A client's command waits for OnGetcommand: the next transmit slot comes as soon as the
    // line is free and the request spacing has passed, and it asks for the command unless a
    // request of a device is pending (then the slot after it does).
    void CommandWaiting();

    TOnevent OnEvent;
    TNotifyEvent OnGetcommand;
    TOnLogevent OnLogFile;
    // show: open the dialog; !show: close it when it is visible.
    TOnAttention OnAttention;
    // Reads the laser's state for the attention dialogs after a status reply (none: nothing
    // to attend to).
    TOnReadAttention OnReadAttention;
    // The laser's periodic requests are due: its time every TimeGetInterval seconds (while
    // GetTimerEnable), its release every ReleaseGetInterval seconds.
    TNotifyEvent OnTimeGetDue;
    TNotifyEvent OnReleaseGetDue;

private:
    // One device on the shared line: its protocol object, its event numbers and its state.
    struct TLinkEvents {
        uint8_t txon, txoff, rxon, rxoff, rxok, rxerror, online, offline, timeouton, timeoutoff;
        // The final event of a client's request that every attempt got the device's error
        // reply for (rxerror: some attempt got no valid reply, the outcome is unknown).
        uint8_t refused;
        tlogevents logonline, logoffline;
        std::string_view prefix;  // traffic-log prefix while the line is shared
    };
    struct TLink {
        Wire::TDeviceProtocol* device;
        TLinkEvents ev;
        bool offline = false;
        bool sendon = false;      // its "no reply" indication is shown
        bool rxled = false;       // its receive flash is on
        bool longwait = false;    // the request in flight may take the long time-out
        uint32_t laststatus = 0;  // when its last status reply was decoded
        bool lastclient = false;  // its last slot went to a client's request
        // Called when the device goes offline (true) or comes back (false).
        std::function<void(bool offline)> OnOfflineChange;
    };
    // The laser is the first link: it takes the line when no other device may, and its
    // transmit flash goes off when no other device lit its own.
    static constexpr std::size_t kLaserLink = 0;
    static constexpr std::size_t kDyeLink = 1;

    void event(uint8_t x, uint16_t w = 0, town own = town{0, 0, 0}) {
        if (OnEvent) OnEvent(this, x, w, own);
    }
    void log(tlogevents k) {
        if (OnLogFile) OnLogFile(this, k);
    }
    TLink& current() { return flinks[fcur]; }
    void LinkOffline(bool offline);
    void HandleTx(const char*& p1, bool& longwait);
    // Hands the request out as the current exchange of the current device.
    void HandOut(const Wire::TRequest& req, bool& longwait);
    // Whether the next slot of link i goes to its status poll (client commands wait).
    bool PollDue(std::size_t i, uint32_t now) const;
    void HandleRepeat(const char*& p1, bool errorflag);
    // The request out got no reply by its time-out for the `timeouts`-th time: a repeat (or,
    // for a request that must not be repeated, the status poll), or none: the line gives up.
    void HandleNoReply(const char*& p1, uint32_t timeouts);
    // The frame of the request out could not be written: false drops it (past its send-by).
    bool HandleResend();
    // The client's request in flight ends with `outcome`: its requester gets its one final
    // event (nothing more goes to it).
    void EndClientRequest(Wire::TExchangeOutcome outcome);
    bool HandleRx(const char* p, uint16_t len);
    void HandleOnline();
    void HandleOffline();
    void HandleTxFlash();
    void HandleRxFlash();
    void HandleTimeoutOn();
    void HandleTimeoutOff();
    void HandleSeconds();
    void ErrorDialogsCheck();
    void CopyFrame(std::string_view frame);
    void SetOfflineBit(bool on);

    TComprot FTraffic;
    TControlCom FLine;
    std::array<TLink, 2> flinks;
    std::size_t fcur = kDyeLink;      // the device of the current exchange; the laser goes first
    std::size_t ftxlit = kLaserLink;  // whose transmit flash goes off next

    TLaserStatus2 fownstatus2{};
    TLaserStatus2* fstatus2 = &fownstatus2;

    bool FEnable = false;
    uint16_t FFlashtime = 100;
    uint16_t FTxtime = 100;
    uint16_t Fblinkt1 = 1000, Fblinkt2 = 1000;
    uint16_t fbtout = 1000;
    uint16_t Frxtimeout = 1000;
    bool ftxenable = false;
    bool fbt1en = true, fbt2en = true;
    TPort1 fport = NoPort;
    bool fgetimer = false;
    uint32_t fsektimer = 0;
    uint32_t ftimertime = 5, freleasetime = 10;
    uint32_t flogeventtime = 1800;
    uint32_t flogeventtimer = 5;
    uint8_t Ftimergetinterval = 2;
    uint8_t freleaseinterval = 30;
    town fcomown{0, 0, 0};
    uint16_t fcommand = 0;  // request kind of the exchange, reported with its reply events
    bool fonce = false;     // the request out must not be repeated
    bool fnovalid = false;  // an attempt of the request out got no valid reply
    bool fbounded = false;  // the request out is bounded: on the wire by fsendby or never
    uint32_t fsendby = 0;
    bool fgetall = false;
    bool fDyxEnabled = false;
    bool fKestranEnable = true;
    bool fcommandwaiting = false;  // told by CommandWaiting, until OnGetcommand is asked

    // State of the current exchange and the indications.
    bool blink1flag = false, blink2flag = false;
    bool fstatusrequest = false;  // the outstanding request is status-type
    std::array<char, 1000> senddat{};
    std::string sendtxt;  // capacity reserved once
    bool fnosyscommprot = false;
    int initcount = 15;
    bool bLogTimerEnabled = false;
    uint32_t fLogTimerTime = 0;
    bool oldFlashmode = false;
};
