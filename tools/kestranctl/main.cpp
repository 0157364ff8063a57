// kestranctl: the laser server from the command line, for scripts and for machines without a
// display. It registers itself like any client (which starts the server), does its one job,
// and releases itself again - also on Ctrl-C or SIGTERM.
//
//   kestranctl status [--wait-online]   one readable snapshot of the laser and the server
//   kestranctl watch                     events as they arrive, one per line, until Ctrl-C
//   kestranctl send NAME|CODE [VALUE]    one command; waits for its answer
//   kestranctl list                      the command names with their values
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/client.h"
#include "tools/common/codes.h"
#include "tools/common/statusjson.h"
#include "tools/kestranctl/cli.h"

namespace {

// Set only by onSignal. Each wait loop checks it and hands its address to Wait, so a pending
// signal ends the loop and the command returns.
volatile std::sig_atomic_t gStop = 0;

// Only raises the flag. Releasing the client happens later in main, once the command function has
// returned.
void onSignal(int) {
    gStop = 1;
}

// Filled by main's option loop. args keeps the non-option words in order, with args[0] the
// command.
struct Options {
    bool json = false;
    bool dyx = false;
    bool waitOnline = false;
    // Milliseconds. --timeout replaces it with seconds times 1000, e.g. 2.5 gives 2500.
    int timeoutMs = 10000;
    std::string blockFile;
    std::vector<std::string> args;
};

// Written to stdout for --help and to stderr before every usage exit.
void usage(FILE* f) {
    std::fputs(
        "usage: kestranctl [options] COMMAND\n"
        "\n"
        "A command-line client of the laser server kestran32 (started on demand).\n"
        "\n"
        "Commands:\n"
        "  status                 one snapshot: online, mode, HV, energy, counters, faults,\n"
        "                         firmware and the server\n"
        "  watch                  print events as they arrive, one per line, until Ctrl-C\n"
        "  send NAME|CODE [VALUE] send one command (name as in 'list', with or without its\n"
        "                         kxcom_/DyxCom_/ZrlCom_ prefix, or its number) and wait for\n"
        "                         the answer; VALUE is a number, a real for r1 commands, or\n"
        "                         comma-separated numbers (e.g. GASMODE 1,2)\n"
        "  list                   all command names, codes and their values\n"
        "\n"
        "Options:\n"
        "  --json                 machine-readable output (one JSON object per line)\n"
        "  --timeout SECONDS      how long to wait for the server and answers (default 10)\n"
        "  --wait-online          status: wait (up to the time-out) until the laser is online\n"
        "  --dyx                  register for the dye-module events as well\n"
        "  --block-file FILE      send: the data block (up to 140 bytes) of a command from\n"
        "                         code 0xC000 on\n"
        "  --help                 this text\n"
        "  --version              the program's version\n"
        "\n"
        "Values are checked against each command's range ('list') before anything is sent;\n"
        "numbers are decimal unless written 0x...\n"
        "\n"
        "Exit status: 0 done, 1 refused (events 130-133, or 185 from the dye module), 2 usage\n"
        "or a value outside its range, 3 no server, 4 no answer in time, 5 the server's\n"
        "client table is full, 6 no answer from the laser: outcome unknown (event 128; the\n"
        "command may have been carried out, read the status), 130 interrupted.\n",
        f);
}

// Reads at most max bytes and stops at the first NUL, so fixed fields without a terminator are
// bounded. Control bytes become spaces and trailing spaces are cut, e.g. "AB\n\0" with max 4 gives
// "AB".
std::string plainText(const char* s, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < max && s[i]; ++i)
        out += static_cast<unsigned char>(s[i]) < 32 ? ' ' : s[i];
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// JSON mode prints only StatusJson. The false and true calls of ConditionTexts feed the text
// form's faults and warnings lines.
void printStatus(const tstatusrec& s, bool json) {
    const TKestranStatus& k = s.kestran;
    const auto f = ConditionTexts(k, LaserStatus2Of(s), false);
    const auto w = ConditionTexts(k, LaserStatus2Of(s), true);
    const bool online = LaserOnline(s);
    if (json) {
        std::printf("%s\n", StatusJson(s).c_str());
    } else {
        std::printf("laser      %s%s, mode %s%s%s%s\n", online ? "online" : "OFFLINE",
                    (k.FLAG8 & mask_offline) ? " (line silent)" : "", ModeText(k),
                    (k.FLAG1 & mask_lasready) ? ", ready" : "",
                    (k.FLAG1 & mask_laswork) ? ", working" : "",
                    (k.FLAG3 & mask_ShutterOpen) ? ", shutter open" : "");
        std::printf("HV         %u %%  (%.2f)\n", k.HVvalue, static_cast<double>(k.HVvaluereal));
        std::printf("energy     %.3f  set %.3f  mean %.3f  deviation %.2f %% over %d pulses\n",
                    static_cast<double>(k.Energyreal), static_cast<double>(k.Energysollreal),
                    static_cast<double>(k.EnHistMean), static_cast<double>(k.EnHistDeviation),
                    k.EnHistCount);
        std::printf("rate       %u Hz  burst %u pulses\n", k.Frequency, k.QUANTITY);
        std::printf("counters   pulses %d  watch %u  new fills %u\n", k.Counter, k.Watchcounter,
                    k.NewFillCycles);
        std::printf("gas        pressure %.2f  temperature %.1f\n",
                    static_cast<double>(k.Pressreal), static_cast<double>(k.Temperature));
        std::printf("faults     ");
        if (f.empty()) std::printf("none");
        for (std::size_t i = 0; i < f.size(); ++i) std::printf("%s%s", i ? ", " : "", f[i]);
        // The faults line always prints, with "none" when empty, but the warnings line appears
        // only when there is at least one warning.
        if (!w.empty()) std::printf("\nwarnings   ");
        for (std::size_t i = 0; i < w.size(); ++i) std::printf("%s%s", i ? ", " : "", w[i]);
        std::printf("\nfirmware   %u, release %s, type %s, gas %s, serial %d\n", k.Version,
                    plainText(k.Release, sizeof k.Release).c_str(),
                    plainText(k.LaserType, sizeof k.LaserType).c_str(),
                    plainText(k.GasType, sizeof k.GasType).c_str(), k.SerialNumber);
        // The client count is anzapp32 minus one, clamped to 0, e.g. 3 prints 2.
        std::printf("server     %s, %d client(s), %u queued, port COM%u\n",
                    plainText(s.kestranver.VersionStr, sizeof s.kestranver.VersionStr).c_str(),
                    s.anzapp32 > 0 ? s.anzapp32 - 1 : 0, s.queuefill, k.comport);
    }
    std::fflush(stdout);
}

// Each event is stamped with wall-clock seconds to the millisecond, and stdout is flushed per line
// so a pipe sees events as they arrive.
void printEvent(const TClientEvent& e, bool json) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const double t = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    if (json) {
        std::printf(
            "{\"time\":%.3f,\"event\":%u,\"name\":\"%s\",\"datum\":%u,\"command\":%u,"
            "\"msgnr\":%u}\n",
            t, e.code, EventName(e.code).c_str(), e.datum, e.command, e.msgnr);
    } else {
        std::printf("%.3f %3u %-34s datum %3u command 0x%04X nr %u\n", t, e.code,
                    EventName(e.code).c_str(), e.datum, e.command, e.msgnr);
    }
    std::fflush(stdout);
}

// Monotonic milliseconds, unaffected by clock changes, used for every deadline in this file.
int64_t monoMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Starts the server again when it has not come up for a while: a server that was just
// ending when this client registered ignores the start the registration made.
void kickServer(TKestranClient& c, int64_t& lastKick) {
    // Once the server has published its status (initstat), no more loads are sent. Until then at
    // most one kxcom_kestran_load goes out per 2000 ms.
    const tstatusrec* s = c.Status();
    if (s && s->initstat) return;
    const int64_t now = monoMs();
    if (now - lastKick < 2000) return;
    lastKick = now;
    c.Put(kxcom_kestran_load, tparam{}, 0, nullptr);
}

// Waits until the server has published its status once.
bool waitReady(TKestranClient& c, int64_t deadlineMs) {
    // Starting lastKick at now delays the first extra load by 2 s, leaving the start made by
    // registration time to work.
    int64_t lastKick = monoMs();
    for (;;) {
        const tstatusrec* s = c.Status();
        if (s && s->initstat) return true;
        const int64_t now = monoMs();
        if (gStop || now >= deadlineMs) return false;
        kickServer(c, lastKick);
        TClientEvent e{};
        // At most 200 ms per round, so initstat and the deadline are rechecked often. The event
        // received is discarded.
        c.Wait(e, static_cast<int>(std::min<int64_t>(deadlineMs - now, 200)), &gStop);
    }
}

int cmdStatus(TKestranClient& c, const Options& o) {
    // One deadline covers both the server coming up and the fresh status.
    const int64_t end = monoMs() + o.timeoutMs;
    if (!waitReady(c, end)) return gStop ? kInterrupted : kNoServer;
    // A fresh laser status (or, with --wait-online, an online laser) before the snapshot.
    bool fresh = false;
    while (!gStop && monoMs() < end) {
        const tstatusrec* s = c.Status();
        // Without --wait-online, a fresh status alone ends the wait. With it, the loop goes on
        // until the laser reports online or the deadline passes.
        if (fresh && (!o.waitOnline || LaserOnline(*s))) break;
        TClientEvent e{};
        const int r = c.Wait(e, static_cast<int>(end - monoMs()), &gStop);
        // A negative Wait result means the link to the server failed.
        if (r < 0) return kNoServer;
        if (r == 1 && e.code == event_kestran_closed) return kNoServer;
        // Without --wait-online a blink also counts as fresh. With it, only a real status event
        // does, since online can only come from a status.
        if (r == 1 && (e.code == event_Get_Kestran_status || e.code == event_blink1)) {
            // Offline lasers send no status; the blink signal still proves a live server.
            fresh = fresh || e.code == event_Get_Kestran_status || !o.waitOnline;
        }
    }
    if (gStop) return kInterrupted;
    // After a deadline without fresh data, the last published status is still printed. The result
    // is then kOk, unless --wait-online is set and the laser is offline.
    const tstatusrec* s = c.Status();
    printStatus(*s, o.json);
    if (o.waitOnline && !LaserOnline(*s)) return kTimeout;
    return kOk;
}

// Has no waitReady step, so it keeps kicking the server itself. It ends on a signal, on a failed
// Wait, or after printing event_kestran_closed.
int cmdWatch(TKestranClient& c, const Options& o) {
    int64_t lastKick = monoMs();
    while (!gStop) {
        kickServer(c, lastKick);
        TClientEvent e{};
        // The one-second limit lets kickServer run regularly even when no events come.
        const int r = c.Wait(e, 1000, &gStop);
        if (r < 0) return kNoServer;
        if (r == 1) {
            printEvent(e, o.json);
            if (e.code == event_kestran_closed) return kOk;
        }
    }
    return kOk;
}

int cmdSend(TKestranClient& c, const Options& o) {
    // Repeats the word-count check of CheckArguments before indexing args.
    if (o.args.size() < 2 || o.args.size() > 3) {
        usage(stderr);
        return kUsage;
    }
    const auto info = FindCommand(o.args[1]);
    if (!info) {
        std::fprintf(stderr, "kestranctl: unknown command %s (see 'kestranctl list')\n",
                     o.args[1].c_str());
        return kUsage;
    }
    std::string err;
    // Without VALUE an empty text is parsed, and ParseParam decides whether the command accepts
    // that.
    const std::string value = o.args.size() == 3 ? o.args[2] : "";
    const auto param = ParseParam(*info, value, err);
    if (!param) {
        std::fprintf(stderr, "kestranctl: %s\n", err.c_str());
        return kUsage;
    }
    // Stays zero for commands without a block.
    unsigned char block[wDllSendBufferSize]{};
    if (info->Block()) {
        if (o.blockFile.empty()) {
            std::fprintf(stderr, "kestranctl: this command needs --block-file\n");
            return kUsage;
        }
        // A single read: bytes beyond the buffer size are ignored, and a short file leaves the
        // rest zero. Failing to open or read is a usage error.
        const int fd = ::open(o.blockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, block, sizeof block) < 0) {
            if (fd >= 0) ::close(fd);
            std::fprintf(stderr, "kestranctl: cannot read %s\n", o.blockFile.c_str());
            return kUsage;
        }
        ::close(fd);
    }
    const int64_t end = monoMs() + o.timeoutMs;
    // For commands whose row expects no answer, a successful Put is the whole job and no events
    // are awaited.
    const bool noAnswer = info->row && info->row->answer == kxans_none;
    // kxcom_kestran_load is itself the start of the server, so it is sent without waiting for a
    // status.
    if (info->code != kxcom_kestran_load && !waitReady(c, end))
        return gStop ? kInterrupted : kNoServer;
    // Message number from the low 15 bits of the pid with bit 0 set, so it is never 0. For
    // example, pid 40000 gives 7232 | 1 = 7233. kx_event_concerns uses it to pick out this
    // command's answers.
    const auto nr = static_cast<uint16_t>((::getpid() & 0x7FFF) | 1);
    uint16_t r;
    for (;;) {
        // Retries only while the queue is full, pausing 50 ms each time, until a signal or the
        // deadline.
        r = c.Put(info->code, *param, nr, block);
        if (r != err_command_queue_full || gStop || monoMs() >= end) break;
        TClientEvent e{};
        c.Wait(e, 50, &gStop);  // the server drains the ring
    }
    const std::string name = info->Name();
    if (r != 0) {
        if (o.json)
            std::printf("{\"command\":\"%s\",\"code\":%u,\"result\":\"library\",\"error\":%u}\n",
                        name.c_str(), info->code, r);
        else
            std::fprintf(stderr, "kestranctl: the library refused the command (%u)\n", r);
        // A queue still full at the end counts as refused. Any other library error means no
        // server.
        return r == err_command_queue_full ? kRefused : kNoServer;
    }
    if (noAnswer) {
        if (o.json)
            std::printf("{\"command\":\"%s\",\"code\":%u,\"result\":\"sent\"}\n", name.c_str(),
                        info->code);
        else
            std::printf("%s sent (no answer expected)\n", name.c_str());
        return kOk;
    }
    std::vector<TClientEvent> answers;
    int rc = kTimeout;
    kx_outcome outcome = kxo_pending;
    while (!gStop && monoMs() < end) {
        TClientEvent e{};
        const int w = c.Wait(e, static_cast<int>(end - monoMs()), &gStop);
        if (w < 0) {
            rc = kNoServer;
            break;
        }
        // w == 0 means the wait ended without an event. Events for other senders or other commands
        // are skipped but keep the loop going.
        if (w == 0 || !kx_event_concerns(e.code, e.msgnr, e.command, nr, info->code)) continue;
        answers.push_back(e);
        // The outcome is judged on each matching event in turn, and kxo_pending keeps waiting
        // until the deadline.
        outcome = kx_command_outcome(info->row, e.code, e.datum);
        if (outcome == kxo_pending) continue;
        // Any other final outcome means no server, except for kxcom_close, where it counts as
        // done.
        rc = outcome == kxo_ok        ? kOk
             : outcome == kxo_refused ? kRefused
             : outcome == kxo_unknown ? kOutcomeUnknown
                                      : (info->code == kxcom_close ? kOk : kNoServer);
        break;
    }
    // A signal overrides whatever result the loop reached.
    if (gStop) rc = kInterrupted;
    // Timeout, interruption and no server are named from rc, and every other result by its
    // outcome.
    const char* result = rc == kTimeout       ? "timeout"
                         : rc == kInterrupted ? "interrupted"
                         : rc == kNoServer    ? "no server"
                                              : OutcomeName(outcome);
    if (o.json) {
        std::printf("{\"command\":\"%s\",\"code\":%u,\"result\":\"%s\",\"events\":[", name.c_str(),
                    info->code, result);
        for (std::size_t i = 0; i < answers.size(); ++i)
            std::printf("%s{\"event\":%u,\"name\":\"%s\",\"datum\":%u,\"command\":%u}",
                        i ? "," : "", answers[i].code, EventName(answers[i].code).c_str(),
                        answers[i].datum, answers[i].command);
        std::printf("]}\n");
    } else {
        // Text mode lists every matching event before the final result line.
        for (const auto& e : answers)
            std::printf("%s: %s (%u) datum %u\n", name.c_str(), EventName(e.code).c_str(), e.code,
                        e.datum);
        std::printf("%s: %s\n", name.c_str(), result);
    }
    std::fflush(stdout);
    return rc;
}

// Needs no server: main calls it before installing handlers or registering.
int cmdList(const Options& o) {
    for (const kx_command_row& c : kx_commands) {
        if (o.json)
            std::printf("{\"name\":\"%s\",\"code\":%u,\"value\":\"%s\"}\n", c.name, c.code,
                        ValueText(c).c_str());
        else
            std::printf("%-30s 0x%04X %5u  %s\n", c.name, c.code, c.code, ValueText(c).c_str());
    }
    return kOk;
}

}  // namespace

// Options and words may come in any order. Anything not starting with "--" and longer than two
// characters is a word, so "-x" and "--" alone end up in args, as does --timeout or --block-file
// given as the last argument.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return kOk;
        } else if (a == "--version") {
            std::printf("kestranctl %s\n", KESTRAN_VERSION);
            return kOk;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--dyx") {
            o.dyx = true;
        } else if (a == "--wait-online") {
            o.waitOnline = true;
        } else if (a == "--timeout" && i + 1 < argc) {
            char* end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            // Rejects trailing text, zero, negative and NaN values (through !(s > 0)), and more
            // than 86400 seconds.
            if (!end || *end || !(s > 0) || s > 86400) {
                std::fprintf(stderr, "kestranctl: bad --timeout\n");
                return kUsage;
            }
            o.timeoutMs = static_cast<int>(s * 1000);
        } else if (a == "--block-file" && i + 1 < argc) {
            o.blockFile = argv[++i];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "kestranctl: unknown option %s\n", a.c_str());
            usage(stderr);
            return kUsage;
        } else {
            o.args.push_back(a);
        }
    }
    if (o.args.empty()) {
        usage(stderr);
        return kUsage;
    }
    const std::string bad = CheckArguments(o.args);
    if (!bad.empty()) {
        std::fprintf(stderr, "kestranctl: %s\n", bad.c_str());
        usage(stderr);
        return kUsage;
    }
    const std::string& cmd = o.args[0];
    // list returns before signals and registration, so it never starts the server.
    if (cmd == "list") return cmdList(o);

    // Installed before Open, so a signal during registration or any wait only sets gStop. sa_flags
    // stays 0, so interrupted blocking calls are not restarted.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    TKestranClient client;
    // o.dyx adds registration for the dye-module events.
    const uint16_t r = client.Open(o.dyx);
    if (r != 0) {
        const TRegistrationFailure f = RegistrationFailure(r);
        std::fprintf(stderr, "kestranctl: %s\n", f.text.c_str());
        return f.exitCode;
    }
    int rc = kOk;
    if (cmd == "status")
        rc = cmdStatus(client, o);
    else if (cmd == "watch")
        rc = cmdWatch(client, o);
    else
        rc = cmdSend(client, o);
    // Reached on every path after a successful Open, which releases the registration.
    client.Close();
    // A signal that still left kOk becomes kInterrupted, except for watch, where Ctrl-C is the
    // normal way to stop.
    if (gStop && rc == kOk && cmd != "watch") rc = kInterrupted;
    return rc;
}
