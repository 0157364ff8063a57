// The broker client of the bridge's tests and benchmark.
#include "tools/kestran-mqtt/testing/mqttprobe.h"

#include <mqtt_protocol.h>
#include <unistd.h>

#include <algorithm>

#include "platform/testing/processsandbox.h"
#include "platform/testing/simlog.h"

namespace kx::mqtt::testing {

using kx::platform::testing::NowUs;
using kx::platform::testing::WaitFor;

TProbe::TProbe(int port, std::vector<std::string> topics, TProbeOptions options)
    : ftopics(std::move(topics)), fqos(options.qos) {
    // The counter and the process id together give each probe its own client id, so several probes
    // in one process, or in parallel test processes, do not share an id on the broker.
    static int n = 0;
    const std::string id = "probe-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    // A clean session is requested, and `this` is the userdata that both callbacks cast back, so a
    // probe must stay where it is while the loop runs; copying is deleted for that reason.
    fm = mosquitto_new(id.c_str(), true, this);
    if (options.mqtt5) mosquitto_int_option(fm, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!options.user.empty())
        mosquitto_username_pw_set(fm, options.user.c_str(), options.password.c_str());
    if (!options.cafile.empty())
        mosquitto_tls_set(fm, options.cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_callback_set(fm, [](mosquitto* m, void* self, int rc) {
        auto* p = static_cast<TProbe*>(self);
        // A refused connection does nothing here. Each successful connect, a reconnect included,
        // subscribes again, since a clean session keeps no subscriptions.
        if (rc != 0) return;
        for (const auto& t : p->ftopics) mosquitto_subscribe(m, nullptr, t.c_str(), p->fqos);
        // Subscriptions are in order: a message here means all are in place.
        mosquitto_publish(m, nullptr, ("probe/" + std::to_string(::getpid())).c_str(), 0, nullptr,
                          0, false);
        // This runs on libmosquitto's network thread, and waitConnected reads the flag under the
        // same mutex.
        std::lock_guard<std::mutex> l(p->fmutex);
        p->fconnected = true;
    });
    mosquitto_message_callback_set(fm, [](mosquitto*, void* self, const mosquitto_message* m) {
        // The arrival time is taken before the lock, so waiting for the mutex does not add to it.
        const int64_t t = NowUs();
        auto* p = static_cast<TProbe*>(self);
        std::lock_guard<std::mutex> l(p->fmutex);
        // The payload is copied by its length because it is not NUL-terminated. The retain flag is
        // kept so that tests can tell stored messages from live ones.
        p->fmessages.push_back({m->topic,
                                std::string(static_cast<const char*>(m->payload),
                                            static_cast<std::size_t>(m->payloadlen)),
                                m->retain, t});
    });
    mosquitto_int_option(fm, MOSQ_OPT_TCP_NODELAY, 1);
    // Reconnects wait 1 s, then up to 2 s, without exponential backoff.
    mosquitto_reconnect_delay_set(fm, 1, 2, false);
    // The keepalive is 10 s. The connect only completes on the thread that loop_start starts, so
    // the constructor returns before the probe is connected.
    mosquitto_connect_async(fm, "127.0.0.1", port, 10);
    mosquitto_loop_start(fm);
}

TProbe::~TProbe() {
    // The order is needed: disconnect, join the network thread, then destroy, so that no callback
    // runs on a destroyed probe.
    mosquitto_disconnect(fm);
    mosquitto_loop_stop(fm, true);
    mosquitto_destroy(fm);
}

bool TProbe::waitConnected(int ms) {
    return WaitFor(
        [&] {
            std::lock_guard<std::mutex> l(fmutex);
            return fconnected;
        },
        ms);
}

bool TProbe::publish(const std::string& topic, const std::string& payload,
                     TPublishOptions options) {
    mosquitto_property* props = nullptr;
    // The expiry property is added only when expiryS is set. QoS is always 1.
    if (options.expiryS)
        mosquitto_property_add_int32(&props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, *options.expiryS);
    const int rc =
        mosquitto_publish_v5(fm, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, options.retain, props);
    // The property list is freed whatever the publish returned.
    mosquitto_property_free_all(&props);
    return rc == MOSQ_ERR_SUCCESS;
}

std::vector<TProbeMessage> TProbe::messages(std::size_t from) {
    std::lock_guard<std::mutex> l(fmutex);
    // A `from` past the end is clamped, so with 3 messages and from = 5 the result is empty rather
    // than an invalid range.
    from = std::min(from, fmessages.size());
    return {fmessages.begin() + static_cast<std::ptrdiff_t>(from), fmessages.end()};
}

std::size_t TProbe::count() {
    std::lock_guard<std::mutex> l(fmutex);
    return fmessages.size();
}

std::optional<TProbeMessage> TProbe::find(const std::string& topic, const std::string& text,
                                          std::size_t from) {
    std::lock_guard<std::mutex> l(fmutex);
    // An empty `text` matches every payload on the topic, because find("") returns 0.
    for (std::size_t i = from; i < fmessages.size(); ++i)
        if (fmessages[i].topic == topic && fmessages[i].payload.find(text) != std::string::npos)
            return fmessages[i];
    return std::nullopt;
}

std::optional<TProbeMessage> TProbe::waitMessage(const std::string& topic, const std::string& text,
                                                 int ms, std::size_t from) {
    std::optional<TProbeMessage> m;
    // Each poll calls find, which takes the lock again. The assignment keeps the match, and
    // nullopt comes back on timeout.
    WaitFor([&] { return (m = find(topic, text, from)).has_value(); }, ms);
    return m;
}

}  // namespace kx::mqtt::testing
