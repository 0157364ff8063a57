// The laser shell: creation, command intake, dispatch, admission and event handling.
#include "server/app/lasshell.h"

#include "server/link/devicewiring.h"

#include <algorithm>
#include <cstring>

using Wire::TSendResult;

namespace {

constexpr TCommandMsg nilcommand{};

}  // namespace

TLASSHELL::TLASSHELL(TEventLoop& loop, TLinePort* port)
    : floop(loop),
      KxLaser(loop, flaser, fdye, port),
      fexpiry(loop, [this] { expire(false); }),
      pbufferqueue(std::make_unique<std::array<std::array<uint8_t, kBlockSize>, kQueueSize>>()) {
    flogeventtime = 1800;
    KxLaser.OnEvent = [this](TLascontrol* s, uint8_t x, uint16_t w, town own) {
        LaserEvent(s, x, w, own);
    };
    KxLaser.OnGetcommand = [this](TLascontrol* s) { longetcommand(s); };
    KxLaser.OnLogFile = [this](TLascontrol* s, tlogevents k) { logevent(s, k); };
    KxLaser.OnAttention = [this](TLascontrol*, TAttention which, bool show) {
        if (OnAttention) OnAttention(this, which, show);
    };
    WireLinkDevices(KxLaser, flaser, fdye);
    KxLaser.SetFlashTime(40);
    KxLaser.SetTxTime(kTxTime);
    KxLaser.SetBlinkTime1(400);
    KxLaser.SetBlinkTimeoutTime(800);
    KxLaser.SetTimeGetInterval(5);
    KxLaser.SetRxTimeout(kRxTimeout);
    KxLaser.SetLogEventtime(1800);
    for (auto& b : *pbufferqueue) b.fill(0);
}

TLASSHELL::~TLASSHELL() {
    // The controller outlives nothing of ours: stop its callbacks into this object first.
    KxLaser.SetEnabled(false);
    KxLaser.OnEvent = nullptr;
    KxLaser.OnGetcommand = nullptr;
    KxLaser.OnLogFile = nullptr;
    KxLaser.OnAttention = nullptr;
}

// The devices' reply notifications become the link's events for the requester in flight; the
// laser's periodic requests and its attention state are the link's to time.
// The shell alone writes the shared second status record: the controller and the laser get
// the bulk areas only.
void TLASSHELL::SetSharedAreas(const Laser::TLasSharedAreas& areas) {
    Laser::TLasSharedAreas bulk = areas;
    bulk.LaserStatus2 = nullptr;
    flaser.SetSharedAreas(bulk);
    KxLaser.SetStatusRecord(nullptr);
    fstatus2 = areas.LaserStatus2;
    if (fstatus2) *fstatus2 = LaserStatus2;
}

void TLASSHELL::SetLogeventtime(uint32_t s) {
    flogeventtime = s;
    KxLaser.SetLogEventtime(s);
}

void TLASSHELL::SetClosing(bool on) {
    fclosing = on;
    flaser.SetClosing(on);
}

bool TLASSHELL::Setenergycorrfactor(double f) {
    if (!(f >= frangem && f <= frangep)) return false;
    fenergycorrfactor = f;
    return true;
}

// ---- intake ----

Wire::TRequestTerms TLASSHELL::termsof(const kx_command_row& row, uint32_t taken) {
    Wire::TRequestTerms t;
    t.bounded = row.effect == kxe_changes;
    t.sendby = taken + kSendBoundMs;
    t.keep = row.effect == kxe_stops;
    t.once = (row.flags & kxf_once) != 0;
    return t;
}

bool TLASSHELL::reachable(const kx_command_row& row) const {
    return row.device == kxd_dye ? KxLaser.DyeReachable() : KxLaser.LaserReachable();
}

void TLASSHELL::commandqueueIn(const tdllqueuerec& q) {
    // The ring index comes from the shared block: check it before use.
    if (q.queueout < 0 || q.queueout >= dllqueuesize) return;
    const TCommandMsg& c = q.commandqueue[q.queueout];
    const auto* block = reinterpret_cast<const uint8_t*>(q.RecBuf[q.queueout]);
    const town own = OwnerOf(c);
    if (syscommand(c)) {
        docommand(c, block);
        return;
    }
    // A logger read-out holds the line: the command is refused, never dropped unanswered.
    if (flaser.LoggerTransferActive()) {
        event(event_error_command_fail, 0, own);
        return;
    }
    // A command that changes what a device does is never kept for a line that cannot take
    // it (transmitting off, the device offline or not taking part).
    const TCommandRow* row = FindCommand(c.command.commandID);
    if (row && row->proto().effect == kxe_changes && !reachable(row->proto())) {
        event(event_error_command_fail, 0, own);
        return;
    }
    const int fill = queuefill();
    if (fill < kQueueLimit) {
        kxcommandqueue[commin] = c;
        std::memcpy((*pbufferqueue)[commin].data(), block, kBlockSize);
        ftaken[commin] = floop.NowMs();
        commin = (commin + 1) % kQueueSize;
        event(event_command_queued, static_cast<uint16_t>(queuefill()), own);
        KxLaser.CommandWaiting();  // taken in the next transmit slot, not a grid tick later
        rearm();
    } else {
        event(event_error_command_queue, static_cast<uint16_t>(fill), own);
    }
}

void TLASSHELL::commandqueueout() {
    kxcommandqueue[commout] = nilcommand;
    commout = (commout + 1) % kQueueSize;
    commwait = 0;
}

void TLASSHELL::txenable(bool on) {
    KxLaser.SetTxEnable(on);
    if (!on) expire(true);
}

void TLASSHELL::expire(bool all) {
    const uint32_t now = floop.NowMs();
    std::array<town, kQueueSize> dropped{};
    std::size_t ndropped = 0;
    int to = commout;
    for (int at = commout; at != commin; at = (at + 1) % kQueueSize) {
        const TCommandRow* row = FindCommand(kxcommandqueue[at].command.commandID);
        const bool bounded = row && row->proto().effect == kxe_changes;
        if (bounded && (all || Wire::SendByPassed(ftaken[at] + kSendBoundMs, now))) {
            if (at == commout) commwait = 0;  // the retries were the dropped command's
            dropped[ndropped++] = OwnerOf(kxcommandqueue[at]);
            kxcommandqueue[at] = nilcommand;
            continue;
        }
        if (to != at) {
            kxcommandqueue[to] = kxcommandqueue[at];
            (*pbufferqueue)[to] = (*pbufferqueue)[at];
            ftaken[to] = ftaken[at];
            kxcommandqueue[at] = nilcommand;
        }
        to = (to + 1) % kQueueSize;
    }
    commin = to;
    rearm();
    // Told once the queue is whole again: a requester's answer may lead to new intake.
    for (std::size_t i = 0; i < ndropped; ++i) event(event_error_command_busy, 0, dropped[i]);
}

void TLASSHELL::rearm() {
    // The queue keeps its order, so the first command with a send-by time is due first.
    for (int at = commout; at != commin; at = (at + 1) % kQueueSize) {
        const TCommandRow* row = FindCommand(kxcommandqueue[at].command.commandID);
        if (!row || row->proto().effect != kxe_changes) continue;
        const uint32_t due = ftaken[at] + kSendBoundMs;
        const int32_t left = static_cast<int32_t>(due - floop.NowMs());
        fexpiry.Start(static_cast<uint32_t>(left < 0 ? 1 : left + 1), false);  // once passed
        return;
    }
    fexpiry.Stop();
}

void TLASSHELL::longetcommand(TLascontrol*) {
    const uint32_t now = floop.NowMs();
    // Commands refused or dropped without using the line are answered in one go; the first
    // one that may go to a device ends the turn.
    while (commin != commout) {
        const TCommandMsg c = kxcommandqueue[commout];
        const town own = OwnerOf(c);
        const TCommandRow* row = FindCommand(c.command.commandID);
        const kx_command_row* proto = row ? &row->proto() : nullptr;
        const bool bounded = proto && proto->effect == kxe_changes;
        // Its send-by time has passed, or nobody waits for it any more: dropped unsent.
        const bool late = bounded && Wire::SendByPassed(ftaken[commout] + kSendBoundMs, now);
        const bool gone = !registered(own) && !(proto && proto->effect == kxe_stops);
        if (late || gone) {
            commandqueueout();
            event(event_error_command_busy, 0, own);
            continue;
        }
        if (!checkcommand(c) || (bounded && !reachable(*proto))) {
            commandqueueout();
            event(event_error_command_fail, 0, own);
            continue;
        }
        const int slot = commout;
        if (proto) KxLaser.SetRequestTerms(termsof(*proto, ftaken[slot]));
        const TSendResult r = docommand(c, (*pbufferqueue)[slot].data());
        KxLaser.SetRequestTerms(Wire::TRequestTerms{});
        if (!settle(r, own)) break;
    }
    rearm();
    // More commands wait: the next slot is theirs too.
    if (commin != commout) KxLaser.CommandWaiting();
}

bool TLASSHELL::settle(TSendResult r, town own) {
    switch (r) {
        case TSendResult::taken:
            commandqueueout();
            return false;
        case TSendResult::busy:
            if (commwait < kMaxWait) {
                ++commwait;
                return false;
            }
            commandqueueout();
            event(event_error_command_busy, 0, own);
            return false;
        case TSendResult::refused:
            commandqueueout();
            event(event_error_command_busy, 0, own);
            return true;
        case TSendResult::notOffered:
            break;
    }
    commandqueueout();
    event(event_error_unknow_command, 0, own);
    return true;
}

bool TLASSHELL::syscommand(const TCommandMsg& c) const {
    const TCommandRow* row = FindCommand(c.command.commandID);
    if (!row) return false;
    switch (row->proto().run) {
        case kxr_system:
            return true;
        case kxr_below185:
            return las().Caps().systemBelow185;
        case kxr_above185:
            return las().Caps().systemAbove185;
        default:
            return false;
    }
}

bool TLASSHELL::checkcommand(const TCommandMsg& c) const {
    if (fnocommandcheck) return true;
    const TCommandRow* row = FindCommand(c.command.commandID);
    if (!row) return false;
    const uint8_t admission = row->proto().admission;
    if (admission == kxa_always) return true;
    if (admission == kxa_dye_module) return KxLaser.DyxEnabled();
    const Laser::TLasState& s = las().State();
    if (!s.OnLine || las().FlashMode() || KxLaser.Kestanoffline()) return false;
    switch (admission) {
        case kxa_laser_ready:
            return s.LasReady && !s.Loop && !s.Checkerror;
        case kxa_laser_on_idle:
            return s.LasOn && !s.Rep && !s.Quant && !s.WatchMode;
        case kxa_energy_released:
            return s.LasReady && s.EnergyRel;
        case kxa_hv_released:
            return s.LasReady && (s.HVRel || s.TestMode);
        case kxa_test_mode:
            return s.TestMode;
        case kxa_test_version:
            return ftestversion;
        default:  // online
            return true;
    }
}

// ---- events ----

void TLASSHELL::LaserEvent(TLascontrol*, uint8_t x, uint16_t w, town own) {
    switch (x) {
        case event_Dyx_GetData:
            GetDyxData();
            break;
        case event_getWUtime:
            getwutime();
            break;
        case event_getRelease:
            getrelease();
            break;
        case event_getVersion:
            getversion();
            break;
        case event_Get_Kestran_status:
            if (OnRefreshCalWindow) OnRefreshCalWindow(this);
            break;
        case event_Dyx_GetStatus:
        case event_Dyx_SHGArrayLoaded:
        case event_Dyx_DyeNameArrayLoaded:
        case event_Dyx_DyePropertiesArrayLoaded:
        case event_Dyx_EnergyKorrArrayLoaded:
            // A command's local change of a table: the request on the line is not its cause.
            if (x != event_Dyx_GetStatus && fincommand) own = town{0, 0, 0};
            GetDyxStatus();
            break;
        case event_Dyx_GetVersion:
            GetDyxVersion();
            break;
        default:
            break;
    }
    formstatus();
    if (OnEvent) OnEvent(this, x, w, own);
}

void TLASSHELL::logevent(TLascontrol*, tlogevents kind) {
    if (OnLogEvent) OnLogEvent(this, kind);
}
