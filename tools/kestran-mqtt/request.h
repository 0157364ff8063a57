// The bridge's rules without the network: the command line (options), the event filter, the
// allow-list, the reading of a command message (a flat JSON object, optionally time-stamped)
// into a command for the library or a refusal, which events end a command, and the JSON texts
// it publishes.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "clientlib/lasdef/lasdef.h"

struct TBridgeOptions {
    std::string host = "localhost";
    int port = 0;        // 0: 1883, or 8883 with TLS
    std::string prefix;  // empty: kestran/<host name>/
    bool dyx = false;
    double rate = 2;             // status messages per second at most
    std::bitset<256> events;     // event codes published on <prefix>event
    std::set<uint16_t> allowed;  // command codes accepted on <prefix>command
    std::string cafile, certfile, keyfile;
    std::string username, passwordFile;
    std::string clientId;        // empty: kestran-mqtt-<host name>-<pid>
    int keepalive = 30;          // seconds
    int replyTimeoutMs = 30000;  // a command without its final event by then is answered "timeout"
    bool mqtt5 = true;           // MQTT 5 (retained commands never sent); false: MQTT 3.1.1
    double maxCommandAgeS = 5;   // a command older than this is refused
    bool requireTime = false;    // a command without a time stamp or message expiry is refused
    double maxCommandRate = 5;   // commands taken per second (token bucket)
};

// Every event code except the blinks and the line-activity flashes of both devices.
std::bitset<256> DefaultEvents();
// "all", or a comma-separated list of event codes, ranges (96-133) and names (event_RX_OK or
// RX_OK, any case). Empty (and an error text) when an item is neither.
std::optional<std::bitset<256>> ParseEvents(std::string_view text, std::string& error);
// A comma-separated list of command names (with or without their prefix, any case). Numbers
// and block commands (0xC000 and above) are not accepted.
std::optional<std::set<uint16_t>> ParseAllowList(std::string_view text, std::string& error);

// The command line: the options, or a usage error, or the text of --help/--version.
struct TParsedCommandLine {
    std::optional<TBridgeOptions> options;
    std::string error;  // usage error
    std::string info;   // --help / --version text (exit 0)
};
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
const char* HelpText();

// A command message taken apart: either a command for the library, or a refusal.
struct TCommandRequest {
    std::string id;    // the "id" of the message (may be empty: the reply goes to <prefix>reply)
    std::string name;  // the command's full name, when known
    uint16_t code = 0;
    tparam param{};
    std::optional<double> time;  // "time": when it was sent, seconds since 1970-01-01 UTC
    std::string error;           // non-empty: refused, never sent
};
// Reads `{"command": NAME, "value": NUMBER|STRING, "id": STRING, "time": NUMBER}` (value, id
// and time optional; id of 1..64 characters from [A-Za-z0-9_.-], so that it is one topic
// level; time a positive number of seconds since 1970-01-01 UTC, fractions allowed). Unknown
// keys, nested values and anything that is not such an object are refused.
TCommandRequest ReadCommandRequest(std::string_view payload, const std::set<uint16_t>& allowed);

// The commands that get no answer from the server at all.
bool CommandWithoutAnswer(uint16_t code);
// What an event that concerns the command `code` says of it (the protocol table's rule).
kx_outcome CommandOutcome(uint16_t code, uint8_t event, uint8_t datum);

struct TEventFields {
    uint8_t code;
    uint8_t datum;
    uint16_t command;
    uint16_t msgnr;
};
// {"event":96,"name":"event_RX_OK","datum":0,"command":4149,"msgnr":3}; the command and its
// number only where the event carries them (non-zero).
std::string EventJson(const TEventFields& e);
// The reply to a command that reached the server: its final event and what it says ("ok",
// "refused", "outcome unknown" when the laser did not answer in time, "no server").
std::string ReplyJson(const TCommandRequest& r, const TEventFields& e);
// The reply to a command that did not reach the server or got no final event ("error",
// "no server", "timeout", "sent").
std::string ReplyJson(const TCommandRequest& r, std::string_view result, std::string_view error);
