// The command rules: lookup by name, the read-only rule over every row, parameters at each
// field's range edges (the edges written out by hand from the table), value texts, final
// events, and the reasons and texts of the DevFailed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/kestran-tango/commandrules.h"

namespace {

using kx::tango::FindCommandByName;
using kx::tango::TResultKind;

// Names match in any letter case, with or without their prefix (kxcom_ or DyxCom_), with
// surrounding spaces ignored, and through a second name such as SetFrequency. Numeric texts, the
// bare prefix, an empty string and near misses like SET_HV2 find nothing.
TEST(TangoCommandRules, CommandsAreFoundByTheirTableNames) {
    const std::pair<const char*, int> cases[] = {
        {"SET_HV", kxcom_SET_HV},
        {"kxcom_SET_HV", kxcom_SET_HV},
        {"set_hv", kxcom_SET_HV},
        {"  SET_HV ", kxcom_SET_HV},
        {"SetFrequency", kxcom_SEND_FREQUENCY},  // a second name
        {"SEND_FREQUENCY", kxcom_SEND_FREQUENCY},
        {"DyxCom_SetWaveLength", DyxCom_SetWaveLength},
        {"setwavelength", DyxCom_SetWaveLength},
        {"ZrlCom_GetLoggerData", ZrlCom_GetLoggerData},
        {"4149", 0},  // numbers are no names
        {"0x1035", 0},
        {"", 0},
        {"kxcom_", 0},
        {"NO_SUCH_COMMAND", 0},
        {"SET_HV2", 0},
    };
    for (const auto& [name, code] : cases) {
        const kx_command_row* r = FindCommandByName(name);
        // A miss returns nullptr, which is mapped to code 0 so that it compares with the expected
        // 0 of the failing cases.
        EXPECT_EQ(r ? r->code : 0, code) << name;
    }
    // ShortName gives the table name without its prefix: kxcom_SET_HV gives SET_HV, and
    // DyxCom_SetWaveLength gives SetWaveLength.
    EXPECT_EQ(ShortName(*kx_find_command(kxcom_SET_HV)), "SET_HV");
    EXPECT_EQ(ShortName(*kx_find_command(DyxCom_SetWaveLength)), "SetWaveLength");
}

// The sample cases show the rule at work. The loop over every row of kx_commands then requires the
// rule itself: a command passes while read-only only if its effect is kxe_reads or kxe_stops.
TEST(TangoCommandRules, ReadOnlyLetsOnlyReadingAndMakingSafeThrough) {
    const std::pair<int, bool> cases[] = {
        {kxcom_LASER_OFF, true},        {kxcom_OFF, true},
        {kxcom_CloseShutter, true},     {DyxCom_SetTrgOff, true},
        {kxcom_GetEEBlock, true},       {kxcom_ReadEE, true},
        {kxcom_LASER_ON, false},        {kxcom_SET_HV, false},
        {kxcom_OpenShutter, false},     {kxcom_REPETITION, false},
        {kxcom_RESET_PEM_ERROR, false}, {kxcom_Set_comport, false},
        {kxcom_close, false},           {kxcom_tx_enable, false},
    };
    for (const auto& [code, allowed] : cases)
        EXPECT_EQ(kx::tango::AllowedWhileReadOnly(*kx_find_command(static_cast<uint16_t>(code))),
                  allowed)
            << kx_find_command(static_cast<uint16_t>(code))->name;
    for (const kx_command_row& r : kx_commands)
        EXPECT_EQ(kx::tango::AllowedWhileReadOnly(r),
                  r.effect == kxe_reads || r.effect == kxe_stops)
            << r.name;
}

// values holds the parameter's fields in the order of the command's table entry. bits is compared
// with the parameter's first four bytes read as one uint32_t.
struct ParamCase {
    uint16_t code;
    std::vector<double> values;
    bool ok;
    uint32_t bits;  // the parameter's four bytes (when ok)
};

// Fields pack into the four bytes from the low end. GASMODE {3, 15} gives 0x0F03. WriteEE {1, 2,
// 0x0304} gives the bytes 01 and 02 below 0x0304, which is 0x03040201. GetSHGArray {400, 1} puts
// 400 (0x190) in the low half and 1 in the high half. TESTGASMODE {8, 65535} places 8 in the
// second byte. A signed field stores -2147483648 as 0x80000000.
TEST(TangoCommandRules, ParametersAreCheckedAtEveryEdge) {
    const ParamCase cases[] = {
        {kxcom_LASER_ON, {}, true, 0},
        {kxcom_LASER_ON, {1}, false, 0},
        {kxcom_SET_HV, {0}, true, 0},
        {kxcom_SET_HV, {100}, true, 100},
        {kxcom_SET_HV, {101}, false, 0},
        {kxcom_SET_HV, {-1}, false, 0},
        {kxcom_SET_HV, {60.5}, false, 0},  // whole numbers only
        {kxcom_SET_HV, {}, false, 0},
        {kxcom_SET_HV, {60, 1}, false, 0},
        {kxcom_SEND_FREQUENCY, {200}, true, 200},
        {kxcom_SEND_FREQUENCY, {201}, false, 0},
        {kxcom_SEND_QUANTITY, {65535}, true, 65535},
        {kxcom_SEND_QUANTITY, {65536}, false, 0},
        {kxcom_GASMODE, {2, 0}, true, 0x0002},
        {kxcom_GASMODE, {3, 15}, true, 0x0F03},
        {kxcom_GASMODE, {1, 0}, false, 0},
        {kxcom_GASMODE, {4, 0}, false, 0},
        {kxcom_GASMODE, {3, 16}, false, 0},
        {kxcom_GASMODE, {3}, false, 0},
        {kxcom_set_timer1, {10}, true, 10},
        {kxcom_set_timer1, {9}, false, 0},
        {kxcom_set_timer1, {32767}, true, 32767},
        {kxcom_set_timer1, {32768}, false, 0},
        {kxcom_send_counter, {16777215}, true, 16777215},
        {kxcom_send_counter, {16777216}, false, 0},
        {DyxCom_SetConfiguration, {4294967295.0}, true, 0xFFFFFFFFu},
        {DyxCom_SetConfiguration, {4294967296.0}, false, 0},
        {DyxCom_SetPosKIV, {-2147483648.0}, true, 0x80000000u},
        {kxcom_TESTGASMODE, {8, 65535}, true, 0xFFFF0800u},
        {kxcom_TESTGASMODE, {7, 0}, false, 0},
        {kxcom_TESTGASMODE, {11, 0}, true, 0x00000B00u},
        {kxcom_TESTGASMODE, {12, 0}, false, 0},
        {kxcom_WriteEE, {255, 255, 65535}, true, 0xFFFFFFFFu},
        {kxcom_WriteEE, {1, 2, 0x0304}, true, 0x03040201u},
        {kxcom_WriteEE, {1, 2, 65536}, false, 0},
        {kxcom_SetGasSelect, {65535, 255}, true, 0xFF00FFFFu},
        {kxcom_SetGasSelect, {0, 256}, false, 0},
        {kxcom_ReadEE2, {1, 255}, true, 0x00FF0001u},
        {kxcom_ReadEE2, {1, 256}, false, 0},
        {DyxCom_GetSHGArray, {400, 1}, true, 0x00010190u},
        {DyxCom_GetSHGArray, {399, 1}, false, 0},
        {DyxCom_GetSHGArray, {810, 64}, true, 0x0040032Au},
        {DyxCom_GetSHGArray, {810, 65}, false, 0},
        {DyxCom_SetSHGArray, {}, false, 0},  // a block command
    };
    // Every refused case must also leave a non-empty error text. Only accepted cases have their
    // bits compared.
    for (const ParamCase& c : cases) {
        std::string error;
        const auto p = MakeParam(*kx_find_command(c.code), c.values, error);
        EXPECT_EQ(p.has_value(), c.ok) << kx_find_command(c.code)->name << " " << error;
        if (p && c.ok) {
            uint32_t bits = 0;
            std::memcpy(&bits, &*p, 4);
            EXPECT_EQ(bits, c.bits) << kx_find_command(c.code)->name;
        }
        if (!c.ok) {
            EXPECT_NE(error, "") << kx_find_command(c.code)->name;
        }
    }
}

// Both ends of a real field's range are inclusive: 0 and 512 pass, while 512.001 and -0.001 are
// refused. 3.5e38 is refused because it lies beyond the largest float, whereas -3.4e38 fits.
TEST(TangoCommandRules, RealParametersKeepTheirRangeAndValue) {
    struct Case {
        uint16_t code;
        double value;
        bool ok;
    };
    const Case cases[] = {
        {kxcom_SET_ENERGY, 0, true},
        {kxcom_SET_ENERGY, 512, true},
        {kxcom_SET_ENERGY, 512.001, false},
        {kxcom_SET_ENERGY, -0.001, false},
        {kxcom_SetEnergycorrfact, 0.01, true},
        {kxcom_SetEnergycorrfact, 0.0099, false},
        {kxcom_SetEnergycorrfact, 5.12, true},
        {kxcom_AttenuatorSetRatio, 100, true},
        {kxcom_AttenuatorSetRatio, 100.5, false},
        {DyxCom_SetKivCorrection, -3.4e38, true},
        {DyxCom_SetKivCorrection, 3.5e38, false},  // beyond a 32-bit real
    };
    for (const Case& c : cases) {
        std::string error;
        const double v[1] = {c.value};
        const auto p = MakeParam(*kx_find_command(c.code), v, error);
        EXPECT_EQ(p.has_value(), c.ok) << kx_find_command(c.code)->name << " " << c.value;
        if (p) {
            // The stored real must equal the value rounded to float, so a parameter such as 5.12
            // compares with its float form, not the double.
            EXPECT_EQ(p->r1, static_cast<float>(c.value));
        }
    }
}

// Send's value text goes through the tools' parser: numbers separated by commas, decimal
// unless written 0x..., spaces around them allowed, each checked against its field's range.
TEST(TangoCommandRules, SendValueTextsAreNumbersSeparatedByCommas) {
    struct Case {
        uint16_t code;
        const char* text;
        bool ok;
        uint32_t bits;
    };
    // "0x3c" reads as hex 60, while "060" is decimal 60 and not octal. Empty or blank text is
    // accepted for a command without fields. Empty fields ("2,,5"), a trailing comma, nan, inf, an
    // overflowing 1e999 and a unit suffix are refused. "1.5e1" equals 15 but is refused for a
    // whole-number field.
    const Case cases[] = {
        {kxcom_SET_HV, "60", true, 60},           {kxcom_SET_HV, " 60 ", true, 60},
        {kxcom_SET_HV, "0x3c", true, 60},         {kxcom_SET_HV, "060", true, 60},
        {kxcom_GASMODE, " 2 , 5 ", true, 0x0502}, {kxcom_LASER_ON, "", true, 0},
        {kxcom_LASER_ON, "   ", true, 0},         {kxcom_SET_HV, "a", false, 0},
        {kxcom_GASMODE, "2,,5", false, 0},        {kxcom_GASMODE, "2,", false, 0},
        {kxcom_SET_ENERGY, "nan", false, 0},      {kxcom_SET_ENERGY, "inf", false, 0},
        {kxcom_SET_ENERGY, "1e999", false, 0},    {kxcom_SEND_FREQUENCY, "60 Hz", false, 0},
        {kxcom_SET_HV, "1.5e1", false, 0},  // a whole-number field takes no real
    };
    for (const Case& c : cases) {
        std::string error;
        // ParseParam takes the command row and its code together as a TCommandRef.
        const auto p = ParseParam(TCommandRef{kx_find_command(c.code), c.code}, c.text, error);
        EXPECT_EQ(p.has_value(), c.ok) << c.text << ": " << error;
        if (p && c.ok) {
            uint32_t bits = 0;
            std::memcpy(&bits, &*p, 4);
            EXPECT_EQ(bits, c.bits) << c.text;
        }
    }
}

// Sendable refuses block commands and library commands, and its reason text names which one
// applies: "block" or "library".
TEST(TangoCommandRules, SendCarriesNoBlockAndNoLibraryCommand) {
    std::string why;
    EXPECT_TRUE(kx::tango::Sendable(*kx_find_command(kxcom_SET_HV), why));
    EXPECT_FALSE(kx::tango::Sendable(*kx_find_command(ZrlCom_SetEE), why));
    EXPECT_NE(why.find("block"), std::string::npos);
    EXPECT_FALSE(kx::tango::Sendable(*kx_find_command(kxcom_kestran_load), why));
    EXPECT_NE(why.find("library"), std::string::npos);
}

// Whether an event is final depends on the command, not only on the event. event_syscommand_OK
// does not end SET_HV but does end ClearSD. event_RX_OK ends GetEEBlock only when its datum is
// kx_request_EEBLOCK. A queued notice never ends a command. The dye commands end on their own Dyx
// events.
TEST(TangoCommandRules, FinalEventsDecideTheResult) {
    struct Case {
        uint16_t code;
        uint8_t event;
        uint8_t datum;
        bool final;
        TResultKind kind;
    };
    const Case cases[] = {
        {kxcom_SET_HV, event_RX_OK, 0, true, TResultKind::Done},
        {kxcom_SET_HV, event_command_queued, 1, false, TResultKind::Done},
        {kxcom_SET_HV, event_syscommand_OK, 0, false, TResultKind::Done},
        {kxcom_SET_HV, event_error_command_fail, 0, true, TResultKind::Refused},
        {kxcom_SET_HV, event_error_unknow_command, 0, true, TResultKind::Refused},
        {kxcom_SET_HV, event_error_command_busy, 0, true, TResultKind::Refused},
        {kxcom_SET_HV, event_error_command_queue, 0, true, TResultKind::Refused},
        {kxcom_SET_HV, event_RX_Error, 0, true, TResultKind::OutcomeUnknown},
        {kxcom_SET_HV, event_kestran_closed, 0, true, TResultKind::ServerGone},
        {kxcom_ClearSD, event_syscommand_OK, 0, true, TResultKind::Done},
        {kxcom_GetEEBlock, event_RX_OK, kx_request_EEBLOCK, true, TResultKind::Done},
        {kxcom_GetEEBlock, event_RX_OK, 40, false, TResultKind::Done},
        {DyxCom_SetWaveLength, event_Dyx_Rx_Error, 0, true, TResultKind::Refused},
        {DyxCom_SetWaveLength, event_Dyx_RX_OK, 0, true, TResultKind::Done},
    };
    for (const Case& c : cases) {
        const auto r = kx::tango::ResultOfEvent(*kx_find_command(c.code), c.event, c.datum);
        EXPECT_EQ(r.has_value(), c.final) << kx_find_command(c.code)->name << " " << int(c.event);
        if (r && c.final) {
            EXPECT_EQ(r->kind, c.kind) << kx_find_command(c.code)->name << " " << int(c.event);
            // The result keeps the event that ended the command, so the failure text can name it
            // later.
            EXPECT_EQ(r->event, c.event);
        }
    }
}

// Done has no reason (nullptr). Every failure kind has its own reason string; the set insert fails
// if two kinds share one.
TEST(TangoCommandRules, FailuresHaveReasonsOfTheirOwnAndNameTheEvent) {
    using kx::tango::Describe;
    using kx::tango::Reason;
    EXPECT_EQ(Reason(TResultKind::Done), nullptr);
    EXPECT_STREQ(Reason(TResultKind::Refused), "KestranLaser_Refused");
    EXPECT_STREQ(Reason(TResultKind::OutcomeUnknown), "KestranLaser_OutcomeUnknown");
    EXPECT_STREQ(Reason(TResultKind::ReadOnly), "KestranLaser_ReadOnly");
    EXPECT_STREQ(Reason(TResultKind::Timeout), "KestranLaser_Timeout");
    std::set<std::string> reasons;
    for (auto k : {TResultKind::ReadOnly, TResultKind::BadValue, TResultKind::UnknownCommand,
                   TResultKind::NotAvailable, TResultKind::NotSent, TResultKind::Refused,
                   TResultKind::OutcomeUnknown, TResultKind::Timeout, TResultKind::ServerGone})
        EXPECT_TRUE(reasons.insert(Reason(k)).second) << Reason(k);

    // Describe takes the result (kind, event, datum) together with the command's label and the
    // wait in milliseconds. Its text names the label, what was done, and the event's name, number
    // and meaning.
    const std::string refused =
        Describe({TResultKind::Refused, event_error_command_fail, 0, {}}, "On (LASER_ON)", 2500);
    EXPECT_EQ(refused,
              "On (LASER_ON) refused, nothing was done: event_error_command_fail (130): refused: "
              "not admitted in the present state or value out of range");
    const std::string unknown = Describe({TResultKind::OutcomeUnknown, event_RX_Error, 0, {}},
                                         "HighVoltage (SET_HV)", 2500);
    EXPECT_NE(unknown.find("event_RX_Error (128): no answer from the laser; outcome unknown"),
              std::string::npos)
        << unknown;
    // A timeout text carries the wait it gave up after, in milliseconds. A NotSent text carries
    // the error number passed as datum.
    EXPECT_NE(Describe({TResultKind::Timeout, 0, 0, {}}, "Stop (OFF)", 1234).find("1234 ms"),
              std::string::npos);
    EXPECT_NE(Describe({TResultKind::NotSent, 0, err_dll_no_init, {}}, "x", 1).find("256"),
              std::string::npos);
    // A known event gives its name, number and meaning, while an unknown number gives only "event
    // 7".
    EXPECT_EQ(kx::tango::EventText(event_RX_OK),
              "event_RX_OK (96): the laser carried out the command");
    EXPECT_EQ(kx::tango::EventText(7), "event 7");
}

// The device commands are compared by index, so their order is fixed as well as their codes. Each
// code must also be found in the protocol table.
TEST(TangoCommandRules, DeviceCommandsSendTheirProtocolCommands) {
    const std::pair<const char*, int> expected[] = {
        {"On", kxcom_LASER_ON},
        {"Off", kxcom_LASER_OFF},
        {"StartRepetition", kxcom_REPETITION},
        {"StartBurst", kxcom_BURST},
        {"Stop", kxcom_OFF},
        {"ExternalTrigger", kxcom_EXTTRIG},
        {"ClearFaults", kxcom_RESET_PEM_ERROR},
    };
    const auto commands = kx::tango::DeviceCommands();
    ASSERT_EQ(commands.size(), std::size(expected));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_STREQ(commands[i].name, expected[i].first);
        EXPECT_EQ(commands[i].code, expected[i].second) << expected[i].first;
        EXPECT_NE(kx_find_command(commands[i].code), nullptr);
    }
    // Off and Stop make the laser safe: they work on a read-only device.
    EXPECT_TRUE(kx::tango::AllowedWhileReadOnly(*kx_find_command(kxcom_LASER_OFF)));
    EXPECT_TRUE(kx::tango::AllowedWhileReadOnly(*kx_find_command(kxcom_OFF)));
}

}  // namespace
