// The laser shell: creation, command intake, dispatch, admission and event handling.
#include "server/app/lasshell.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr TCommandMsg nilcommand{};

bool inRange(uint16_t c, uint16_t lo, uint16_t hi) {
    return c >= lo && c <= hi;
}

// Always admitted: switching the line off, the laser off and the stop mode never depend on
// the laser's state, nor do the server's own settings.
bool alwaysAdmitted(uint16_t c) {
    switch (c) {
        case 0x1000:
        case 0x1010:
        case 0x1011:
        case 0x1013:
        case 0x1016:
        case 0x1039:
        case 0x1045:
        case 0x1050:
        case 0x1085:
        case 0x1100:
        case 0x1200:
        case 0x1456:
        case 0x1463:
        case 0x4000:
            return true;
        default:
            return inRange(c, 0x1005, 0x1008) || inRange(c, 0x1040, 0x1042) ||
                   inRange(c, 0x1094, 0x1097) || inRange(c, 0x1099, 0x109B);
    }
}

bool dyeAdmitted(uint16_t c) {
    switch (c) {
        case 0x8101:
        case 0x8102:
        case 0x810A:
        case 0x810B:
        case 0x8130:
        case 0x8234:
        case 0x8338:
        case 0x8376:
        case 0xB001:
        case 0xB080:
        case 0xB100:
        case 0xD002:
        case 0xE001:
        case 0xE002:
            return true;
        default:
            return inRange(c, 0x8110, 0x8112) || inRange(c, 0x8120, 0x8128) ||
                   inRange(c, 0x812A, 0x812D) || inRange(c, 0x8140, 0x8144) ||
                   inRange(c, 0x8150, 0x8156) || inRange(c, 0xC002, 0xC005);
    }
}

// Laser commands without a further condition than an online laser.
bool onlineAdmitted(uint16_t c) {
    switch (c) {
        case 0x1017:
        case 0x1018:
        case 0x1020:
        case 0x1021:
        case 0x1023:
        case 0x1029:
        case 0x1047:
        case 0x1190:
        case 0x1300:
        case 0x1470:
        case 0x1855:
        case 0x34AD:
        case 0x34AF:
        case 0x35CE:
        case 0x394A:
        case 0x3A92:
        case 0x3C56:
        case 0x3C58:
        case 0x3DC7:
        case 0x3E7F:
        case 0x4002:
        case 0x4801:
        case 0xE800:
        case 0xE830:
            return true;
        default:
            return inRange(c, 0x1850, 0x1852);
    }
}

}  // namespace

TLASSHELL::TLASSHELL(TEventLoop& loop)
    : KxLaser(loop),
      pbufferqueue(std::make_unique<std::array<std::array<uint8_t, kBlockSize>, kQueueSize>>()) {
    flogeventtime = 1800;
    KxLaser.OnEvent = [this](TLascontrol* s, uint8_t x, uint16_t w, town own) {
        LaserEvent(s, x, w, own);
    };
    KxLaser.OnGetcommand = [this](TLascontrol* s) { longetcommand(s); };
    KxLaser.OnLogFile = [this](TLascontrol* s, tlogevents k) { logevent(s, k); };
    KxLaser.SetFlashTime(40);
    KxLaser.SetTxTime(40);
    KxLaser.SetBlinkTime1(400);
    KxLaser.SetBlinkTimeoutTime(800);
    KxLaser.SetTimeGetInterval(5);
    KxLaser.SetRxTimeout(300);
    KxLaser.SetLogEventtime(1800);
    for (auto& b : *pbufferqueue) b.fill(0);
}

TLASSHELL::~TLASSHELL() {
    // The controller outlives nothing of ours: stop its callbacks into this object first.
    KxLaser.SetEnabled(false);
    KxLaser.OnEvent = nullptr;
    KxLaser.OnGetcommand = nullptr;
    KxLaser.OnLogFile = nullptr;
}

void TLASSHELL::SetSharedAreas(const Laser::TLasSharedAreas& areas) {
    KxLaser.SetSharedAreas(areas);
    fstatus2 = areas.LaserStatus2;
}

void TLASSHELL::SetLogeventtime(uint32_t s) {
    flogeventtime = s;
    KxLaser.SetLogEventtime(s);
}

void TLASSHELL::SetClosing(bool on) {
    fclosing = on;
    KxLaser.Laser().SetClosing(on);
}

bool TLASSHELL::Setenergycorrfactor(double f) {
    if (!(f >= frangem && f <= frangep)) return false;
    fenergycorrfactor = f;
    return true;
}

// ---- intake ----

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
    if (KxLaser.Laser().LoggerTransferActive()) return;
    const int fill = queuefill();
    if (fill < kQueueLimit) {
        kxcommandqueue[commin] = c;
        std::memcpy((*pbufferqueue)[commin].data(), block, kBlockSize);
        commin = (commin + 1) % kQueueSize;
        event(event_command_queued, static_cast<uint16_t>(queuefill()), own);
    } else {
        event(event_error_command_queue, static_cast<uint16_t>(fill), own);
    }
}

void TLASSHELL::commandqueueout() {
    kxcommandqueue[commout] = nilcommand;
    commout = (commout + 1) % kQueueSize;
    commwait = 0;
}

void TLASSHELL::longetcommand(TLascontrol*) {
    if (commin == commout) return;
    const TCommandMsg c = kxcommandqueue[commout];
    const town own = OwnerOf(c);
    if (!checkcommand(c)) {
        commandqueueout();
        event(event_error_command_fail, 0, own);
        return;
    }
    const int slot = commout;
    const int r = docommand(c, (*pbufferqueue)[slot].data());
    if (r < 0) {
        if (commwait < kMaxWait) {
            ++commwait;
            return;
        }
        commandqueueout();
        event(event_error_command_busy, 0, own);
    } else if (r == kUnknown) {
        commandqueueout();
        event(event_error_unknow_command, 0, own);
    } else {
        commandqueueout();
    }
}

bool TLASSHELL::syscommand(const TCommandMsg& c) const {
    const uint16_t id = c.command.commandID;
    switch (id) {
        case 0x1000:
        case 0x1039:
        case 0x1045:
        case 0x1050:
        case 0x1085:
        case 0x1100:
        case 0x1456:
        case 0x1463:
        case 0x810A:
        case 0x8150:
        case 0x8151:
            return true;
        case 0x1029:
            return KxLaser.Laser().Version() < 185;
        case 0x1190:
            return KxLaser.Laser().Version() > 185;
        default:
            return inRange(id, 0x1005, 0x1008) || inRange(id, 0x1040, 0x1042) ||
                   inRange(id, 0x1094, 0x1097) || inRange(id, 0x1099, 0x109B);
    }
}

bool TLASSHELL::checkcommand(const TCommandMsg& c) const {
    if (fnocommandcheck) return true;
    const uint16_t id = c.command.commandID;
    if (alwaysAdmitted(id)) return true;
    if (KxLaser.DyxEnabled() && dyeAdmitted(id)) return true;
    const Laser::TLasState& s = KxLaser.Laser().State();
    if (!s.OnLine || KxLaser.Laser().FlashMode() || KxLaser.Kestanoffline()) return false;
    switch (id) {
        case 0x1012:
        case 0x103C:
        case 0x103D:
            return s.LasReady && !s.Loop && !s.Checkerror;
        case 0x1014:
        case 0x1015:
        case 0x1019:
        case 0x1022:
            return s.LasOn && !s.Rep && !s.Quant && !s.WatchMode;
        case 0x1030:
        case 0x1031:
        case 0x1032:
        case 0x1036:
        case 0x1037:
        case 0x1038:
            return s.LasReady && s.EnergyRel;
        case 0x1033:
        case 0x1034:
        case 0x1035:
            return s.LasReady && (s.HVRel || s.TestMode);
        case 0x1090:
        case 0x1091:
        case 0x1092:
        case 0x1500:
            return s.TestMode;
        case 0x1093:
            return ftestversion;
        default:
            return onlineAdmitted(id);
    }
}

// ---- events ----

void TLASSHELL::LaserEvent(TLascontrol*, uint8_t x, uint16_t w, town own) {
    switch (x) {
        case event_getWUtime:
            getwutime();
            break;
        case event_getRelease:
            getrelease();
            break;
        case event_getVersion:
            getversion();
            break;
        case event_Dyx_GetStatus:
        case event_Dyx_SHGArrayLoaded:
        case event_Dyx_DyeNameArrayLoaded:
        case event_Dyx_DyePropertiesArrayLoaded:
        case event_Dyx_EnergyKorrArrayLoaded:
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
