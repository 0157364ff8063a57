// The server program's logic: start-up, intake, publication and shutdown.
#include "server/app/kestranserver.h"

#include <cstring>

#include "server/app/headlessui.h"

TKestranServer::TKestranServer(TEventLoop& loop, TServerUi& ui) : floop(loop), fui(ui) {}

TKestranServer::~TKestranServer() {
    // The shell stops polling before the library (and its block) goes away.
    fcal.reset();
    lasshell1.reset();
    fbinding.Unload();
}

bool TKestranServer::FormCreate(const std::string& dataDir, const std::string& programDir) {
    // Without supplied entry points, the library is bound from programDir.
    TKestlibEntries none;
    return FormCreate(dataDir, programDir, none);
}

bool TKestranServer::FormCreate(const std::string& dataDir, const std::string& programDir,
                                const TKestlibEntries& entries) {
    // All shutdown and init flags start cleared, so a new FormCreate begins a fresh cycle.
    fcloseflag = fclosesended = finit1 = finit2 = msgbusy = false;
    lasshell1 = std::make_unique<TLASSHELL>(floop);
    TLASSHELL& sh = *lasshell1;
    sh.OnCloseCom = [this](TLASSHELL*) { fcloseflag = true; };
    sh.OnEvent = [this](TLASSHELL*, uint8_t x, uint16_t w, town own) { LASSHELLEvent(x, w, own); };
    // Log events, scrubber checks and calibration requests are posted to the loop, so they run
    // after the shell's current callback has returned. The calibration window's refresh runs at
    // once.
    sh.OnLogEvent = [this](TLASSHELL*, tlogevents k) {
        floop.Post([this, k] { fui.LogEvent(k); });
    };
    sh.OnScrubberCheck = [this](TLASSHELL*) { floop.Post([this] { ScrubberCheck(); }); };
    sh.OnShowCalibration = [this](TLASSHELL*) { floop.Post([this] { fui.ShowCalibration(); }); };
    sh.OnRefreshCalWindow = [this](TLASSHELL*) { fui.RefreshCalWindow(); };
    fcal = std::make_unique<TEnergyCal>(sh);
    // A factor the operator applies is stored in the options and marked to be saved.
    fcal->OnFactorApplied = [this](double f) {
        foptions.EnergyCorrFactor = f;
        foptions.SaveEnergyCorrFactor = true;
        foptions.Changed = true;
    };
    sh.OnOptionsChanged = [this](TLASSHELL*) { foptions.Changed = true; };
    sh.OnMessage = [this](TLASSHELL*, const std::string& text, const char* caption) {
        fui.Message(text, caption);
    };
    sh.OnAttention = [this](TLASSHELL*, TAttention which, bool show) {
        fui.Attention(which, show);
    };
    sh.IsRegistered = [this](int32_t handle) { return registered(handle); };

    // loadoptions
    foptions.Load(dataDir, programDir);
    // Problems found while loading the options are shown before the library is bound, so they
    // appear even when binding then fails.
    for (const auto& m : foptions.Messages) fui.Message(m, "Error");
    for (const auto& line : foptions.LogLines) ServerLog(line);
    sh.Setautosave(foptions.AutoSave);
    sh.SetSDInterval(foptions.SDInterval);
    iniserno = foptions.Serial;
    sh.Setenergycorrfactor(foptions.EnergyCorrFactor);
    sh.SetNewFillCounter(foptions.Count);
    sh.SetAccessCodes(foptions.AccessCodes);

    // Entry points supplied by the caller take precedence; the library is loaded only when they
    // are incomplete.
    if (entries.complete()) {
        fentries = entries;
    } else if (fbinding.Load(programDir)) {
        fentries = fbinding.Entries();
    } else {
        fui.Message("       Error on loading libKestlib32.so !", "Error");
        return false;
    }
    status = tstatusrec{};
    info32 = tinforec{};
    // The record was just zeroed, and at most size-2 bytes are copied, so VersionStr stays
    // terminated even when the text is too long.
    std::strncpy(status.kestranver.VersionStr, kVersionText,
                 sizeof status.kestranver.VersionStr - 2);
    status.kestranver.NewVersion = 10.22f;
    status.kestranver.OldVersion = 'a';
    status.size = static_cast<uint16_t>(sizeof status);
    finit1 = true;
    // Arms the one-time library version check made by the first status publication.
    DllVerCheck32 = true;
    fsystemstop = false;
    return true;
}

// Needs a successful FormCreate, since it uses the shell and the entry points bound there. finit2
// is set before the status pointer is checked, so intake and events run even when the pointer is
// missing.
void TKestranServer::init(uint32_t hwnd) {
    TLASSHELL& sh = *lasshell1;
    sh.SetPort(static_cast<TPort1>(foptions.Com));
    sh.SetSernocontrol(1);
    sh.Settestversion(false);
    sh.SetTxEnable(true);
    fentries.registerkestran(0, hwnd);
    sh.SetPolling(true);
    finit2 = true;
    tstatusrec* sp = fentries.getstatuspointer();
    if (!sp) {
        fui.Message("get nil Statuspointer", "Error");
        return;
    }
    // The full addresses of this process (the 32-bit copies in the record are truncated in a
    // 64-bit process).
    tPointerArray pa{};
    std::memcpy(&pa, sp->PointerArray, sizeof pa);
    Laser::TLasSharedAreas areas;
    areas.LaserStatus2 = pa.paf_LaserStatus2;
    areas.PemData = pa.paf_InfoArray;
    areas.EEBuffer = pa.paf_EEBuffer;
    areas.LogData = pa.paf_LogData;
    areas.EnergyArray = pa.paf_EnergyArray;
    areas.TimeLine = pa.paf_TimeLine;
    areas.EnHistArray = pa.paf_EnHistArray;
    // The second laser status area is cleared before the shell receives it.
    if (areas.LaserStatus2) std::memset(areas.LaserStatus2, 0, sizeof(TLaserStatus2));
    sh.SetSharedAreas(areas);
}

// Nothing is taken before init or after the shutdown announcement. kxcom_new_app asks the shell to
// release. Any other message except kxcom_take_commands is ignored.
void TKestranServer::takecommands(uint32_t wparam) {
    if (!finit2 || fclosesended) return;
    if (wparam == kxcom_new_app) {
        lasshell1->RequestRelease();
        return;
    }
    if (wparam != kxcom_take_commands || msgbusy) return;
    // A call that arrives while the intake is running returns at once instead of reading the queue
    // again.
    msgbusy = true;
    Tkxmsg m{};
    m.com = dllcom_getqueue;
    fqueue = tdllqueuerec{};
    if (fentries.kxcommand(&m, &fqueue) == 0) {
        // The ring indices come from the shared block: a bad one ends the intake.
        for (int n = 0; n < dllqueuesize; ++n) {
            if (fqueue.queueout == fqueue.queuein) break;
            if (fqueue.queueout < 0 || fqueue.queueout >= dllqueuesize) break;
            lasshell1->commandqueueIn(fqueue);
            fqueue.commandqueue[fqueue.queueout] = TCommandMsg{};
            fqueue.queueout = static_cast<int16_t>((fqueue.queueout + 1) % dllqueuesize);
        }
    }
    msgbusy = false;
}

// From the library's registration table; when the table cannot be read (a library without
// the operation, the mutex not obtained) every requester counts as registered.
bool TKestranServer::registered(int32_t handle) {
    if (!fentries.kxcommand) return true;
    tappl appl{};
    Tkxmsg m{};
    m.com = dllcom_getappl;
    if (fentries.kxcommand(&m, &appl) != 0) return true;
    // Once the table has been read, handle 0 never counts as registered.
    if (handle == 0) return false;
    for (uint32_t h : appl)
        if (h == static_cast<uint32_t>(handle)) return true;
    return false;
}

void TKestranServer::ScrubberCheck() {
    const TLASSHELL& sh = *lasshell1;
    // The reminder appears only when the laser's caps report word energies and its state asks for
    // a scrubber change.
    if (sh.LaserCaps().wordEnergies && sh.LaserState().ChangeScrubber) fui.ShowScrubberWarning();
}

void TKestranServer::publish(uint8_t com, const Tkxmsg& m) {
    // The event's msg, dat and owner are kept and only the library command is set; the status
    // record goes along as the buffer.
    Tkxmsg msg = m;
    msg.com = com;
    fentries.kxcommand(&msg, &status);
}

void TKestranServer::LASSHELLEvent(uint8_t x, uint16_t w, town own) {
    // Nothing is published before both init steps, after the shutdown announcement or after a
    // system stop.
    if (fclosesended || fsystemstop || !finit1 || !finit2) return;
    TLASSHELL& sh = *lasshell1;
    Tkxmsg m{};
    m.msg = x;
    m.dat = w;
    m.own = own;
    // The shell's laser and dye status are copied into the record first, so every publication
    // carries the current values.
    std::memcpy(&status.kestran, sh.pstatus(), sizeof status.kestran);
    std::memcpy(&status.DYX, sh.pDyxstatus(), sizeof status.DYX);
    const TPublication where = PublicationOf(x);
    if (where == TPublication::status || where == TPublication::dyeStatus) {
        info32 = tinforec{};
        Tkxmsg g{};
        g.com = dllcom_getinfo;
        fentries.kxcommand(&g, &info32);
        // Stored one above the library's count, e.g. 2 clients are published as 3.
        status.anzapp32 = static_cast<uint16_t>(info32.anzapp + 1);
        status.anzdock32 = info32.anzdock;
        std::memcpy(status.dll32ver, info32.dllver, sizeof status.dll32ver);
        // Only the first status publication compares the library version. On a mismatch the system
        // stops and the window closes without the close announcement, because fclosesended is
        // already set when the closing block is reached.
        if (DllVerCheck32) {
            DllVerCheck32 = false;
            if (strncmp(info32.dllver, kDllVersion, sizeof info32.dllver) != 0) {
                fsystemstop = true;
                fui.Message("Wrong Dll32 -Version :  Exit    ", "Error");
                fclosesended = true;
                finit1 = finit2 = false;
                fui.CloseMainWindow();
                return;
            }
        }
        sh.SetDyxEnabled(info32.anzappDyx != 0);
        status.initstat = 1;
        status.queuefill = static_cast<uint8_t>(sh.queuefill());
        publish(where == TPublication::dyeStatus ? dllcom_setDyxStat : dllcom_setstat, m);
        // When no client is left, or fewer than two are docked, the shutdown is requested; it is
        // carried out at the end of this same call.
        if (info32.anzapp == 0 || info32.anzdock < 2) fcloseflag = true;
        fui.StatusChanged();
    } else if (where == TPublication::all) {
        publish(dllcom_sendmsgall, m);
    } else if (where == TPublication::requester) {
        // Events meant for the requester are dropped when they carry no owner handle.
        if (own.handle != 0) publish(dllcom_sendmsgid, m);
    } else if (where == TPublication::dyeAll) {
        publish(dllcom_sendmsgDyxAll, m);
    }
    if (x == event_getSerNo) {
        const Laser::TLasState& s = sh.LaserState();
        // A serial number different from the one in the options logs a laser change, but only with
        // relative energies, serial-number control on and no word energies.
        if (s.SerialNumber != iniserno && s.EnergyRel && status.kestran.sernocontrol != 0 &&
            !sh.LaserCaps().wordEnergies) {
            floop.Post([this] { fui.LogEvent(KLOGLASERCHANGED); });
        }
    }
    // The shutdown is announced once with event_kestran_closed. The init flags are cleared so that
    // later events are dropped, and then the window is closed.
    if (fcloseflag && !fclosesended) {
        fclosesended = true;
        finit1 = finit2 = false;
        sh.SetClosing(true);
        Tkxmsg c{};
        c.com = dllcom_sendclosed;
        c.msg = event_kestran_closed;
        fentries.kxcommand(&c, &status);
        fui.CloseMainWindow();
    }
}

// Copies the port, autosave and SD interval back from the shell into the options, marking them
// changed only where a value differs.
void TKestranServer::checkoptchange() {
    const auto port = static_cast<uint8_t>(lasshell1->Port());
    if (port != foptions.Com) {
        foptions.Com = port;
        foptions.Changed = true;
    }
    if (lasshell1->autosave() != foptions.AutoSave) {
        foptions.AutoSave = lasshell1->autosave();
        foptions.Changed = true;
    }
    const int32_t sd = lasshell1->SDInterval();
    if (sd != foptions.SDInterval) {
        foptions.SDInterval = sd;
        foptions.Changed = true;
    }
}

bool TKestranServer::FormClose() {
    // Before the announcement this only sets the close flag and refuses. The shell's next event
    // sends the announcement and calls CloseMainWindow, whose close then returns here.
    if (!fclosesended) {
        fcloseflag = true;
        return false;
    }
    // Polling stops before the library and its block go away.
    lasshell1->SetPolling(false);
    lasshell1->SetSharedAreas(Laser::TLasSharedAreas{});
    fbinding.Unload();
    checkoptchange();
    // The options are written only with autosave on and something changed; a failed save is only
    // logged.
    if (lasshell1->autosave() && foptions.Changed && foptions.Save() != IniResult::ok)
        ServerLog(foptions.SaveProblem);
    return true;
}
