// A client of the broker for the bridge's tests and benchmark: it runs on libmosquitto's own
// network thread, subscribes to its topics once connected, and keeps every message it
// receives with its arrival time (NowUs of platform/testing/simlog.h).
#pragma once

#include <mosquitto.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kx::mqtt::testing {

struct TProbeMessage {
    std::string topic, payload;
    bool retained = false;
    int64_t us = 0;  // when it arrived
};

struct TProbeOptions {
    std::string user{};  // none: anonymous
    std::string password{};
    std::string cafile{};  // TLS with this CA when set
    int qos = 1;           // of the subscriptions
    bool mqtt5 = false;    // MQTT 5 (else 3.1.1): needed for message expiry
};

// How one message is published (QoS 1).
struct TPublishOptions {
    bool retain = false;
    std::optional<uint32_t> expiryS{};  // MQTT 5 message expiry interval
};

class TProbe {
public:
    // How long the waits wait unless told: generous for a loaded machine under the sanitizers.
    static constexpr int kWaitMs = 60000;

    // Connects to 127.0.0.1:`port` in the background (mosquitto_lib_init is the caller's).
    TProbe(int port, std::vector<std::string> topics, TProbeOptions options = {});
    ~TProbe();
    TProbe(const TProbe&) = delete;
    TProbe& operator=(const TProbe&) = delete;

    // Connected with every subscription in place, within `ms`.
    bool waitConnected(int ms = kWaitMs);
    // False when libmosquitto refused it (then nothing was sent).
    bool publish(const std::string& topic, const std::string& payload,
                 TPublishOptions options = {});
    // The messages received so far, from the `from`th on.
    std::vector<TProbeMessage> messages(std::size_t from = 0);
    std::size_t count();
    // The first message on `topic` (from the `from`th on) whose payload holds `text`.
    std::optional<TProbeMessage> find(const std::string& topic, const std::string& text,
                                      std::size_t from = 0);
    // The same, waiting for it at most `ms`.
    std::optional<TProbeMessage> waitMessage(const std::string& topic, const std::string& text,
                                             int ms = kWaitMs, std::size_t from = 0);

private:
    mosquitto* fm = nullptr;
    std::vector<std::string> ftopics;
    int fqos = 1;
    std::mutex fmutex;
    bool fconnected = false;
    std::vector<TProbeMessage> fmessages;
};

}  // namespace kx::mqtt::testing
