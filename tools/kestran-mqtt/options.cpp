// The bridge's command line.
#include <cstdlib>

#include "tools/kestran-mqtt/request.h"

// The help text is a string literal with static storage, so the pointer stays valid;
// ParseCommandLine copies it into info for --help.
const char* HelpText() {
    return "usage: kestran-mqtt [options]\n"
           "\n"
           "Bridges the laser server kestran32 (started on demand) to an MQTT broker. It\n"
           "registers as an ordinary client and publishes under the topic prefix:\n"
           "  status     retained JSON status, the fields of 'kestranctl status --json', on\n"
           "             change and at most --rate times a second\n"
           "  event      one JSON message per event: code, name, datum, and the command and\n"
           "             command number when the event carries them\n"
           "  online     retained true/false: the laser line\n"
           "  bridge     retained online/offline: the bridge itself (its last will)\n"
           "  reply/ID   the answer to a command message with that id (reply without an id)\n"
           "Commands are off unless --allow names them: a message\n"
           "  {\"command\": \"SET_HV\", \"value\": 60, \"id\": \"x1\", \"time\": 1718000000.5}\n"
           "on <prefix>command goes through the library and its final event comes back on\n"
           "<prefix>reply/x1 (\"time\", optional: when it was sent, seconds since 1970 UTC).\n"
           "Other names and bad JSON get an error reply and are not sent; so do retained\n"
           "messages, commands older than --max-command-age and commands over the rate.\n"
           "\n"
           "Options:\n"
           "  -h, --host HOST        broker host (default localhost)\n"
           "  -p, --port PORT        broker port (default 1883, 8883 with TLS)\n"
           "  --prefix PREFIX        topic prefix (default kestran/<host name>/)\n"
           "  --dyx                  register for the dye-module events as well\n"
           "  --rate N               status messages per second at most (default 2)\n"
           "  --events LIST          event codes to publish: 'all', or codes, ranges (96-133)\n"
           "                         and names, comma-separated (default: all but the\n"
           "                         blinks and the line-activity flashes)\n"
           "  --allow NAME,...       command names accepted on <prefix>command (default none;\n"
           "                         block commands cannot be allowed)\n"
           "  --cafile FILE          TLS: the CA certificate(s) that sign the broker's\n"
           "  --cert FILE            TLS: the bridge's client certificate\n"
           "  --key FILE             TLS: the key of the client certificate\n"
           "  -u, --username NAME    user name at the broker\n"
           "  --password-file FILE   the password, first line of FILE (never on the command\n"
           "                         line; never logged); a regular file of your own, mode\n"
           "                         600 or 400, in folders no other user may write\n"
           "  -i, --id ID            MQTT client id (default kestran-mqtt-<host name>-<pid>)\n"
           "  -k, --keepalive SEC    MQTT keep-alive in seconds (default 30)\n"
           "  --reply-timeout SEC    answer \"timeout\" to a command without a final event\n"
           "                         after SEC seconds (default 30)\n"
           "  -V, --protocol-version mqttv5|mqttv311\n"
           "                         MQTT version (default mqttv5: retained commands are not\n"
           "                         even sent to the bridge; mqttv311 for older brokers:\n"
           "                         they are refused by their retain flag)\n"
           "  --max-command-age SEC  refuse a command whose \"time\" is older than SEC, or\n"
           "                         whose MQTT 5 message expiry is longer (default 5)\n"
           "  --require-time         refuse a command without \"time\" or message expiry\n"
           "  --max-command-rate N   commands taken per second at most, N at once (at least\n"
           "                         one; default 5, 0.01 to 1000);\n"
           "                         the rest are refused (\"rate limit\")\n"
           "  --help                 this text\n"
           "  --version              the program's version\n"
           "\n"
           "It reconnects to the broker with back-off (1 s doubling to 30 s) and republishes\n"
           "the retained topics; it follows a restart of the laser server. Ctrl-C or SIGTERM\n"
           "publish bridge=offline, release the registration and end it.\n"
           "\n"
           "Exit status: 0 ended by a signal, 2 usage, 3 no server or registration refused,\n"
           "4 the broker settings were refused (TLS files, password file: the message says\n"
           "why).\n";
}

// args exclude the program name. The result holds info (help or version) to print, or an error
// text, or the options; options are set only when every check passes. main gives exit status 2
// when options are missing.
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TParsedCommandLine r;
    TBridgeOptions o;
    // The default event set is filled in before the loop, so --events replaces it wholesale rather
    // than adding to it.
    o.events = DefaultEvents();
    // Each refusal returns a copy of r with only error set and options left empty, whatever was
    // parsed so far.
    auto bad = [&](std::string text) {
        r.error = std::move(text);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help and --version return at once, so arguments after them are never checked; a bad
        // argument before them is still reported as an error.
        if (a == "--help") {
            r.info = HelpText();
            return r;
        }
        if (a == "--version") {
            r.info = std::string("kestran-mqtt ") + KESTRAN_VERSION + "\n";
            return r;
        }
        if (a == "--dyx") {
            o.dyx = true;
            continue;
        }
        if (a == "--require-time") {
            o.requireTime = true;
            continue;
        }
        // Every name here must also have its own branch below: the final else takes whatever is
        // left, so a name added here without a branch would be parsed as --reply-timeout.
        static const char* const withValue[] = {"-h",
                                                "--host",
                                                "-p",
                                                "--port",
                                                "--prefix",
                                                "--rate",
                                                "--events",
                                                "--allow",
                                                "--cafile",
                                                "--cert",
                                                "--key",
                                                "-u",
                                                "--username",
                                                "--password-file",
                                                "-i",
                                                "--id",
                                                "-k",
                                                "--keepalive",
                                                "--reply-timeout",
                                                "-V",
                                                "--protocol-version",
                                                "--max-command-age",
                                                "--max-command-rate"};
        bool known = false;
        for (const char* w : withValue) known = known || a == w;
        if (!known) return bad("unknown option " + a);
        // An option that is the last argument has no value and is refused.
        if (i + 1 >= args.size()) return bad(a + " needs a value");
        // The next argument is always taken as the value, even one that starts with "-": "--host
        // --port" sets the host to "--port".
        const std::string& v = args[++i];
        std::string err;
        // After strtol or strtod, end points past the digits read; a nonzero *end means trailing
        // text, so "80x" is refused.
        char* end = nullptr;
        if (a == "-h" || a == "--host") {
            if (v.empty()) return bad("empty host");
            o.host = v;
        } else if (a == "-p" || a == "--port") {
            const long p = std::strtol(v.c_str(), &end, 10);
            // Both 0 and 65536 are out of range, so -p never stores 0.
            if (v.empty() || *end || p < 1 || p > 65535) return bad("bad port " + v);
            o.port = static_cast<int>(p);
        } else if (a == "--prefix") {
            // The prefix is put in front of every topic, so the MQTT wildcards + and # are
            // refused. A slash is appended when missing: "lab" becomes "lab/", and "lab/" stays as
            // given.
            if (v.empty() || v.find_first_of("+#") != std::string::npos)
                return bad("bad prefix " + v + ": no wildcards, not empty");
            o.prefix = v.back() == '/' ? v : v + "/";
        } else if (a == "--rate") {
            const double d = std::strtod(v.c_str(), &end);
            // !(d > 0) also refuses NaN, which strtod reads from "nan".
            if (v.empty() || *end || !(d > 0) || d > 1000) return bad("bad rate " + v);
            o.rate = d;
        } else if (a == "--events") {
            // On failure ParseEvents leaves its reason in err, and that reason becomes the error
            // text.
            const auto e = ParseEvents(v, err);
            if (!e) return bad(err);
            o.events = *e;
        } else if (a == "--allow") {
            const auto l = ParseAllowList(v, err);
            if (!l) return bad(err);
            // --allow adds to the set, so "--allow A --allow B" allows both, unlike --events.
            o.allowed.insert(l->begin(), l->end());
        } else if (a == "--cafile") {
            o.cafile = v;
        } else if (a == "--cert") {
            o.certfile = v;
        } else if (a == "--key") {
            o.keyfile = v;
        } else if (a == "-u" || a == "--username") {
            o.username = v;
        } else if (a == "--password-file") {
            o.passwordFile = v;
        } else if (a == "-i" || a == "--id") {
            // An empty id is refused, and so is one longer than 92 bytes.
            if (v.empty() || v.size() > 23 * 4) return bad("bad client id");
            o.clientId = v;
        } else if (a == "-k" || a == "--keepalive") {
            const long k = std::strtol(v.c_str(), &end, 10);
            // Keep-alive is refused below 5 s or above 65535 s.
            if (v.empty() || *end || k < 5 || k > 65535) return bad("bad keep-alive " + v);
            o.keepalive = static_cast<int>(k);
        } else if (a == "-V" || a == "--protocol-version") {
            if (v != "mqttv5" && v != "mqttv311")
                return bad("bad protocol version " + v + ": mqttv5 or mqttv311");
            // When -V is given more than once, the last value wins.
            o.mqtt5 = v == "mqttv5";
        } else if (a == "--max-command-age") {
            const double d = std::strtod(v.c_str(), &end);
            // The age must be more than 0 and at most 3600 seconds; NaN fails the !(d > 0) test.
            if (v.empty() || *end || !(d > 0) || d > 3600)
                return bad("bad command age " + v + ": more than 0, at most 3600 seconds");
            o.maxCommandAgeS = d;
        } else if (a == "--max-command-rate") {
            const double d = std::strtod(v.c_str(), &end);
            // !(d >= 0.01) refuses values below 0.01 as well as NaN.
            if (v.empty() || *end || !(d >= 0.01) || d > 1000)
                return bad("bad command rate " + v + ": 0.01 to 1000 a second");
            o.maxCommandRate = d;
        } else {
            // This branch is only reached for --reply-timeout. Seconds become milliseconds: 2.5
            // gives 2500, and the largest value, 86400, gives 86400000, which fits in an int.
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(d > 0) || d > 86400) return bad("bad reply time-out " + v);
            o.replyTimeoutMs = static_cast<int>(d * 1000);
        }
    }
    // A client certificate and its key are given together or not at all.
    if (o.certfile.empty() != o.keyfile.empty()) return bad("--cert and --key go together");
    // Setup only turns on TLS when a CA file is given, so a certificate without --cafile would go
    // unused.
    if (!o.certfile.empty() && o.cafile.empty()) return bad("--cert needs --cafile");
    if (!o.passwordFile.empty() && o.username.empty())
        return bad("--password-file needs --username");
    // -p never stores 0, so 0 here can only be the value TBridgeOptions starts with. It becomes
    // 1883, or 8883 when --cafile turns on TLS.
    if (o.port == 0) o.port = o.cafile.empty() ? 1883 : 8883;
    r.options = o;
    return r;
}
