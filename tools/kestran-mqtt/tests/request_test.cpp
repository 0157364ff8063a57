// The bridge's rules without a broker: which command messages reach the library and which
// are refused (and why), the event filter, the allow-list, the final events, the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kestran-mqtt/request.h"

namespace {

// LASER_ON is left out of this list, so it is refused further down even though it is a real
// command.
const std::set<uint16_t> kAllowed = {kxcom_SET_HV, kxcom_GASMODE, kxcom_SET_ENERGY,
                                     kxcom_LASER_OFF};

TEST(MqttRequest, AllowedCommandsBecomeLibraryCommands) {
    struct Case {
        const char* json;
        uint16_t code;
        uint32_t bits;
        const char* id;
    };
    const Case cases[] = {
        {R"({"command": "SET_HV", "value": 60, "id": "x1"})", kxcom_SET_HV, 60, "x1"},
        {R"({"id":"a.b-c_9","command":"kxcom_set_hv","value":"0x3c"})", kxcom_SET_HV, 60,
         "a.b-c_9"},
        {R"( {"command":"GASMODE","value":"2,5"} )", kxcom_GASMODE, 0x0502, ""},
        {R"({"command":"SET_HV","value":"074"})", kxcom_SET_HV, 74, ""},  // decimal, not octal
        {R"({"command":"LASER_OFF"})", kxcom_LASER_OFF, 0, ""},
        {R"({"command":"LASER_\u004fFF","id":"q"})", kxcom_LASER_OFF, 0, "q"},
    };
    for (const Case& c : cases) {
        const TCommandRequest r = ReadCommandRequest(c.json, kAllowed);
        EXPECT_EQ(r.error, "") << c.json;
        EXPECT_EQ(r.code, c.code) << c.json;
        // l1 is compared as an unsigned 32-bit pattern, so 0x0502 and 60 match whatever sign l1
        // has.
        EXPECT_EQ(static_cast<uint32_t>(r.param.l1), c.bits) << c.json;
        EXPECT_EQ(r.id, c.id) << c.json;
    }
    // SET_ENERGY takes a float in r1: 1.5e-1 becomes 0.15f. The reported name carries the kxcom_
    // prefix, and with no time key the optional time stays empty.
    const TCommandRequest e =
        ReadCommandRequest(R"({"command":"SET_ENERGY","value":1.5e-1})", kAllowed);
    EXPECT_EQ(e.error, "");
    EXPECT_FLOAT_EQ(e.param.r1, 0.15f);
    EXPECT_EQ(e.name, "kxcom_SET_ENERGY");
    EXPECT_FALSE(e.time);
}

// Integer, fractional and exponent forms are all read as seconds; 0.001 is accepted because any
// positive value is. Zero and negative values are refused in the next test.
TEST(MqttRequest, TimeStampIsSecondsSince1970) {
    struct Case {
        const char* json;
        double time;
    };
    const Case cases[] = {
        {R"({"command":"SET_HV","value":60,"time":1718000000})", 1718000000.0},
        {R"({"time":1718000000.25,"command":"SET_HV","value":60})", 1718000000.25},
        {R"({"command":"SET_HV","value":60,"time":1.718e9})", 1.718e9},
        {R"({"command":"SET_HV","value":60,"time":0.001})", 0.001},  // smallest kind: positive
    };
    for (const Case& c : cases) {
        const TCommandRequest r = ReadCommandRequest(c.json, kAllowed);
        EXPECT_EQ(r.error, "") << c.json;
        ASSERT_TRUE(r.time) << c.json;
        EXPECT_DOUBLE_EQ(*r.time, c.time) << c.json;
    }
}

// Each row gives the start of the error and the id the reply must carry. A readable id is kept
// even when the value, command or time is refused ("v", "n1", "t1"). An id that is itself bad
// comes back empty. The numbers 4149 and 0x1035, the code SET_HV shows in replies, are refused
// like unknown names. Range, whole-number, duplicate-key, trailing-text, leading-zero and
// non-ASCII-escape errors each get their own wording.
TEST(MqttRequest, RefusedMessagesNameTheReason) {
    struct Case {
        const char* json;
        const char* error;  // start of the error text
        const char* id;     // the id the reply goes to
    };
    const Case cases[] = {
        {R"({"command":"LASER_ON","id":"n1"})", "command not allowed: LASER_ON", "n1"},
        {R"({"command":"4149","id":"n2"})", "command not allowed: 4149", "n2"},
        {R"({"command":"0x1035"})", "command not allowed: 0x1035", ""},
        {R"({"command":"NO_SUCH"})", "command not allowed: NO_SUCH", ""},
        {R"({"command":"SET_HV","value":300,"id":"v"})",
         "kxcom_SET_HV: value 300 is outside the range B1 0..100", "v"},
        {R"({"command":"SET_HV","value":101})",
         "kxcom_SET_HV: value 101 is outside the range B1 0..100", ""},
        {R"({"command":"SET_HV","value":60.5})", "kxcom_SET_HV: value 60.5 is no whole number", ""},
        {R"({"command":"SET_ENERGY","value":1e30})",
         "kxcom_SET_ENERGY: value 1e30 is outside the range r1 0..512", ""},
        {R"({"command":"SET_HV","value":true})", "bad value", ""},
        {R"({"command":"SET_HV","id":"a/b"})", "bad id", ""},
        {R"({"command":"SET_HV","id":"#"})", "bad id", ""},
        {R"({"command":"SET_HV","id":7})", "bad id", ""},
        {R"({"command":"SET_HV","value":1,"extra":2})", "unknown key extra", ""},
        {R"({"command":"SET_HV","time":"1718000000","id":"t1"})", "bad time", "t1"},
        {R"({"command":"SET_HV","time":0})", "bad time", ""},
        {R"({"command":"SET_HV","time":-1718000000})", "bad time", ""},
        {R"({"command":"SET_HV","time":1e999})", "bad time", ""},
        {R"({"command":"SET_HV","time":true})", "bad time", ""},
        {R"({"command":"SET_HV","time":null})", "bad time", ""},
        {R"({"value":1})", "no command name", ""},
        {R"({"command":["SET_HV"]})", "bad JSON", ""},
        {R"({"command":"SET_HV","value":01})", "bad JSON", ""},
        {R"({"command":"SET_HV","command":"LASER_OFF"})", "bad JSON: key command given twice", ""},
        {R"({"command":"SET_HV"} x)", "bad JSON: text after the object", ""},
        {R"({"command":"SET_HV")", "bad JSON", ""},
        {R"({"command":"SET\u00e9"})", "bad JSON string", ""},
        {"", "not a JSON object", ""},
        {"SET_HV 60", "not a JSON object", ""},
        {"[1]", "not a JSON object", ""},
    };
    for (const Case& c : cases) {
        const TCommandRequest r = ReadCommandRequest(c.json, kAllowed);
        // rfind at 0 returning 0 checks that the error starts with the expected text; the rest may
        // add detail.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.json << " -> " << r.error;
        EXPECT_EQ(r.id, c.id) << c.json;
        // Every refusal must still produce a reply whose result is "error".
        const std::string reply = ReplyJson(r, "error", r.error);
        EXPECT_NE(reply.find("\"result\":\"error\""), std::string::npos) << reply;
    }
    // Nothing is allowed unless named.
    EXPECT_EQ(ReadCommandRequest(R"({"command":"SET_HV","value":1})", {}).error,
              "command not allowed: SET_HV");
}

TEST(MqttRequest, EventFilterAndAllowList) {
    // The default filter is a bitset over event codes. Each listed code is checked as off or on.
    const auto d = DefaultEvents();
    for (int c : {48, 49, 64, 65, 66, 67, 176, 177, 178, 179}) EXPECT_FALSE(d.test(c)) << c;
    for (int c : {53, 68, 80, 81, 96, 101, 102, 112, 128, 184}) EXPECT_TRUE(d.test(c)) << c;
    std::string err;
    // Numbers, inclusive ranges, names with or without the event_ prefix, and spaces after commas
    // are all accepted. 96 plus the six codes 128..133 plus the two names makes 9. The next line
    // expects the names to cover 112 and 81.
    const auto f = ParseEvents("96, 128-133,event_kestran_closed,RX_online", err);
    ASSERT_TRUE(f) << err;
    EXPECT_EQ(f->count(), 9u);
    EXPECT_TRUE(f->test(112) && f->test(81) && f->test(130));
    // "all" sets every one of the 256 bits.
    EXPECT_EQ(ParseEvents("all", err)->count(), 256u);
    // Each of these is refused: an out-of-range code, a reversed range, an unknown name, an empty
    // list and an empty item. Each must also leave an error text.
    for (const char* bad : {"300", "5-2", "nothing", "", "1,,2"}) {
        EXPECT_FALSE(ParseEvents(bad, err)) << bad;
        EXPECT_FALSE(err.empty());
    }
    // Names match in any case, with or without the kxcom_ prefix, and the result holds their
    // codes.
    const auto a = ParseAllowList("SET_HV,kxcom_laser_off", err);
    ASSERT_TRUE(a) << err;
    EXPECT_EQ(*a, (std::set<uint16_t>{kxcom_SET_HV, kxcom_LASER_OFF}));
    EXPECT_FALSE(ParseAllowList("4149", err));  // names only
    EXPECT_FALSE(ParseAllowList("SET_HV,BOGUS", err));
    EXPECT_FALSE(ParseAllowList("DyxCom_SetSHGArray", err));  // block command
}

TEST(MqttRequest, FinalEventsAndReplies) {
    // Rows map (command, event, datum) to an outcome. Queued is still pending, RX_OK is done, busy
    // is a refusal, and RX_Error is unknown. GetSDElement stays pending after syscommand_OK until
    // its own event arrives.
    EXPECT_EQ(CommandOutcome(kxcom_SET_HV, event_command_queued, 1), kxo_pending);
    EXPECT_EQ(CommandOutcome(kxcom_SET_HV, event_RX_OK, 18), kxo_ok);
    EXPECT_EQ(CommandOutcome(kxcom_SET_HV, event_error_command_busy, 0), kxo_refused);
    EXPECT_EQ(CommandOutcome(kxcom_SET_HV, event_RX_Error, 18), kxo_unknown);
    EXPECT_EQ(CommandOutcome(kxcom_commcheck, event_syscommand_OK, 0), kxo_ok);
    EXPECT_EQ(CommandOutcome(kxcom_GetSDElement, event_syscommand_OK, 0), kxo_pending);
    EXPECT_EQ(CommandOutcome(kxcom_GetSDElement, event_getSDElement, 3), kxo_ok);
    EXPECT_EQ(CommandOutcome(DyxCom_SetShutter, event_Dyx_RX_OK, 1), kxo_ok);
    // The service switches are answered (101), the library's own command is not.
    EXPECT_FALSE(CommandWithoutAnswer(kxcom_set_testmode));
    EXPECT_FALSE(CommandWithoutAnswer(kxcom_set_service_mode));
    EXPECT_TRUE(CommandWithoutAnswer(kxcom_kestran_load));
    // This request, with id x1, is reused for the reply checks below.
    TCommandRequest r =
        ReadCommandRequest(R"({"command":"SET_HV","value":60,"id":"x1"})", kAllowed);
    // The reply has a fixed key order and gives the command by name and by numeric code 4149. The
    // event's fourth field, its msgnr, is not part of the reply.
    EXPECT_EQ(ReplyJson(r, TEventFields{event_RX_OK, 0, kxcom_SET_HV, 3}),
              "{\"id\":\"x1\",\"command\":\"kxcom_SET_HV\",\"code\":4149,\"result\":\"ok\","
              "\"event\":96,\"name\":\"event_RX_OK\",\"datum\":0}");
    // A failed command reports "refused", unlike RX_Error below.
    EXPECT_NE(ReplyJson(r, TEventFields{event_error_command_fail, 0, kxcom_SET_HV, 3})
                  .find("\"result\":\"refused\""),
              std::string::npos);
    // No answer from the laser in time is no refusal: it may have been carried out.
    EXPECT_NE(ReplyJson(r, TEventFields{event_RX_Error, 18, kxcom_SET_HV, 3})
                  .find("\"result\":\"outcome unknown\""),
              std::string::npos);
    // With command and msgnr both 0, those two keys are left out of the event JSON.
    EXPECT_EQ(EventJson(TEventFields{event_Get_Kestran_status, 0, 0, 0}),
              "{\"event\":53,\"name\":\"event_Get_Kestran_status\",\"datum\":0}");
    // With a command set, both command and msgnr follow datum in that order.
    EXPECT_EQ(EventJson(TEventFields{event_command_queued, 2, kxcom_SET_HV, 7}),
              "{\"event\":102,\"name\":\"event_command_queued\",\"datum\":2,\"command\":4149,"
              "\"msgnr\":7}");
}

TEST(MqttRequest, CommandLine) {
    auto parse = [](std::vector<std::string> a) { return ParseCommandLine(a); };
    // With no arguments the defaults are: port 1883, rate 2, an empty allow-list (nothing
    // allowed), the default events, MQTT 5, a command age of 5 s, no time required and a command
    // rate of 5.
    const auto d = parse({});
    ASSERT_TRUE(d.options);
    EXPECT_EQ(d.options->port, 1883);
    EXPECT_EQ(d.options->rate, 2);
    EXPECT_TRUE(d.options->allowed.empty());
    EXPECT_EQ(d.options->events, DefaultEvents());
    EXPECT_TRUE(d.options->mqtt5);
    EXPECT_EQ(d.options->maxCommandAgeS, 5);
    EXPECT_FALSE(d.options->requireTime);
    EXPECT_EQ(d.options->maxCommandRate, 5);
    // -V mqttv311 turns MQTT 5 off. 3600 and 1000 are accepted as the largest age and rate.
    const auto g = parse({"-V", "mqttv311", "--max-command-age", "3600", "--require-time",
                          "--max-command-rate", "1000"});
    ASSERT_TRUE(g.options) << g.error;
    EXPECT_FALSE(g.options->mqtt5);
    EXPECT_EQ(g.options->maxCommandAgeS, 3600);
    EXPECT_TRUE(g.options->requireTime);
    EXPECT_EQ(g.options->maxCommandRate, 1000);
    // Fractional values are allowed; 0.01 is the smallest rate accepted.
    const auto h = parse(
        {"--protocol-version", "mqttv5", "--max-command-age", "0.5", "--max-command-rate", "0.01"});
    ASSERT_TRUE(h.options) << h.error;
    EXPECT_TRUE(h.options->mqtt5);
    EXPECT_EQ(h.options->maxCommandAgeS, 0.5);
    EXPECT_EQ(h.options->maxCommandRate, 0.01);
    // The prefix gets a trailing slash. --allow may repeat and its codes add up. -u with
    // --password-file is accepted.
    const auto o = parse({"-h", "broker", "-p", "1999", "--prefix", "lab/x", "--rate", "20",
                          "--allow", "SET_HV", "--allow", "LASER_OFF", "--dyx", "-u", "me",
                          "--password-file", "/p", "--events", "96"});
    ASSERT_TRUE(o.options) << o.error;
    EXPECT_EQ(o.options->host, "broker");
    EXPECT_EQ(o.options->port, 1999);
    EXPECT_EQ(o.options->prefix, "lab/x/");
    EXPECT_EQ(o.options->rate, 20);
    EXPECT_EQ(o.options->allowed.size(), 2u);
    EXPECT_TRUE(o.options->dyx);
    EXPECT_EQ(o.options->events.count(), 1u);
    // --cafile moves the default port to 8883, the usual MQTT-over-TLS port.
    EXPECT_EQ(parse({"--cafile", "ca.pem"}).options->port, 8883);
    // --help fills info rather than options.
    EXPECT_FALSE(parse({"--help"}).info.empty());
    // The refused rows include: port 0, an option with no argument, a wildcard in the prefix, an
    // unknown command, --cert or --password-file given alone, a password on the command line, bad
    // protocol names, an age outside (0, 3600] or with a unit, and a rate outside [0.01, 1000] or
    // empty.
    for (std::vector<std::string> bad : {std::vector<std::string>{"-p", "0"},
                                         {"-p"},
                                         {"--rate", "0"},
                                         {"--prefix", "a/#"},
                                         {"--allow", "NOPE"},
                                         {"--cert", "c.pem"},
                                         {"--password-file", "/p"},
                                         {"--bogus"},
                                         {"--password", "secret"},
                                         {"--events", "x"},
                                         {"-V", "mqttv31"},
                                         {"-V", "5"},
                                         {"--max-command-age", "0"},
                                         {"--max-command-age", "3600.5"},
                                         {"--max-command-age", "-1"},
                                         {"--max-command-age", "5s"},
                                         {"--max-command-rate", "0"},
                                         {"--max-command-rate", "0.009"},
                                         {"--max-command-rate", "1000.5"},
                                         {"--max-command-rate", ""}}) {
        const auto r = parse(bad);
        // The row label joins the first two words, for the failure message.
        const std::string row = bad[0] + (bad.size() > 1 ? " " + bad[1] : "");
        EXPECT_FALSE(r.options) << row;
        EXPECT_FALSE(r.error.empty()) << row;
    }
}

}  // namespace
