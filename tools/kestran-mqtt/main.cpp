// kestran-mqtt: the laser server on an MQTT broker. A client of the library like any other
// (its registration starts the server); one thread, one poll loop over the library's port,
// the broker's socket and a signal pipe, so that nothing waits on anything else. It publishes
// the status (retained, on change, rate-limited), the events, the line's online state and its
// own presence (the last will), and carries allowed command messages to the server and their
// final events back, never one that is retained, too old or over the command rate. It
// reconnects to the broker with back-off and republishes the retained topics; it follows a
// server restart (event 112 and putcommand's 256 for a dead server); on SIGINT/SIGTERM it
// publishes bridge=offline and releases its registration. Repeated log lines are printed once.
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/repeat_filter.h"
#include "platform/unique_fd.h"
#include "tools/common/client.h"
#include "tools/common/codes.h"
#include "tools/common/statusjson.h"
#include "tools/kestran-mqtt/commandgate.h"
#include "tools/kestran-mqtt/passwordfile.h"
#include "tools/kestran-mqtt/request.h"

namespace {

using kx::platform::UniqueFd;

volatile std::sig_atomic_t gStop = 0;
int gWakeFd = -1;

void onSignal(int) {
    gStop = 1;
    const char b = 1;
    if (gWakeFd >= 0) [[maybe_unused]]
        const ssize_t n = ::write(gWakeFd, &b, 1);
}

int64_t monoMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The log (stderr), each line with the wall-clock time; a line that repeats the one before is
// held back and counted (while the broker is down, say), the count given at the next change
// or once a minute.
TRepeatFilter& logFilter() {
    static TRepeatFilter filter([](std::string_view line) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::fprintf(stderr, "kestran-mqtt %lld.%03ld: %.*s\n", static_cast<long long>(ts.tv_sec),
                     ts.tv_nsec / 1000000, static_cast<int>(line.size()), line.data());
    });
    return filter;
}

void logLine(const char* fmt, auto... args) {
    char line[1024];
    std::snprintf(line, sizeof line, fmt, args...);
    logFilter().Offer(line, monoMs());
}

std::string hostName() {
    char h[256] = {};
    if (::gethostname(h, sizeof h - 1) != 0 || !h[0]) return "localhost";
    std::string s = h;
    for (char& c : s)
        if (c == '+' || c == '#' || c == '/') c = '_';
    return s;
}

struct TMosqDeleter {
    void operator()(mosquitto* m) const { mosquitto_destroy(m); }
};

class TBridge {
public:
    TBridge(const TBridgeOptions& o, TKestranClient& client) : fo(o), fc(client), fgate(o) {}

    // Makes the MQTT client; false (with the reason logged) when the broker settings are bad.
    bool Setup(const std::optional<std::string>& password) {
        const std::string id = fo.clientId.empty()
                                   ? "kestran-mqtt-" + hostName() + "-" + std::to_string(::getpid())
                                   : fo.clientId;
        fm.reset(mosquitto_new(id.c_str(), true, this));
        if (!fm) {
            logLine("cannot make the MQTT client");
            return false;
        }
        mosquitto_int_option(fm.get(), MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_int_option(fm.get(), MOSQ_OPT_PROTOCOL_VERSION,
                             fo.mqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
        const std::string will = fo.prefix + "bridge";
        if (mosquitto_will_set(fm.get(), will.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) {
            logLine("bad topic prefix %s", fo.prefix.c_str());
            return false;
        }
        if (!fo.username.empty() &&
            mosquitto_username_pw_set(fm.get(), fo.username.c_str(),
                                      password ? password->c_str() : nullptr) != MOSQ_ERR_SUCCESS) {
            logLine("bad user name");
            return false;
        }
        if (!fo.cafile.empty()) {
            const int r =
                mosquitto_tls_set(fm.get(), fo.cafile.c_str(), nullptr,
                                  fo.certfile.empty() ? nullptr : fo.certfile.c_str(),
                                  fo.keyfile.empty() ? nullptr : fo.keyfile.c_str(), nullptr);
            if (r != MOSQ_ERR_SUCCESS) {
                logLine("TLS files refused: %s", mosquitto_strerror(r));
                return false;
            }
        }
        mosquitto_connect_callback_set(fm.get(), [](mosquitto*, void* self, int rc) {
            static_cast<TBridge*>(self)->onConnect(rc);
        });
        mosquitto_disconnect_callback_set(fm.get(), [](mosquitto*, void* self, int rc) {
            static_cast<TBridge*>(self)->onDisconnect(rc);
        });
        mosquitto_message_v5_callback_set(fm.get(),
                                          [](mosquitto*, void* self, const mosquitto_message* m,
                                             const mosquitto_property* props) {
                                              static_cast<TBridge*>(self)->onMessage(m, props);
                                          });
        return true;
    }

    // The loop, until a signal.
    void Run(int wakeFd) {
        connect();
        while (!gStop) {
            const int64_t now = monoMs();
            logFilter().Tick(now);
            if (!fconnected && !fconnecting && now >= fnextTry) connect();
            // A broker that takes the connection but never answers it.
            if (fconnecting && now - fconnectStart > 10000) lost(MOSQ_ERR_TIMEOUT);
            kickServer(now);
            expireCommands(now);
            publishStatus(now);

            pollfd p[3] = {{fc.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}, {-1, 0, 0}};
            const int sock = mosquitto_socket(fm.get());
            if (sock >= 0) {
                p[2].fd = sock;
                p[2].events =
                    static_cast<short>(POLLIN | (mosquitto_want_write(fm.get()) ? POLLOUT : 0));
            }
            const int pr = ::poll(p, 3, timeoutMs(now));
            if (pr < 0 && errno != EINTR) {
                logLine("poll failed: %s", std::strerror(errno));
                break;
            }
            if (p[1].revents & POLLIN) {
                char b[16];
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, b, sizeof b);
            }
            if (!readEvents()) break;
            if (sock >= 0) {
                int r = MOSQ_ERR_SUCCESS;
                if (p[2].revents & (POLLIN | POLLERR | POLLHUP))
                    r = mosquitto_loop_read(fm.get(), 1);
                if (r == MOSQ_ERR_SUCCESS && (p[2].revents & POLLOUT))
                    r = mosquitto_loop_write(fm.get(), 1);
                if (r == MOSQ_ERR_SUCCESS) r = mosquitto_loop_misc(fm.get());
                if (r != MOSQ_ERR_SUCCESS) lost(r);
            }
        }
    }

    // Says goodbye on the broker (bridge offline, as the will would) while still connected.
    void Finish() {
        logLine("ending");
        if (!fconnected) return;
        publish("bridge", "offline", 1, true);
        mosquitto_disconnect(fm.get());
        // Send what is queued; a few rounds at most.
        for (int i = 0; i < 20 && mosquitto_socket(fm.get()) >= 0; ++i) {
            pollfd p{mosquitto_socket(fm.get()), POLLOUT, 0};
            if (!mosquitto_want_write(fm.get()) || ::poll(&p, 1, 100) <= 0) break;
            if (mosquitto_loop_write(fm.get(), 1) != MOSQ_ERR_SUCCESS) break;
        }
    }

private:
    struct TPending {
        TCommandRequest request;
        int64_t deadline;
    };

    void connect() {
        fconnecting = true;
        fconnectStart = monoMs();
        const int r =
            fstarted ? mosquitto_reconnect_async(fm.get())
                     : mosquitto_connect_async(fm.get(), fo.host.c_str(), fo.port, fo.keepalive);
        fstarted = true;
        if (r != MOSQ_ERR_SUCCESS) lost(r);
    }

    // The connection is gone or could not be made: try again after the back-off.
    void lost(int rc) {
        if (!fconnected && !fconnecting) return;
        // The same words at every try, so that the log holds them once while the broker is away.
        logLine("broker %s:%d: %s; trying again (after 1 s, doubling up to 30 s)", fo.host.c_str(),
                fo.port, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        if (mosquitto_socket(fm.get()) >= 0) mosquitto_disconnect(fm.get());
        fconnected = false;
        fconnecting = false;
        fnextTry = monoMs() + fbackoffMs;
        fbackoffMs = std::min(fbackoffMs * 2, 30000);
    }

    void onConnect(int rc) {
        if (rc != 0) {
            // MQTT 5 gives a reason code; a broker of 3.1.1 only refuses version 5.
            logLine("broker refused the connection: %s%s",
                    fo.mqtt5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc),
                    fo.mqtt5 && (rc == CONNACK_REFUSED_PROTOCOL_VERSION ||
                                 rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)
                        ? " (a broker of MQTT 3.1.1: -V mqttv311)"
                        : "");
            lost(MOSQ_ERR_CONN_REFUSED);
            return;
        }
        logLine("connected to %s:%d, prefix %s", fo.host.c_str(), fo.port, fo.prefix.c_str());
        fconnected = true;
        fconnecting = false;
        fbackoffMs = 1000;
        // A retained command is never carried out: MQTT 5 is asked not to send retained
        // messages at all, and to keep the retain flag of a live message as it was published,
        // so that one published retained is refused too. On 3.1.1 the broker sets the flag on
        // what it sends from its store, and onMessage refuses it.
        const std::string cmd = fo.prefix + "command";
        if (fo.mqtt5)
            mosquitto_subscribe_v5(
                fm.get(), nullptr, cmd.c_str(), 1,
                MQTT_SUB_OPT_SEND_RETAIN_NEVER | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        else
            mosquitto_subscribe(fm.get(), nullptr, cmd.c_str(), 1);
        publish("bridge", "online", 1, true);
        // The retained topics again: the broker may have lost them (restart without
        // persistence), and what changed while away was not sent.
        fstatus.clear();
        fonline.reset();
        flastStatusMs = 0;
        fstatusDirty = true;
        publishStatus(monoMs());
    }

    void onDisconnect(int rc) {
        if (rc != 0 && !gStop) lost(MOSQ_ERR_CONN_LOST);
    }

    void onMessage(const mosquitto_message* m, const mosquitto_property* props) {
        if (!m->topic || fo.prefix + "command" != m->topic) return;
        const std::string_view payload(static_cast<const char*>(m->payload),
                                       static_cast<std::size_t>(std::max(m->payloadlen, 0)));
        TCommandRequest r = ReadCommandRequest(payload, fo.allowed);
        // A retained message is refused as such, whatever else is wrong with it.
        if (r.error.empty() || m->retain) {
            // MQTT 5: what is left of the message expiry the sender set, if any.
            std::optional<uint32_t> expiry;
            uint32_t left = 0;
            if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &left,
                                              false))
                expiry = left;
            const TGateVerdict v = fgate.Check(r, m->retain, expiry, wallSeconds(), monoMs());
            if (v.result != TGateResult::Pass) {
                logLine("refused a command message: %s", GateResultName(v.result));
                r.error = v.text;
            }
        }
        if (!r.error.empty()) {
            reply(r, ReplyJson(r, "error", r.error));
            return;
        }
        const tstatusrec* s = fc.Status();
        if (!s || !s->initstat) {
            reply(r, ReplyJson(r, "no server", "the laser server is not running"));
            return;
        }
        fnr = static_cast<uint16_t>(fnr % 0x7FFF + 1);
        const uint16_t res = fc.Put(r.code, r.param, fnr, nullptr);
        if (res != 0) {
            // 256: the server has gone (the library starts it again); 260: its ring is full.
            reply(r, ReplyJson(r, res == err_dll_no_init ? "no server" : "error",
                               "the library refused the command (" + std::to_string(res) + ")"));
            return;
        }
        if (CommandWithoutAnswer(r.code)) {
            reply(r, ReplyJson(r, "sent", ""));
            return;
        }
        fpending.emplace(fnr, TPending{std::move(r), monoMs() + fo.replyTimeoutMs});
    }

    void reply(const TCommandRequest& r, const std::string& json) {
        publish(r.id.empty() ? "reply" : "reply/" + r.id, json, 1, false);
    }

    void publish(const std::string& sub, const std::string& payload, int qos, bool retain) {
        if (!fconnected) return;
        const std::string topic = fo.prefix + sub;
        mosquitto_publish(fm.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), qos, retain);
    }

    // Takes every waiting event; false when the port failed.
    bool readEvents() {
        for (;;) {
            TClientEvent e{};
            const int r = fc.Wait(e, 0, nullptr);
            if (r < 0) {
                logLine("the library's port failed");
                return false;
            }
            if (r == 0) return true;
            // The server's status copy changes only with a publication, which comes with an
            // event; the next check compares it with what the broker has.
            fstatusDirty = true;
            const TEventFields f{e.code, e.datum, e.command, e.msgnr};
            if (fo.events.test(e.code)) publish("event", EventJson(f), 0, false);
            if (e.code == event_kestran_closed) {
                // Whatever was sent will not be answered by this server.
                logLine("the laser server has ended; waiting for the next one");
                for (auto& [nr, p] : fpending) reply(p.request, ReplyJson(p.request, f));
                fpending.clear();
                flastKick = monoMs();
                continue;
            }
            // The command this event concerns (by its number, or by kind for the events whose
            // owner record carries data), if it ends it.
            for (auto it = fpending.begin(); it != fpending.end(); ++it) {
                const uint16_t code = it->second.request.code;
                if (!kx_event_concerns(e.code, e.msgnr, e.command, it->first, code) ||
                    CommandOutcome(code, e.code, e.datum) == kxo_pending)
                    continue;
                reply(it->second.request, ReplyJson(it->second.request, f));
                fpending.erase(it);
                break;
            }
        }
    }

    void expireCommands(int64_t now) {
        for (auto it = fpending.begin(); it != fpending.end();) {
            if (now < it->second.deadline) {
                ++it;
                continue;
            }
            reply(it->second.request,
                  ReplyJson(it->second.request, "timeout", "no final event in time"));
            it = fpending.erase(it);
        }
    }

    // A server that has not come up (one that was just ending when we registered ignores the
    // start; one that closed normally is not started again by the library) is started again.
    void kickServer(int64_t now) {
        const tstatusrec* s = fc.Status();
        if (s && s->initstat) return;
        if (now - flastKick < 2000) return;
        flastKick = now;
        fc.Put(kxcom_kestran_load, tparam{}, 0, nullptr);
    }

    void publishStatus(int64_t now) {
        if (!fconnected) return;
        const tstatusrec* s = fc.Status();
        const bool up = s && s->initstat;
        const bool online = up && LaserOnline(*s);
        if (fonline != online) {
            fonline = online;
            publish("online", online ? "true" : "false", 1, true);
        }
        if (!up || !fstatusDirty) return;
        const int64_t period = static_cast<int64_t>(1000 / fo.rate);
        if (now - flastStatusMs < period) return;
        fstatusDirty = false;
        std::string json = StatusJson(*s);
        if (json == fstatus) return;
        fstatus = std::move(json);
        flastStatusMs = now;
        publish("status", fstatus, 1, true);
    }

    int timeoutMs(int64_t now) const {
        int64_t t = now + 1000;  // keep-alive and the broker's housekeeping
        if (!fconnected && !fconnecting) t = std::min(t, fnextTry);
        if (fconnected && fstatusDirty)
            t = std::min(t, flastStatusMs + static_cast<int64_t>(1000 / fo.rate));
        for (const auto& [nr, p] : fpending) t = std::min(t, p.deadline);
        return static_cast<int>(std::clamp<int64_t>(t - now, 0, 1000));
    }

    const TBridgeOptions& fo;
    TKestranClient& fc;
    std::unique_ptr<mosquitto, TMosqDeleter> fm;
    bool fstarted = false, fconnected = false, fconnecting = false;
    int fbackoffMs = 1000;
    int64_t fnextTry = 0, fconnectStart = 0, flastKick = 0, flastStatusMs = 0;
    std::string fstatus;
    bool fstatusDirty = true;
    std::optional<bool> fonline;
    uint16_t fnr = 0;
    std::map<uint16_t, TPending> fpending;
    TCommandGate fgate;
};

}  // namespace

int main(int argc, char** argv) {
    const TParsedCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl.info.empty()) {
        std::fputs(cl.info.c_str(), stdout);
        return 0;
    }
    if (!cl.options) {
        std::fprintf(stderr, "kestran-mqtt: %s (see --help)\n", cl.error.c_str());
        return 2;
    }
    TBridgeOptions o = *cl.options;
    if (o.prefix.empty()) o.prefix = "kestran/" + hostName() + "/";
    std::optional<std::string> password;
    if (!o.passwordFile.empty()) {
        TPasswordFile f = ReadPasswordFile(o.passwordFile, ::geteuid());
        if (f.result != TPasswordFileResult::Ok) {
            std::fprintf(stderr, "kestran-mqtt: %s\n", f.message.c_str());
            return 4;
        }
        password = std::move(f.password);  // on the heap (see ReadPasswordFile): no copy left
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return 3;
    UniqueFd wakeRead(pipeFds[0]), wakeWrite(pipeFds[1]);
    gWakeFd = wakeWrite.get();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    mosquitto_lib_init();
    int rc = 0;
    {
        TKestranClient client;
        TBridge bridge(o, client);
        if (!bridge.Setup(password)) {
            rc = 4;
        } else {
            // libmosquitto keeps its own copy; ours is wiped before it goes.
            if (password) std::fill(password->begin(), password->end(), '\0');
            password.reset();
            const uint16_t r = client.Open(o.dyx);
            // 256: registered, but the server did not come up yet; the loop starts it again.
            if (r != 0 && r != err_dll_no_init) {
                std::fprintf(stderr, "kestran-mqtt: %s\n", RegistrationText(r).c_str());
                rc = 3;
            } else {
                bridge.Run(wakeRead.get());
                bridge.Finish();
            }
        }
        client.Close();
    }
    gWakeFd = -1;
    mosquitto_lib_cleanup();
    return rc;
}
