// The fault matrix's sandbox, the emulator's control socket and the steady client (see
// harness.h). The steady client runs on this process's real client library.
#include "tools/faultmatrix/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clientlib/kestlib.h"
#include "clientlib/lasdef/kxprotocol.h"

namespace FaultMatrix {

// Uses the monotonic clock so deadlines are not moved by changes to the wall clock; 2 s and
// 345678901 ns give 2345 ms.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Zero or negative returns at once; 1500 ms becomes {1 s, 500000000 ns}.
void SleepMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so a sleep cut short by a signal resumes for
    // only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- sandbox ----

namespace {

// The environment variable through which a spawned program finds the sandbox root again in
// Adopt().
constexpr const char* kRootVariable = "KESTRAN_FAULTMATRIX_ROOT";

std::unique_ptr<kx::platform::testing::TProcessSandbox> MakeBox(std::string binDir) {
    kx::platform::testing::TSandboxOptions options("faultmatrix", std::move(binDir));
    options.prefixTag = "fm";
    options.numbered = false;
    options.sanitizerOptions = false;
    options.rootVariable = kRootVariable;
    auto box = std::make_unique<kx::platform::testing::TProcessSandbox>(options);
    // Any value of the variable, even empty, keeps the sandbox, since only its presence is tested.
    if (std::getenv("KESTRAN_FAULTMATRIX_KEEP") != nullptr) box->Keep();
    return box;
}

}  // namespace

TSandbox::TSandbox(std::string binDir) : box(MakeBox(std::move(binDir))) {}

TSandbox TSandbox::Adopt() {
    return TSandbox(kx::platform::testing::TProcessSandbox::Adopt(kRootVariable));
}

pid_t TSandbox::Spawn(const std::vector<std::string>& args, const std::string& out) {
    kx::platform::testing::TSpawnOptions options;
    options.errName = "matrix";
    return box->Spawn(args, out, options);
}

void TSandbox::Signal(pid_t pid, int sig) {
    // SIGTERM is given 10000 ms before the process is killed; SIGKILL stops and reaps at once; any
    // other signal is only delivered.
    if (sig == SIGTERM)
        box->Stop(pid, sig, 10000);  // killed when not ended within 10 s
    else if (sig == SIGKILL)
        box->Stop(pid, sig);
    else
        box->Signal(pid, sig);
}

pid_t TSandbox::ServerPid() const {
    // The server writes its process id into this lock file and holds a lock on it while running.
    const std::string lock = box->RuntimeDir() + "/KestranWinInstance.lock";
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    const kx::platform::UniqueFd guard(fd);
    // If this process can take the exclusive lock without waiting, no server holds it; the guard
    // closes the descriptor on return, which drops the lock again.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;  // nobody holds it
    // Text that is not a positive number (atoi gives 0 for non-numbers) is reported as no server.
    const pid_t pid = static_cast<pid_t>(std::atoi(kx::platform::testing::Slurp(lock).c_str()));
    return pid > 0 ? pid : 0;
}

std::string TSandbox::SanitizerReports() const {
    std::string found;
    for (const auto& r : box->SanitizerReports()) found += r.file.string() + ": " + r.marker + "\n";
    return found;
}

// ---- emulator control ----

bool TSimControl::Connect(const std::string& path, int waitMs) {
    const long long end = NowMs() + waitMs;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; a path that is too long fails
    // without trying.
    if (path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // Retries every 50 ms until the deadline so the emulator may create its socket after this
    // call; each attempt uses a new socket.
    while (NowMs() < end) {
        kx::platform::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A failure to create a socket ends the wait at once, as retrying would not help.
        if (!s.valid()) return false;
        if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            fd = std::move(s);
            return true;
        }
        SleepMs(50);
    }
    return false;
}

bool TSimControl::Command(const std::string& line) {
    if (!fd.valid()) return false;
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send
    // also counts as failure.
    if (::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(text.size()))
        return false;
    std::string answer;
    const long long end = NowMs() + 10000;
    // Reads until a line end arrives or 10 s pass, polling in 100 ms slices; recv returning 0 or
    // an error means the connection is gone.
    while (answer.find('\n') == std::string::npos && NowMs() < end) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) return false;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    // True only when the answer starts with "ok"; a timeout with no data leaves the answer empty
    // and gives false.
    return answer.rfind("ok", 0) == 0;
}

// ---- steady client ----

std::string TIdentity::Text() const {
    // For example, version 190, release "X" and serial 7 give: firmware 190, release "X", serial
    // 7.
    return "firmware " + std::to_string(version) + ", release \"" + release + "\", serial " +
           std::to_string(serial);
}

bool TSteadyClient::Start(int periodMs) {
    period = periodMs;
    // The message port's descriptor and handle are needed by every later call; the destructor uses
    // fd < 0 to tell whether Start got this far.
    fd = openmessageport(&handle);
    if (fd < 0) return false;
    clientMsg = getmessagenumber();
    const long long end = NowMs() + 30000;
    uint16_t r = 1;
    while ((r = registerapplication(handle)) == err_dll_no_init && NowMs() < end) SleepMs(100);
    return r == 0;
}

TSteadyClient::~TSteadyClient() {
    // Nothing to release when Start never opened the port.
    if (fd < 0) return;
    releasedll(handle);
    closemessageport(fd);
}

TIdentity TSteadyClient::Identity() const {
    TIdentity id;
    const tstatusrec* s = getstatuspointer();
    if (!s) return id;
    id.version = s->kestran.Version;
    // Release may fill its array with no terminating zero, so it is copied into a zeroed buffer
    // one byte longer before becoming a string.
    char rel[sizeof s->kestran.Release + 1] = {};
    std::memcpy(rel, s->kestran.Release, sizeof s->kestran.Release);
    id.release = rel;
    id.serial = s->kestran.SerialNumber;
    return id;
}

bool TSteadyClient::Online() const {
    const tstatusrec* s = getstatuspointer();
    // A missing status block, or one the library has not initialised, is not online.
    if (!s || s->initstat == 0) return false;
    // Version 0 means the laser has not yet reported, so the line is not counted online even
    // without the offline bit.
    return s->kestran.Version != 0 && (s->kestran.FLAG8 & mask_offline) == 0;
}

// The commands of the steady stream: two that go to the laser while it is online, one the
// server answers itself, and the line switch, which is admitted in every state (while the line
// is offline it is refused: it changes the laser).
bool TSteadyClient::sendOne(TTally& t) {
    TCommandMsg c{};
    c.ApId = static_cast<int32_t>(handle);
    c.commandnr = nextNr;
    // cycle advances only when a command is taken, so a refused one is retried as the same kind;
    // cycle 13 gives 13 % 4 = 1, a quantity of 20 + 13 = 33.
    switch (cycle % 4) {
        case 0:
            c.command.commandID = kxcom_SEND_FREQUENCY;
            c.command.param.B1 = static_cast<uint8_t>(10 + cycle % 10);
            break;
        case 1:
            c.command.commandID = kxcom_SEND_QUANTITY;
            c.command.param.w1 = static_cast<uint16_t>(20 + cycle % 50);
            break;
        case 2:
            c.command.commandID = kxcom_commcheck;  // 0: admission checks stay on
            break;
        default:
            c.command.commandID = kxcom_ONLINE;
            break;
    }
    const uint16_t r = putcommand(&c);
    if (r != 0) {
        ++t.notTaken;
        return false;
    }
    ++cycle;
    // Each taken command is followed by its number until an event ends it.
    waiting[nextNr] = {c.command.commandID, NowMs()};
    ++t.sent;
    // Command numbers wrap from 65535 to 1, skipping 0.
    if (++nextNr == 0) nextNr = 1;
    return true;
}

void TSteadyClient::readEvents(TTally& t) {
    uint32_t m = 0, wp = 0, lp = 0;
    // Drains every message now queued; messages for other message numbers are skipped.
    while (readmessage(fd, &m, &wp, &lp) == 1) {
        if (m != clientMsg) continue;
        // The low byte of lp is the event code; bits 8 to 15 and the high 16 bits are handed, with
        // wp, to the protocol table's rules below.
        const int code = static_cast<int>(lp & 0xFF);
        if (code == event_kestran_closed) {
            ++t.closedEvents;
            // The server is gone: what it had not answered ends here.
            if (!waiting.empty()) t.finals[code] += static_cast<int>(waiting.size());
            waiting.clear();
            continue;
        }
        if (code == event_RX_offline) {
            ++t.offlineEvents;
            t.lastOfflineMs = NowMs();
        }
        // Online and offline events are only timed here and do not skip the matching below, so one
        // can also end a command.
        if (code == event_RX_online) t.lastOnlineMs = NowMs();
        // The waiting command this event ends, by the protocol table's rule.
        const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) {
            return kx_event_concerns(static_cast<uint8_t>(code), static_cast<uint16_t>(wp),
                                     static_cast<uint16_t>(lp >> 16), w.first, w.second.code) &&
                   kx_command_outcome(kx_find_command(w.second.code), static_cast<uint8_t>(code),
                                      static_cast<int>((lp >> 8) & 0xFF)) != kxo_pending;
        });
        if (it == waiting.end()) continue;
        ++t.finals[code];
        // A command sent by SendTagged also gets its final code recorded in its entry of `tagged`.
        if (it->second.tagged >= 0)
            tagged[static_cast<std::size_t>(it->second.tagged)].final = code;
        waiting.erase(it);
    }
}

void TSteadyClient::checkIdentity(TTally& t) {
    // No comparison until a complete baseline has been set.
    if (!baseline.Complete()) return;
    const TIdentity id = Identity();
    // Zero or empty while the laser has not told it again is no corruption; another value is.
    const bool ok = (id.version == 0 || id.version == baseline.version) &&
                    (id.release.empty() || id.release == baseline.release) &&
                    (id.serial == 0 || id.serial == baseline.serial);
    // Only the first mismatch is noted; later ones leave identityOk false and the note unchanged.
    if (!ok && t.identityOk) {
        t.identityOk = false;
        t.identityNote = id.Text() + " instead of " + baseline.Text();
    }
}

void TSteadyClient::pump(int ms, bool send, TTally& t) {
    // The loop body runs at least once, so even ms <= 0 reads events once.
    const long long end = NowMs() + ms;
    for (;;) {
        const long long now = NowMs();
        if (send && now >= nextSend) {
            // A refused command (no server yet, ring full) is tried again a little later.
            nextSend = now + (sendOne(t) ? period : std::max(period, 20));
        }
        readEvents(t);
        checkIdentity(t);
        const long long left = end - NowMs();
        if (left <= 0) break;
        // While sending, it sleeps until the next send or the end, whichever is sooner; poll is
        // capped at 20 ms and wakes early when the message port has data.
        const long long wake = send ? std::min(left, std::max(0LL, nextSend - NowMs())) : left;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min(wake, 20LL)));
    }
}

void TSteadyClient::Flood(int n, TTally& t) {
    // Flooding stops after n taken commands or 200 ms, whichever comes first.
    const long long end = NowMs() + 200;
    int sent = 0;
    while (sent < n && NowMs() < end) {
        if (sendOne(t)) {
            ++sent;
        } else {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 2);  // the ring is full: let the server take some
        }
        readEvents(t);
    }
    // One more read picks up events that arrived after the last send.
    readEvents(t);
}

bool TSteadyClient::Drain(int ms, TTally& t) {
    const long long end = NowMs() + ms;
    while (!waiting.empty() && NowMs() < end) pump(50, false, t);
    return waiting.empty();
}

long long TSteadyClient::WaitOnline(int ms, TTally& t) {
    const long long end = NowMs() + ms;
    while (NowMs() < end) {
        if (Online()) return NowMs();
        pump(10, false, t);
    }
    // One last check after the deadline so a line that came online during the final pump is still
    // reported.
    return Online() ? NowMs() : -1;
}

bool TSteadyClient::SendTagged(uint16_t code, uint32_t param, TTally& t) {
    const long long end = NowMs() + 1000;
    for (;;) {
        TCommandMsg c{};
        c.ApId = static_cast<int32_t>(handle);
        c.commandnr = nextNr;
        c.command.commandID = code;
        // The parameter is stored as its 32 bits in the signed l1 field.
        c.command.param.l1 = static_cast<int32_t>(param);
        if (putcommand(&c) == 0) break;
        ++t.notTaken;
        if (NowMs() >= end) return false;
        // Pumping between retries lets events drain while the ring is full.
        pump(5, false, t);
    }
    const long long now = NowMs();
    tagged.push_back({nextNr, code, param, now, -1});
    // The waiting entry holds the index of its `tagged` entry, which readEvents uses to record the
    // final code.
    waiting[nextNr] = {code, now, static_cast<int>(tagged.size() - 1)};
    ++t.sent;
    if (++nextNr == 0) nextNr = 1;
    return true;
}

int TSteadyClient::Probe(int ms, TTally& t) {
    const long long end = NowMs() + ms;
    while (NowMs() < end) {
        // Remembers the number before sendOne uses and advances nextNr, to wait for this command
        // alone.
        const uint16_t nr = nextNr;
        if (!sendOne(t)) {
            pump(100, false, t);
            continue;
        }
        // A copy of the finals, so the code whose count changed after the wait can be found.
        std::map<int, int> before = t.finals;
        while (waiting.count(nr) && NowMs() < end) pump(20, false, t);
        if (waiting.count(nr)) return -1;
        // Returns the first code, in ascending order, whose count differs from the copy; -1 when
        // the command was still waiting at the deadline.
        for (const auto& [code, n] : t.finals)
            if (before[code] != n) return code;
        return -1;
    }
    return -1;
}

}  // namespace FaultMatrix
