// faultmatrix: drives the real kestran32 and lasersim through every line and process fault
// while a steady client sends commands, and prints one table row per fault. Exit code 0 when
// every row passed: every command got its final event, the server stayed alive, the laser
// was online again soon after the line returned, the identity fields never changed.
//   faultmatrix [--short] [--bin DIR]      the matrix (--short: the quick variant)
// It makes a sandbox and runs the matrix itself as a second process in it (the client
// library takes its shared-memory names from the environment when it is loaded), with its
// helper clients as further processes:
//   faultmatrix --role matrix [--short] | hold | register | loop | flood N
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/kestlib.h"
#include "clientlib/lasdef/kxprotocol.h"
#include "platform/testing/simlog.h"
#include "tools/faultmatrix/harness.h"

namespace {

using namespace FaultMatrix;

// Durations of one variant, in ms.
struct TPlan {
    int period;       // steady client: one command every `period`
    int rate;         // each error-rate row
    int delay;        // the 250 ms delay row
    int silence;      // the silent line
    int boot;         // boot mode
    int closed;       // pseudo-terminal closed
    int processRow;   // client killed, stopped client
    int flood;        // commands per flooding client
    int onlineLimit;  // allowed time from the line's return to online
    int drain;        // wait for the last answers of a row
    int txoff;        // transmitting off, in the row of commands across it and an outage
    int outage;       // the line outage of that row
};

constexpr TPlan kFull{50, 20000, 20000, 30000, 10000, 5000, 20000, 300, 1000, 60000, 5000, 10000};
// Quick and robust on a loaded machine: short faults, generous bounds.
constexpr TPlan kShort{50, 2500, 2500, 3000, 2000, 2000, 3000, 40, 20000, 60000, 2000, 3000};

// How late lasersim may log a frame after it left the server: its bytes on the line at 9600
// baud and the scheduling of two processes on a loaded machine.
constexpr long long kFrameLogSlackMs = 100;

constexpr int kPort = 5;

struct TRow {
    std::string fault;
    TTally t;
    int unanswered = 0;
    long long onlineMs = -1;  // -1: the line did not go offline
    bool alive = false;
    std::vector<std::string> problems;
    std::vector<std::string> notes;  // shown with the result
    bool Passed() const { return problems.empty(); }
};

std::string finalsText(const std::map<int, int>& finals) {
    std::string s;
    for (const auto& [code, n] : finals) {
        if (!s.empty()) s += " ";
        s += std::to_string(code) + ":" + std::to_string(n);
    }
    return s.empty() ? "-" : s;
}

void printTable(const std::vector<TRow>& rows) {
    std::printf(
        "| fault | commands sent | final events by kind | without answer | time to online "
        "| identity ok | result |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const TRow& r : rows) {
        const std::string online =
            r.onlineMs < 0 ? std::string("-") : std::to_string(r.onlineMs) + " ms";
        std::string result = r.Passed() ? "pass" : "FAIL";
        for (const std::string& p : r.problems) result += "; " + p;
        for (const std::string& n : r.notes) result += "; " + n;
        std::printf("| %s | %d | %s | %d | %s | %s | %s |\n", r.fault.c_str(), r.t.sent,
                    finalsText(r.t.finals).c_str(), r.unanswered, online.c_str(),
                    r.t.identityOk ? "yes" : "no", result.c_str());
    }
    std::fflush(stdout);
}

// ---- helper clients (started by the matrix as separate processes) ----

volatile sig_atomic_t gStop = 0;

void onTerm(int) {
    gStop = 1;
}

int matrix(const TPlan& plan);

int role(int argc, char** argv) {
    const std::string what = argc > 2 ? argv[2] : "";
    if (what == "matrix")
        return matrix(argc > 3 && std::strcmp(argv[3], "--short") == 0 ? kShort : kFull);
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    if (what == "register") {
        uint32_t h = 0;
        const int fd = openmessageport(&h);
        if (fd < 0) return 3;
        const uint16_t r = registerapplication(h);
        std::printf("result %u\n", r);
        std::fflush(stdout);
        if (r == 0) releasedll(h);
        closemessageport(fd);
        return 0;
    }
    TSteadyClient c;
    if (!c.Start(what == "loop" ? 1 : 50)) {
        std::printf("refused\n");
        return 4;
    }
    std::printf("registered\n");
    std::fflush(stdout);
    TTally t;
    if (what == "hold") {
        while (!gStop) c.Idle(100, t);
        return 0;
    }
    if (what == "loop") {
        while (!gStop) c.Run(100, t);
        return 0;
    }
    if (what == "flood" && argc > 3) {
        const int n = std::atoi(argv[3]);
        const long long end = NowMs() + 120000;
        while (t.sent < n && NowMs() < end && !gStop) c.Flood(n - t.sent, t);
        c.Drain(60000, t);
        std::printf("sent %d ringfull %d unanswered %d finals %s\n", t.sent, t.notTaken,
                    c.Outstanding(), finalsText(t.finals).c_str());
        return 0;
    }
    return 2;
}

// ---- the matrix ----

class TMatrix {
public:
    explicit TMatrix(const TPlan& plan) : box(TSandbox::Adopt()), p(plan) {}

    bool Setup() {
        std::FILE* ini = std::fopen((box.DataDir() + "kestran32.INI").c_str(), "w");
        if (!ini) return fail("cannot write the options file");
        std::fprintf(ini, "[Main]\nAutoSave=0\nCom=%d\n", kPort);
        std::fclose(ini);
        sim = box.Spawn(
            {"lasersim", "--port", std::to_string(kPort), "--warmup", "1", "--no-stdin",
             "--control-socket", box.Root() + "/sim.sock", "--log", box.Root() + "/sim.log"},
            "sim.out");
        if (sim < 0) return fail("lasersim did not start");
        if (!ctl.Connect(box.Root() + "/sim.sock", 30000))
            return fail("no control socket: " + box.File("sim.out.err"));
        if (!client.Start(p.period)) return fail("registration failed");
        TTally t;
        if (client.WaitOnline(60000, t) < 0) return fail("laser not online after start");
        const long long end = NowMs() + 30000;
        while (!client.Identity().Complete() && NowMs() < end) client.Run(100, t);
        if (!client.Identity().Complete())
            return fail("identity incomplete: " + client.Identity().Text());
        client.SetBaseline(client.Identity());
        std::printf("laser online: %s\n", client.Identity().Text().c_str());
        if (!client.Drain(p.drain, t)) return fail("start-up commands unanswered");
        return true;
    }

    int Run() {
        lineFault("corrupt 10 %", {"corrupt 0.1"}, {"corrupt 0"}, p.rate);
        lineFault("drop 10 %", {"drop 0.1"}, {"drop 0"}, p.rate);
        lineFault("garbage 10 %", {"garbage 0.1"}, {"garbage 0"}, p.rate);
        lineFault("delay 250 ms", {"delay 250"}, {"delay 0"}, p.delay);
        lineFault("silent " + seconds(p.silence), {"silent 0"}, {"silent off"}, p.silence);
        lineFault("boot mode " + seconds(p.boot), {"boot 0"}, {"boot off"}, p.boot);
        lineFault("pty closed " + seconds(p.closed) + ", reopened", {"close 0"}, {"open"},
                  p.closed);
        lineFault("corrupt+drop+garbage 10 %", {"corrupt 0.1", "drop 0.1", "garbage 0.1"},
                  {"corrupt 0", "drop 0", "garbage 0"}, p.rate);
        acrossTxOffAndOutage();
        killClient();
        killServer();
        eleventhClient();
        flood();
        stoppedClient();
        printTable(rows);
        for (const TRow& r : rows)
            if (!r.Passed()) return 1;
        return 0;
    }

private:
    static std::string seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

    bool fail(const std::string& why) {
        std::fprintf(stderr, "faultmatrix: %s\n", why.c_str());
        return false;
    }

    // The end of every row: the last answers, the server, the identity.
    void finish(TRow& r) {
        if (!client.Drain(p.drain, r.t)) r.problems.push_back("commands without answer");
        r.unanswered += client.Outstanding();
        client.Forget();  // each row counts its own commands
        r.alive = box.ServerAlive();
        if (!r.alive) r.problems.push_back("server not alive");
        if (!r.t.identityOk) r.problems.push_back("identity changed: " + r.t.identityNote);
        rows.push_back(r);
        std::printf("%-32s %s\n", r.fault.c_str(), r.Passed() ? "pass" : "FAIL");
        std::fflush(stdout);
        // Settle: the next row starts online with nothing outstanding.
        TTally t;
        client.WaitOnline(60000, t);
    }

    void lineFault(const std::string& name, const std::vector<std::string>& on,
                   const std::vector<std::string>& off, int ms) {
        TRow r;
        r.fault = name;
        const int limit = p.onlineLimit;
        for (const std::string& c : on)
            if (!ctl.Command(c)) r.problems.push_back("lasersim refused \"" + c + "\"");
        client.Run(ms, r.t);
        for (const std::string& c : off)
            if (!ctl.Command(c)) r.problems.push_back("lasersim refused \"" + c + "\"");
        const long long back = NowMs();
        if (!client.Online()) {
            const long long online = client.WaitOnline(60000, r.t);
            if (online < 0) {
                r.problems.push_back("not online within 60 s");
            } else {
                r.onlineMs = online - back;
                if (r.onlineMs > limit)
                    r.problems.push_back("online after " + std::to_string(r.onlineMs) + " ms");
            }
        }
        client.Run(1000, r.t);  // commands right after the line returned
        finish(r);
    }

    // Commands that change the laser, one every 100 ms, each with its own value, across a
    // transmission-off (switched by this client) and a line outage: each reaches the wire
    // within the server's bound of being taken (kx_send_bound_ms; its frame as lasersim logged
    // it) or is refused and never goes out, also not when transmitting or the line returns.
    void acrossTxOffAndOutage() {
        TRow r;
        r.fault = "commands across a transmission-off and a line outage";
        // Where the frame log's time 0 lies on this process's clock, from the lines written
        // during this row (a reply is logged with the time it will go out, so the replies
        // held back by the delay row would tie it too early).
        const kx::platform::testing::TLogClock logclock(box.Root() + "/sim.log");
        client.ClearTagged();
        uint32_t value = 30000;  // SEND_QUANTITY values no other row uses
        auto commands = [&](int ms) {
            const long long end = NowMs() + ms;
            while (NowMs() < end) {
                client.SendTagged(kxcom_SEND_QUANTITY, value++, r.t);
                client.Idle(100, r.t);
            }
        };
        commands(1000);
        // One right before transmitting goes off: it may still wait for its slot.
        client.SendTagged(kxcom_SEND_QUANTITY, value++, r.t);
        client.SendTagged(kxcom_tx_enable, 0, r.t);
        commands(p.txoff);
        client.SendTagged(kxcom_tx_enable, 1, r.t);
        commands(1000);
        if (!ctl.Command("silent 0")) r.problems.push_back("lasersim refused \"silent 0\"");
        commands(p.outage);
        if (!ctl.Command("silent off")) r.problems.push_back("lasersim refused \"silent off\"");
        const long long back = NowMs();
        const long long online = client.WaitOnline(60000, r.t);
        if (online < 0) r.problems.push_back("not online within 60 s");
        r.onlineMs = online < 0 ? -1 : online - back;
        commands(1000);
        if (!client.Drain(p.drain, r.t)) r.problems.push_back("commands without answer");
        client.Idle(500, r.t);  // the last frames reach the log

        // The first time each value's frame reached lasersim, on this process's clock.
        std::map<uint32_t, long long> wire;
        const long long start = logclock.StartUs();
        for (const auto& l : kx::platform::testing::ParseLog(box.File("sim.log"))) {
            if (l.kind != "REQ" || l.device != "LAS" || l.bytes.rfind("#!@l", 0) != 0) continue;
            const uint32_t v =
                static_cast<uint32_t>(std::strtoul(l.bytes.substr(4, 4).c_str(), nullptr, 16));
            const long long at = (start + static_cast<long long>(l.t * 1e6)) / 1000;
            wire.emplace(v, at);
        }
        int carried = 0, refused = 0;
        long long latest = 0;
        for (const TTagged& k : client.Tagged()) {
            if (k.code != kxcom_SEND_QUANTITY) continue;
            const std::string what =
                "command " + std::to_string(k.nr) + " (" + std::to_string(k.param) + ")";
            if (k.final < 0) continue;  // counted as without answer
            const kx_event_row* e = kx_find_event(static_cast<uint8_t>(k.final));
            const auto f = wire.find(k.param);
            if (e && e->ends == kxend_refused) {
                ++refused;
                if (f != wire.end())
                    r.problems.push_back(what + " refused (" + std::to_string(k.final) +
                                         ") but on the wire");
                continue;
            }
            ++carried;
            if (f == wire.end()) {
                r.problems.push_back(what + " answered " + std::to_string(k.final) +
                                     " but never on the wire");
                continue;
            }
            const long long delay = f->second - k.sentMs;
            latest = std::max(latest, delay);
            if (delay > kx_send_bound_ms + kFrameLogSlackMs)
                r.problems.push_back(what + " on the wire " + std::to_string(delay) +
                                     " ms after it was taken");
        }
        // The table shows the first three.
        if (r.problems.size() > 3) {
            const std::size_t more = r.problems.size() - 3;
            r.problems.resize(3);
            r.problems.push_back("and " + std::to_string(more) + " more");
        }
        r.notes.push_back(std::to_string(carried) + " on the wire within " +
                          std::to_string(latest) + " ms of being taken (bound " +
                          std::to_string(kx_send_bound_ms) + " ms), " + std::to_string(refused) +
                          " refused and never on the wire");
        finish(r);
    }

    // Waits until a helper's output holds `text`.
    bool waitOutput(const std::string& out, const std::string& text, int ms) {
        const long long end = NowMs() + ms;
        TTally idle;
        while (NowMs() < end) {
            if (box.File(out).find(text) != std::string::npos) return true;
            client.Idle(50, idle);
        }
        return box.File(out).find(text) != std::string::npos;
    }

    void killClient() {
        TRow r;
        r.fault = "kill -9 of a client in a putcommand loop";
        const pid_t c = box.Spawn({"faultmatrix", "--role", "loop"}, "loop.out");
        if (!waitOutput("loop.out", "registered", 30000))
            r.problems.push_back("looping client did not register");
        client.Run(p.processRow / 2, r.t);
        box.Signal(c, SIGKILL);
        client.Run(p.processRow / 2, r.t);
        if (client.Probe(30000, r.t) < 0) r.problems.push_back("no answer after the kill");
        finish(r);
    }

    void killServer() {
        TRow r;
        r.fault = "kill -9 of the server";
        const pid_t old = box.ServerPid();
        if (old == 0) r.problems.push_back("no server to kill");
        client.Run(1000, r.t);
        const long long killed = NowMs();
        ::kill(old, SIGKILL);
        // Nobody registers again: the steady client just goes on sending.
        pid_t now = 0;
        const long long end = killed + 60000;
        long long closedAt = -1;
        while (NowMs() < end) {
            client.Run(50, r.t);
            if (closedAt < 0 && r.t.closedEvents > 0) closedAt = NowMs() - killed;
            now = box.ServerPid();
            if (now != 0 && now != old && client.Online()) break;
        }
        if (now == 0 || now == old) r.problems.push_back("no new server");
        if (r.t.closedEvents == 0) r.problems.push_back("no event 112");
        // Serving: a command to the laser is carried out. Until the new server has found the
        // laser it is refused (130).
        int answer = -1;
        const long long serveEnd = NowMs() + 30000;
        while (NowMs() < serveEnd) {
            answer = client.Probe(30000, r.t);
            if (answer == event_RX_OK) break;
            client.Idle(100, r.t);
        }
        if (answer == event_RX_OK) r.onlineMs = NowMs() - killed;
        if (answer != event_RX_OK && answer != event_syscommand_OK)
            r.problems.push_back("new server did not answer (" + std::to_string(answer) + ")");
        if (closedAt >= 0)
            r.notes.push_back("event 112 " + std::to_string(closedAt) +
                              " ms after the kill; new server serving after " +
                              std::to_string(r.onlineMs) + " ms");
        finish(r);
    }

    void eleventhClient() {
        TRow r;
        r.fault = "the 11th client";
        std::vector<pid_t> holders;
        for (int i = 0; i < maxappl - 1; ++i) {
            const std::string out = "hold" + std::to_string(i) + ".out";
            holders.push_back(box.Spawn({"faultmatrix", "--role", "hold"}, out));
            if (!waitOutput(out, "registered", 30000))
                r.problems.push_back("client " + std::to_string(i + 2) + " not registered");
        }
        client.Run(1000, r.t);
        box.Spawn({"faultmatrix", "--role", "register"}, "eleventh.out");
        if (!waitOutput("eleventh.out", "result", 30000))
            r.problems.push_back("11th client got no result");
        else if (box.File("eleventh.out")
                     .find("result " + std::to_string(err_appl_register_full)) == std::string::npos)
            r.problems.push_back("11th client: " + box.File("eleventh.out"));
        client.Run(1000, r.t);
        for (pid_t h : holders) box.Signal(h, SIGTERM);
        client.Run(500, r.t);
        finish(r);
    }

    void flood() {
        TRow r;
        r.fault = "three clients flooding the ring";
        std::vector<pid_t> floods;
        for (int i = 0; i < 3; ++i) {
            const std::string out = "flood" + std::to_string(i) + ".out";
            floods.push_back(
                box.Spawn({"faultmatrix", "--role", "flood", std::to_string(p.flood)}, out));
        }
        const long long end = NowMs() + 240000;
        int ringFull = 0;
        bool running = true;
        while (running && NowMs() < end) {
            client.Run(200, r.t);
            running = false;
            for (pid_t f : floods) running = running || box.Running(f);
        }
        if (running) r.problems.push_back("a flooding client did not finish");
        for (int i = 0; i < 3; ++i) {
            const std::string text = box.File("flood" + std::to_string(i) + ".out");
            int sent = 0, full = 0, unanswered = 0;
            char finals[512] = {};
            const std::size_t at = text.find("sent ");
            if (at == std::string::npos ||
                std::sscanf(text.c_str() + at, "sent %d ringfull %d unanswered %d finals %511[^\n]",
                            &sent, &full, &unanswered, finals) != 4) {
                r.problems.push_back("flooding client " + std::to_string(i) + ": " + text);
                continue;
            }
            r.t.sent += sent;
            r.unanswered += unanswered;
            ringFull += full;
            for (const char* s = finals; *s;) {
                int code = 0, n = 0, used = 0;
                if (std::sscanf(s, "%d:%d%n", &code, &n, &used) != 2) break;
                r.t.finals[code] += n;
                s += used;
                while (*s == ' ') ++s;
            }
        }
        if (r.unanswered > 0) r.problems.push_back("flooding clients' commands without answer");
        r.notes.push_back("3 x " + std::to_string(p.flood) + " commands, ring full (260) " +
                          std::to_string(ringFull) + " times");
        finish(r);
    }

    void stoppedClient() {
        TRow r;
        r.fault = "a stopped client whose port fills";
        const pid_t c = box.Spawn({"faultmatrix", "--role", "hold"}, "stopped.out");
        if (!waitOutput("stopped.out", "registered", 30000))
            r.problems.push_back("client did not register");
        box.Signal(c, SIGSTOP);
        client.Run(p.processRow, r.t);
        box.Signal(c, SIGCONT);
        client.Run(500, r.t);
        box.Signal(c, SIGTERM);
        if (client.Probe(30000, r.t) < 0) r.problems.push_back("no answer");
        finish(r);
    }

    TSandbox box;
    TPlan p;
    TSimControl ctl;
    TSteadyClient client;
    pid_t sim = -1;
    std::vector<TRow> rows;
};

int matrix(const TPlan& plan) {
    ::signal(SIGPIPE, SIG_IGN);
    TMatrix m(plan);
    if (!m.Setup()) return 1;
    return m.Run();
}

std::string ownDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--role") == 0) return role(argc, argv);
    bool quick = false;
    std::string bin = ownDir();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--short") {
            quick = true;
        } else if (a == "--bin" && i + 1 < argc) {
            bin = argv[++i];
        } else if (a == "--help") {
            std::printf(
                "usage: faultmatrix [--short] [--bin DIR]\n"
                "Drives kestran32 and lasersim (from DIR, default: beside this program) through\n"
                "line and process faults and prints one table row per fault.\n");
            return 0;
        } else {
            std::fprintf(stderr, "faultmatrix: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    for (const char* prog : {"kestran32", "lasersim"}) {
        if (::access((bin + "/" + prog).c_str(), X_OK) != 0) {
            std::fprintf(stderr, "faultmatrix: %s/%s is missing\n", bin.c_str(), prog);
            return 2;
        }
    }
    if (::access((bin + "/faultmatrix").c_str(), X_OK) != 0) {
        std::fprintf(stderr, "faultmatrix: %s/faultmatrix is missing (use --bin)\n", bin.c_str());
        return 2;
    }
    TSandbox box(bin);
    std::fflush(stdout);
    const pid_t m =
        box.Spawn({"faultmatrix", "--role", "matrix", quick ? "--short" : "--full"}, "");
    if (m < 0) return 2;
    const int rc = box.Wait(m);
    // A sanitizer report of any program (the server writes into its log in the data folder).
    const std::string reports = box.SanitizerReports();
    if (!reports.empty()) std::printf("sanitizer reports:\n%s", reports.c_str());
    if (rc != 0 || !reports.empty()) {
        std::printf(
            "result: FAIL (errors of the programs in matrix.err; keep the sandbox with "
            "KESTRAN_FAULTMATRIX_KEEP=1)\n");
        const std::string err = box.File("matrix.err");
        std::printf("%s", err.substr(err.size() > 4000 ? err.size() - 4000 : 0).c_str());
        return 1;
    }
    std::printf("result: pass\n");
    return 0;
}
