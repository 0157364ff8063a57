// TLASSHELL, the laser shell: takes the clients' commands, runs system commands at once and
// queues the others (100 entries, at most 98 waiting), feeds them one at a time into the
// protocol objects when the link controller asks for work, keeps the published laser and
// dye-module status records, and forwards every event to its owner. Plain C++ on the
// transport's event-loop interface; the owner (the server's main window) binds the loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "clientlib/lasdef/lasdef.h"
#include "server/app/codetables.h"
#include "server/dyemodule/dyx.h"
#include "server/laser/las.h"
#include "server/link/lascontrol.h"

class TLASSHELL {
public:
    using TOnevent = std::function<void(TLASSHELL* sender, uint8_t x, uint16_t w, town own)>;
    using TNotifyEvent = std::function<void(TLASSHELL* sender)>;
    using TOnLogevent = std::function<void(TLASSHELL* sender, tlogevents kind)>;
    // A modal message for the operator (text, caption); answered with OK.
    using TOnMessage =
        std::function<void(TLASSHELL* sender, const std::string& text, const char* caption)>;
    using TOnAttention = std::function<void(TLASSHELL* sender, TAttention which, bool show)>;

    static constexpr int kQueueSize = kxqueuesize;  // entries of the queue
    static constexpr int kQueueLimit = 98;          // waiting commands it admits
    static constexpr int kMaxWait = 10;             // further tries of a busy command
    static constexpr std::size_t kBlockSize = wDllSendBufferSize;

    // The line's pacing as the shell sets it: a request at most every kTxTime ms, its reply
    // within kRxTimeout ms.
    static constexpr uint16_t kTxTime = 40;
    static constexpr uint16_t kRxTimeout = 300;
    // A command that changes what the laser or the dye module does reaches the wire within
    // this many ms of being taken from the ring, or it is refused (132) and dropped. It may
    // find the request in flight unanswered and repeated once (two reply time-outs, each acted
    // on up to two grid steps later: 2 x (300 + 50)), then one exchange ahead of it (a request
    // of the device's own or a status poll of the polling share: a spacing and a grid step),
    // then its own slot (a spacing and a grid step). The clients wait 2 to 3 s for an answer.
    static constexpr uint32_t kSendBoundMs =
        2u * (kRxTimeout + 2u * TControlCom::kTick) + 2u * (kTxTime + TControlCom::kTick);
    static_assert(kSendBoundMs == kx_send_bound_ms, "the protocol table's promise");

    // port: the line (none: the controller opens the serial port it is given).
    explicit TLASSHELL(TEventLoop& loop, TLinePort* port = nullptr);
    ~TLASSHELL();
    TLASSHELL(const TLASSHELL&) = delete;
    TLASSHELL& operator=(const TLASSHELL&) = delete;

    // ---- owner's events (an empty one is skipped) ----
    TOnevent OnEvent;
    TNotifyEvent OnCloseCom;
    // WM_USER+3 of the original window: a log event with its kind.
    TOnLogevent OnLogEvent;
    // WM_USER+1: check whether the scrubber reminder is due (after a new fill).
    TNotifyEvent OnScrubberCheck;
    // WM_USER+2: show the energy calibration dialog.
    TNotifyEvent OnShowCalibration;
    // Laser status event (53): the calibration dialog refreshes its HV display.
    TNotifyEvent OnRefreshCalWindow;
    // A saved setting changed (the options are to be written at exit).
    TNotifyEvent OnOptionsChanged;
    TOnMessage OnMessage;
    // An attention window of the laser to show or hide.
    TOnAttention OnAttention;
    // Whether a client handle is still registered; unset: every requester is. A command whose
    // requester has left is dropped when its turn comes (132, to nobody), unless it makes the
    // laser safe.
    std::function<bool(int32_t handle)> IsRegistered;

    // ---- the link controller and the laser, as far as the program needs them ----
    void SetPort(TPort1 p) { KxLaser.SetPort(p); }
    TPort1 Port() const { return KxLaser.Port(); }
    // Off: the commands that change what a device does are refused (132) and dropped.
    void SetTxEnable(bool on) { txenable(on); }
    bool TxEnable() const { return KxLaser.TxEnable(); }
    // Polling of the line on or off.
    void SetPolling(bool on) { KxLaser.SetEnabled(on); }
    // Whether a dye-module client is registered (admits the dye-module commands).
    void SetDyxEnabled(bool on) { KxLaser.SetDyxEnabled(on); }
    void SetAccessCodes(const Laser::TLasAccessCodes& codes) { las().SetAccessCodes(codes); }
    // Interval of the energy histogram.
    int32_t SDInterval() const { return las().EnergyStats().EnHistInterval(); }
    void SetSDInterval(int32_t n) { las().EnergyStats().SetEnHistInterval(n); }
    // Asks the laser for its release data again.
    void RequestRelease() { las().EnableReleaseGet(); }
    uint8_t LaserVersion() const { return las().Version(); }
    const Laser::TLasCaps& LaserCaps() const { return las().Caps(); }
    const Laser::TLasState& LaserState() const { return las().State(); }
    // The laser object for the operator's energy calibration (its calls go with no owner).
    Laser::TLas& CalibrationLaser() { return las(); }
    const Laser::TLas& CalibrationLaser() const { return las(); }
    // The protocol window's content and its show/close requests.
    TComprot& ProtocolWindow() { return KxLaser.Traffic(); }

    // ---- shared areas: the second laser status record the shell publishes, and the bulk
    // areas the laser object writes in place (EEPROM image, logger records, energy-monitor
    // readings, energy series and histogram) ----
    void SetSharedAreas(const Laser::TLasSharedAreas& areas);

    // ---- command intake and dispatch ----
    // Takes the command at q.queueout of a copy of the shared ring.
    void commandqueueIn(const tdllqueuerec& q);
    int queuefill() const { return (commin - commout + kQueueSize) % kQueueSize; }
    void longetcommand(TLascontrol* sender);
    void commandqueueout();
    bool syscommand(const TCommandMsg& c) const;
    bool checkcommand(const TCommandMsg& c) const;
    // Runs one command: the result of its device operation, taken when the shell answered it
    // itself, notOffered for a code without a handler.
    Wire::TSendResult docommand(const TCommandMsg& c, const uint8_t* block);
    // Every known command code with its rules and handler, sorted by code.
    static std::span<const TCommandRow> CommandTable();

    // ---- events and status records ----
    void LaserEvent(TLascontrol* sender, uint8_t x, uint16_t w, town own);
    void logevent(TLascontrol* sender, tlogevents kind);
    // Builds both laser status records from the laser's state and publishes the second one
    // in the shared block (the first goes out with the status events); once per event.
    void formstatus();
    void getversion();
    void getrelease();
    void getwutime();
    void GetDyxStatus();
    void GetDyxVersion();
    // The dye module's last data block (start, count, 128 bytes) into auc_ReceiveBuffer.
    void GetDyxData();
    // Copies n SHG values from wavelength s on into the dye status record's receive buffer.
    void CopySHGArray(uint16_t s, uint16_t n);

    const TKestranStatus* pstatus() const { return &LaserStatus; }
    // The second laser status record as last published (also without a shared block).
    const TLaserStatus2* pstatus2() const { return &LaserStatus2; }
    const TDyxStatus* pDyxstatus() const { return &DyxStatus; }
    TDyxStatus& DyxStatusRecord() { return DyxStatus; }

    // ---- properties ----
    bool autosave() const { return fautosave; }
    void Setautosave(bool on) { fautosave = on; }
    bool testversion() const { return ftestversion; }
    void Settestversion(bool on) { ftestversion = on; }
    bool nocommandcheck() const { return fnocommandcheck; }
    void Setnocommandcheck(bool on) { fnocommandcheck = on; }
    const std::string& gasmodetxt() const { return fgasmodetxt; }
    double energycorrfactor() const { return fenergycorrfactor; }
    // Accepted only within the current bounds (a factor of 0 would divide by zero).
    bool Setenergycorrfactor(double f);
    uint8_t Sernocontrol() const { return LaserStatus.sernocontrol; }
    void SetSernocontrol(uint8_t v) { LaserStatus.sernocontrol = v; }
    uint32_t Logeventtime() const { return flogeventtime; }
    void SetLogeventtime(uint32_t s);
    // Fill counter of the options file, published for firmware below 186.
    void SetNewFillCounter(uint16_t n) { fnewfillcounter = n; }
    // While the main window closes the records are not refreshed.
    void SetClosing(bool on);
    bool Closing() const { return fclosing; }
    // Bounds of the energy correction factor (set by the release data).
    float RANGEm() const { return frangem; }
    float RANGEp() const { return frangep; }

private:
    // Tests reach the controller through a peer of their own.
    friend struct TLasshellTestPeer;

    TEventLoop& floop;
    // The devices on the line, handed to the link.
    Laser::TLas flaser;
    Dyx::TDyx fdye;
    TLascontrol KxLaser;
    TLoopTimer fexpiry;

    void event(uint8_t x, uint16_t w, town own) { LaserEvent(nullptr, x, w, own); }
    void formstatus2();
    void txenable(bool on);
    // The terms a command is taken with (send-by time, kept while the line is away, never
    // repeated), from its row of the protocol table and the time it was taken.
    static Wire::TRequestTerms termsof(const kx_command_row& row, uint32_t taken);
    // Whether a command that changes what its device does could reach the device now.
    bool reachable(const kx_command_row& row) const;
    bool registered(const town& own) const { return !IsRegistered || IsRegistered(own.handle); }
    // Refuses (132) and drops every queued command that changes what a device does whose
    // send-by time has passed (all of them when `all`), wherever it waits; re-arms the timer.
    void expire(bool all);
    // The expiry timer for the first queued command with a send-by time.
    void rearm();
    Laser::TLas& las() { return flaser; }
    Dyx::TDyx& dyx() { return fdye; }
    const Laser::TLas& las() const { return flaser; }
    // A shell-level setting done: 101, then 54, both to the requester; answers taken.
    Wire::TSendResult ack(town own);
    // Event 130 to the requester; answers taken (the command is answered).
    Wire::TSendResult refuse(town own);
    // The one place where a command's result becomes the queue's step and its requester's
    // event. taken: the command leaves the queue (its answer comes from the device or was
    // given). busy: it stays for up to kMaxWait further tries, then 132. refused (a value
    // the device never takes): 132 at once. notOffered: 131. True when the command used no
    // slot of the line, so that the next queued command may have this turn.
    bool settle(Wire::TSendResult r, town own);
    // Whether every field of a command's parameter lies in its range in the protocol table.
    static bool inrange(const TCommandCall& k);
    Wire::TSendResult setblinktime(const TCommandCall& k, int which);
    Wire::TSendResult setenergycorrfactor(const TCommandCall& k);
    Wire::TSendResult zrltransfer(const TCommandCall& k);
    void optionschanged() {
        if (OnOptionsChanged) OnOptionsChanged(this);
    }
    void message(const std::string& text, const char* caption) {
        if (OnMessage) OnMessage(this, text, caption);
    }

    TKestranStatus LaserStatus{};
    TLaserStatus2 LaserStatus2{};
    TDyxStatus DyxStatus{};
    TLaserStatus2* fstatus2 = nullptr;  // the shared block's, none before the library gave it
    bool fautosave = true;
    bool ftestversion = false;
    bool fnocommandcheck = false;
    bool fclosing = false;
    bool fincommand = false;  // docommand runs: table events of local changes have no owner
    std::string fgasmodetxt;
    double fenergycorrfactor = 1.0;
    float frangem = 0.5f, frangep = 1.5f;
    uint32_t flogeventtime = 1800;
    uint16_t fnewfillcounter = 0;

    std::array<TCommandMsg, kQueueSize> kxcommandqueue{};
    // One 140-byte data block per queue entry, allocated once.
    std::unique_ptr<std::array<std::array<uint8_t, kBlockSize>, kQueueSize>> pbufferqueue;
    int commin = 0, commout = 0, commwait = 0;
    std::array<uint32_t, kQueueSize> ftaken{};  // when each entry was taken from the ring
};

// The requester of a command.
inline town OwnerOf(const TCommandMsg& c) {
    return town{c.ApId, c.commandnr, c.command.commandID};
}
