// The server program's logic around the laser shell, apart from any window: start-up with
// the options and the client library, intake of the clients' commands, publication of every
// status change and event through the library, laser-exchange detection and the shutdown
// rules (no client left, a client's close command, the window closed) with event 112.
// The Qt main window and the headless program both drive one instance through TServerUi.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clientlib/lasdef/lasdef.h"
#include "server/app/energycal.h"
#include "server/app/kestlibbinding.h"
#include "server/app/lasshell.h"
#include "server/app/options.h"

// What the program around the logic shows or does; a headless program logs.
class TServerUi {
public:
    virtual ~TServerUi() = default;
    // A modal message, answered with OK.
    virtual void Message(const std::string& text, const char* caption) = 0;
    virtual void ShowCalibration() = 0;
    // A laser status event while the calibration dialog may be showing the HV.
    virtual void RefreshCalWindow() {}
    virtual void ShowScrubberWarning() = 0;
    virtual void Attention(TAttention which, bool show) = 0;
    virtual void LogEvent(tlogevents kind) = 0;
    // Close the main window (which asks FormClose) and end the program.
    virtual void CloseMainWindow() = 0;
    // The published status changed (for the window's own display).
    virtual void StatusChanged() {}
};

class TKestranServer {
public:
    static constexpr const char* kVersionText = "kestran32 Version 10.24";
    static constexpr const char* kDllVersion = "KESTLIB32.DLL Version 3.4";

    TKestranServer(TEventLoop& loop, TServerUi& ui);
    ~TKestranServer();
    TKestranServer(const TKestranServer&) = delete;
    TKestranServer& operator=(const TKestranServer&) = delete;

    // FormCreate: shell, options, library. False when the library or an entry point is
    // missing (the message has been shown; the program ends).
    bool FormCreate(const std::string& dataDir, const std::string& programDir);
    // The same with entry points supplied by the caller (tests).
    bool FormCreate(const std::string& dataDir, const std::string& programDir,
                    const TKestlibEntries& entries);
    // init: port, switches, announcement of the window `hwnd`, polling, status pointer.
    void init(uint32_t hwnd);

    // A message of the library to the server's window ("wm_kestrandll32").
    void takecommands(uint32_t wparam);
    // WM_USER+1: the scrubber reminder, when it is due.
    void ScrubberCheck();
    // The shell's OnEvent.
    void LASSHELLEvent(uint8_t x, uint16_t w, town own);
    // FormClose: true when the window may close now (the library has been released and the
    // options saved); otherwise the shutdown is requested and announced at the next event.
    bool FormClose();

    TLASSHELL& Shell() { return *lasshell1; }
    // The operator's energy calibration (exists after FormCreate).
    TEnergyCal& Calibration() { return *fcal; }
    TServerOptions& Options() { return foptions; }
    const tstatusrec& Status() const { return status; }
    bool closeflag() const { return fcloseflag; }
    bool closesended() const { return fclosesended; }
    bool systemstop() const { return fsystemstop; }

private:
    void checkoptchange();
    // Whether a client handle is in the library's registration table.
    bool registered(int32_t handle);
    void publish(uint8_t com, const Tkxmsg& m);

    TEventLoop& floop;
    TServerUi& fui;
    std::unique_ptr<TLASSHELL> lasshell1;
    std::unique_ptr<TEnergyCal> fcal;
    TKestlibBinding fbinding;
    TKestlibEntries fentries;
    TServerOptions foptions;
    bool fcloseflag = false, fclosesended = false;
    bool finit1 = false, finit2 = false, msgbusy = false;
    bool DllVerCheck32 = false, fsystemstop = false;
    int32_t iniserno = 0;
    tstatusrec status{};
    tinforec info32{};
    tdllqueuerec fqueue{};
};
