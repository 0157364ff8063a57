// kxprotocol_test.cpp - the protocol table holds together: rows sorted and unique, every range
// inside its field, every answer an event that ends commands, one bit per condition; and the
// outcome rule and the condition list, pinned case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"

namespace {

TEST(KxProtocolTable, CommandsSortedAndUnique) {
    for (std::size_t i = 1; i < KX_COUNT(kx_commands); ++i)
        EXPECT_LT(kx_commands[i - 1].code, kx_commands[i].code) << kx_commands[i].name;
    // Each alias row must name a code that kx_find_command resolves; the ASSERT stops at the first
    // alias with no command row and reports that alias's name.
    for (const auto& a : kx_aliases) {
        const kx_command_row* c = kx_find_command(a.code);
        ASSERT_NE(c, nullptr) << a.name;
    }
}

// The whole range of each field of a layout, low and high.
struct FieldRange {
    double lo, hi;
};
// Maps a layout to the full representable range of each of its fields, in field order. Any layout
// not listed, the block layout among them, yields no fields, so the range test then expects
// kx_layout_fields to report zero for it and all three lo and hi slots of its rows to be zero.
std::vector<FieldRange> fieldsOf(uint8_t layout) {
    // The 32-bit range runs from the signed minimum to the unsigned maximum, so a 32-bit row
    // passes whether its limits are signed or unsigned; the real range is symmetric around zero.
    const FieldRange u8{0, 255}, u16{0, 65535}, s16{-32768, 32767}, l32{KX_I32_MIN, KX_U32_MAX},
        f32{-KX_F32_MAX, KX_F32_MAX};
    switch (layout) {
        case kxp_B1:
            return {u8};
        case kxp_w1:
            return {u16};
        case kxp_i1:
            return {s16};
        case kxp_l1:
            return {l32};
        case kxp_r1:
            return {f32};
        case kxp_B1B2:
            return {u8, u8};
        case kxp_w1w2:
            return {u16, u16};
        case kxp_B1B2w2:
            return {u8, u8, u16};
        // The order here is compared index by index with each row's lo and hi, so it must follow
        // the layout's field order: word first and byte second for w1B4, byte then word for B2w2.
        case kxp_w1B4:
            return {u16, u8};
        case kxp_B2w2:
            return {u8, u16};
        default:
            return {};
    }
}

// Checks every command row against the width of its fields and against the rules that tie run,
// device, answer and effect together.
TEST(KxProtocolTable, EveryRangeLiesInsideItsField) {
    for (const auto& c : kx_commands) {
        const auto fields = fieldsOf(c.layout);
        // This is an ASSERT so that the loop below never indexes past the fields of a layout
        // fieldsOf does not know.
        ASSERT_EQ(static_cast<std::size_t>(kx_layout_fields(c.layout)), fields.size()) << c.name;
        // All three slots are visited because each row carries three lo and three hi values. Slots
        // past the layout's fields must hold zero in both.
        for (std::size_t i = 0; i < 3; ++i) {
            if (i < fields.size()) {
                // Checks field low ≤ row low ≤ row high ≤ field high. For example, a B1 row must
                // keep its limits within 0..255.
                EXPECT_LE(fields[i].lo, c.lo[i]) << c.name << " field " << i + 1;
                EXPECT_LE(c.lo[i], c.hi[i]) << c.name << " field " << i + 1;
                EXPECT_LE(c.hi[i], fields[i].hi) << c.name << " field " << i + 1;
            } else {
                EXPECT_EQ(c.lo[i], 0.0) << c.name << " unused field " << i + 1;
                EXPECT_EQ(c.hi[i], 0.0) << c.name << " unused field " << i + 1;
            }
        }
        // Codes from 0xC000 up carry a block, the library's own rule.
        EXPECT_EQ(c.layout == kxp_block, c.code >= 0xC000) << c.name;
        // Library-run rows and library-device rows are the same set, and exactly those rows have
        // no answer kind. So every command that is sent on has a kind in kx_answers.
        EXPECT_EQ(c.run == kxr_library, c.device == kxd_library) << c.name;
        EXPECT_EQ(c.answer == kxans_none, c.run == kxr_library) << c.name;
        // Keeping the kind below kxans_count lets it index kx_answers, whose rows the answers test
        // checks are stored by kind.
        EXPECT_LT(c.answer, kxans_count) << c.name;
        // A server setting sends nothing to the laser.
        if (c.effect == kxe_server) {
            // Rows with a server effect may name any device but the laser.
            EXPECT_NE(c.device, kxd_laser) << c.name;
        }
    }
}

// Every command whose parameter has several fields names each of them, in the layout's order;
// no other command has roles.
TEST(KxProtocolTable, FieldRolesNameEveryFieldOfEveryCommandWithSeveral) {
    // Role rows must be in strictly ascending code order, which also rules out two rows for one
    // code.
    for (std::size_t i = 1; i < KX_COUNT(kx_field_roles); ++i)
        EXPECT_LT(kx_field_roles[i - 1].code, kx_field_roles[i].code);
    for (const auto& c : kx_commands) {
        const kx_roles_row* r = kx_find_roles(c.code);
        const int fields = kx_layout_fields(c.layout);
        // A roles row exists exactly when the layout has more than one field. The continue skips
        // single-field commands, which have none.
        ASSERT_EQ(r != nullptr, fields > 1) << c.name;
        if (!r) continue;
        // A role name is non-empty for each field the layout has and empty after that. B1B2w2
        // names three roles, while B1B2 leaves the third one empty.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::string(r->role[i]).empty(), i >= fields) << c.name << " field " << i + 1;
    }
}

// The EEPROM word write: B1 the address, B2 the client's access code, w2 the word.
TEST(KxProtocolTable, WriteEEFieldRoles) {
    // The command row must exist before its layout is read. The roles are pinned in field order,
    // the same order kx_param_field indexes.
    const kx_command_row* c = kx_find_command(kxcom_WriteEE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->layout, kxp_B1B2w2);
    const kx_roles_row* r = kx_find_roles(kxcom_WriteEE);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->role[0], "EEPROM address");
    EXPECT_STREQ(r->role[1], "access code");
    EXPECT_STREQ(r->role[2], "word value");
}

// Starts that a repeat would do twice are marked: the dye module's SHG scan start and its
// U program.
TEST(KxProtocolTable, StartsAreNeverRepeated) {
    // Each listed code must exist, have the kxf_once bit set and have the kxe_changes effect. A
    // missing code is reported in hex.
    for (uint16_t code : {kxcom_BURST, kxcom_NEW_FILL, kxcom_INC_HV, kxcom_DEC_HV, kxcom_INC_ENERGY,
                          kxcom_DEC_ENERGY, kxcom_UpdateCounterEE, DyxCom_SetTrgBurst,
                          DyxCom_StartSHGAutoScan, DyxCom_SetUPrg}) {
        const kx_command_row* c = kx_find_command(code);
        ASSERT_NE(c, nullptr) << std::hex << code;
        EXPECT_NE(c->flags & kxf_once, 0) << c->name;
        EXPECT_EQ(c->effect, kxe_changes) << c->name;
    }
}

TEST(KxProtocolTable, AnswersAreIndexedByKindAndEndCommands) {
    // There is exactly one answer row per kind, and row i holds kind i, so kx_answers[c.answer] is
    // valid for any row that passed the range test.
    ASSERT_EQ(KX_COUNT(kx_answers), static_cast<std::size_t>(kxans_count));
    for (std::size_t i = 0; i < KX_COUNT(kx_answers); ++i) {
        EXPECT_EQ(kx_answers[i].answer, i);
        // Each answer has up to two ending events, and zero marks an unused slot. Every non-zero
        // event must be known and must end its command as an answer.
        for (int k = 0; k < 2; ++k) {
            if (kx_answers[i].event[k] == 0) continue;
            const kx_event_row* e = kx_find_event(kx_answers[i].event[k]);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->ends, kxend_answer) << e->name;
        }
    }
    // Every event that ends as an answer is some command's answer.
    for (const auto& e : kx_events) {
        if (e.ends != kxend_answer) continue;
        bool used = false;
        for (const auto& a : kx_answers) used |= a.event[0] == e.code || a.event[1] == e.code;
        EXPECT_TRUE(used) << e.name;
    }
}

TEST(KxProtocolTable, EventsSortedUniqueAndRefusalsReachTheRequester) {
    // Events must be in strictly ascending code order, and every one must carry a meaning text.
    for (std::size_t i = 1; i < KX_COUNT(kx_events); ++i)
        EXPECT_LT(kx_events[i - 1].code, kx_events[i].code) << kx_events[i].name;
    for (const auto& e : kx_events) {
        EXPECT_NE(std::string(e.meaning), "") << e.name;
        // An event that ends a command as refused or unknown must be delivered to the requester or
        // by kxdel_dye.
        if (e.ends == kxend_refused || e.ends == kxend_unknown) {
            EXPECT_TRUE(e.delivery == kxdel_requester || e.delivery == kxdel_dye) << e.name;
        }
    }
}

TEST(KxProtocolTable, EveryLibraryResultHasWords) {
    // Every code from err_dll_no_init through err_appl_Mutextimeout, inclusive, must have a result
    // row with a meaning text.
    for (uint16_t code = err_dll_no_init; code <= err_appl_Mutextimeout; ++code) {
        const kx_result_row* r = kx_find_result(code);
        ASSERT_NE(r, nullptr) << code;
        EXPECT_NE(std::string(r->meaning), "") << r->name;
    }
    // Code zero and the code one past the last library result both find no row.
    EXPECT_EQ(kx_find_result(0), nullptr);  // done
    EXPECT_EQ(kx_find_result(err_appl_Mutextimeout + 1), nullptr);
}

TEST(KxProtocolTable, ConditionsAreSingleBitsOfTheirWord) {
    for (const auto& c : kx_conditions) {
        // Subtracting one and masking clears the lowest set bit, so the result is zero only for a
        // single bit. For example, 0x20 & 0x1F = 0, but 0x30 & 0x2F = 0x20.
        EXPECT_EQ(c.mask & (c.mask - 1), 0u) << c.text;
        if (c.word != kxw_ErrorFlags1) {
            // Every word but ErrorFlags1 is a byte flag, so its mask can be at most 0x80.
            // ErrorFlags1 is the 32-bit word of the second status record.
            EXPECT_LE(c.mask, 0x80u) << c.text;
        }
        // No row may be the FLAG4 heater-check bit, because the conditions test expects that bit
        // alone to yield nothing.
        const bool heaterCheck = c.word == kxw_FLAG4 && c.mask == mask_heatcheck;
        EXPECT_FALSE(heaterCheck) << "the heater check is no fault";
    }
}

// A case gives the outstanding command's code, the event received, the number carried with that
// event and the outcome expected.
struct OutcomeCase {
    uint16_t command;
    uint8_t event;
    int datum;
    kx_outcome want;
};

TEST(KxProtocolOutcome, EachCommandEndsOnItsOwnAnswers) {
    // SET_HV ends on RX_OK, waits through queueing and status events, turns unknown on RX_Error
    // and is refused by each error event. System commands end on syscommand_OK or on their own
    // event. GetEEBlock2 waits at parts 40 and 41 and ends only at kx_request_EEBLOCK3. Dye
    // commands end on dye events, and a laser RX_OK leaves them pending.
    const OutcomeCase cases[] = {
        {kxcom_SET_HV, event_RX_OK, 18, kxo_ok},
        {kxcom_SET_HV, event_command_queued, 1, kxo_pending},
        {kxcom_SET_HV, event_syscommand_OK, 0, kxo_pending},
        {kxcom_SET_HV, event_get_system_status, 0, kxo_pending},
        {kxcom_SET_HV, event_RX_Error, 18, kxo_unknown},
        {kxcom_SET_HV, event_error_command_fail, 0, kxo_refused},
        {kxcom_SET_HV, event_error_unknow_command, 0, kxo_refused},
        {kxcom_SET_HV, event_error_command_busy, 0, kxo_refused},
        {kxcom_SET_HV, event_error_command_queue, 98, kxo_refused},
        {kxcom_SET_HV, event_kestran_closed, 0, kxo_server_gone},
        {kxcom_tx_enable, event_syscommand_OK, 0, kxo_ok},
        {kxcom_tx_enable, event_RX_OK, 0, kxo_pending},
        {kxcom_Set_comport, event_syscommand_OK, 0, kxo_pending},
        {kxcom_Set_comport, event_set_comport, 1, kxo_ok},
        {kxcom_GetSDElement, event_syscommand_OK, 0, kxo_pending},
        {kxcom_GetSDElement, event_getSDElement, 3, kxo_ok},
        {kxcom_SET_ENERGY_CORRFACT, event_syscommand_OK, 0, kxo_ok},
        {kxcom_SET_ENERGY_CORRFACT, event_RX_OK, 13, kxo_ok},
        // The EEPROM block: one part (39), or the last of three (40, 41, 42).
        {kxcom_GetEEBlock, event_RX_OK, kx_request_EEBLOCK, kxo_ok},
        {kxcom_GetEEBlock2, event_RX_OK, kx_request_EEBLOCK, kxo_ok},
        {kxcom_GetEEBlock2, event_RX_OK, 40, kxo_pending},
        {kxcom_GetEEBlock2, event_RX_OK, 41, kxo_pending},
        {kxcom_GetEEBlock2, event_RX_OK, kx_request_EEBLOCK3, kxo_ok},
        {kxcom_GetEEBlock2, event_RX_Error, 41, kxo_unknown},
        {DyxCom_SetWaveLength, event_Dyx_RX_OK, 1, kxo_ok},
        {DyxCom_SetWaveLength, event_RX_OK, 1, kxo_pending},
        {DyxCom_SetDyeIdx, event_Dyx_Rx_Error, 7, kxo_refused},
        {DyxCom_GetData, event_Dyx_RX_OK, 0, kxo_pending},
        {DyxCom_GetData, event_Dyx_GetData, 0, kxo_ok},
        {DyxCom_GetSHGArray, event_Dyx_GetSHGArray, 0, kxo_ok},
        {DyxCom_SHGArrayReload, event_Dyx_GetStatus, 0, kxo_ok},
        {kxcom_kestran_load, event_syscommand_OK, 0, kxo_pending},
    };
    for (const auto& k : cases) {
        const kx_command_row* c = kx_find_command(k.command);
        ASSERT_NE(c, nullptr) << k.command;
        // The event is printed through int because a uint8_t would stream as a character.
        EXPECT_EQ(kx_command_outcome(c, k.event, k.datum), k.want)
            << c->name << " event " << int{k.event} << " datum " << k.datum;
    }
    // A code that names no command: any answer ends it, refusals refuse it.
    EXPECT_EQ(kx_command_outcome(nullptr, event_error_unknow_command, 0), kxo_refused);
    EXPECT_EQ(kx_command_outcome(nullptr, event_syscommand_OK, 0), kxo_ok);
    EXPECT_EQ(kx_command_outcome(nullptr, event_command_queued, 1), kxo_pending);
}

TEST(KxProtocolOutcome, EventsConcernACommandByItsNumberOrByTheirKind) {
    // For RX_OK, the event's two values must equal the outstanding command's number (3) and code.
    // Changing either one, 4 for 3 or SET_ENERGY for SET_HV, makes the event not concern the
    // command.
    EXPECT_TRUE(kx_event_concerns(event_RX_OK, 3, kxcom_SET_HV, 3, kxcom_SET_HV));
    EXPECT_FALSE(kx_event_concerns(event_RX_OK, 4, kxcom_SET_HV, 3, kxcom_SET_HV));
    EXPECT_FALSE(kx_event_concerns(event_RX_OK, 3, kxcom_SET_ENERGY, 3, kxcom_SET_HV));
    // The histogram entry and the EEPROM value carry data in the owner record.
    EXPECT_TRUE(kx_event_concerns(event_getSDElement, 0x1234, 0x0001, 3, kxcom_GetSDElement));
    EXPECT_TRUE(kx_event_concerns(event_getEE, 3, 0xBEEF, 3, kxcom_ReadEE));
    // The server's end concerns every outstanding command.
    EXPECT_TRUE(kx_event_concerns(event_kestran_closed, 0, 0, 3, kxcom_SET_HV));
}

struct FitCase {
    uint16_t command;
    // The zero-based index of the field within the command's layout.
    int field;
    double value;
    bool fits;
};

// Each limit at its edge and one past it; whole numbers only where the field is an integer.
TEST(KxProtocolRanges, ValuesFitAtTheEdgeAndNotPastIt) {
    // NaN must fail every limit, since any comparison with NaN is false.
    const double nan = std::nan("");
    // SET_HV accepts whole numbers 0..100, so 60.9 fails on not being whole and 256 fails on
    // range. SET_ENERGY is real, so 12.25 fits but 512.5 does not. The 32-bit rows reach their
    // signed and unsigned edges. A field index past the layout, such as 1 for SET_HV or 3 for
    // WriteEE, never fits.
    const FitCase cases[] = {
        {kxcom_SET_HV, 0, 0, true},
        {kxcom_SET_HV, 0, 100, true},
        {kxcom_SET_HV, 0, 101, false},
        {kxcom_SET_HV, 0, 256, false},
        {kxcom_SET_HV, 0, -1, false},
        {kxcom_SET_HV, 0, 60.9, false},
        {kxcom_SET_HV, 0, nan, false},
        {kxcom_SET_HV, 1, 0, false},  // no second field
        {kxcom_SEND_FREQUENCY, 0, 200, true},
        {kxcom_SEND_FREQUENCY, 0, 201, false},
        {kxcom_SEND_QUANTITY, 0, 65535, true},
        {kxcom_SEND_QUANTITY, 0, 65536, false},
        {kxcom_send_counter, 0, 16777215, true},
        {kxcom_send_counter, 0, 16777216, false},
        {kxcom_SET_ENERGY, 0, 512, true},
        {kxcom_SET_ENERGY, 0, 512.5, false},
        {kxcom_SET_ENERGY, 0, 1e30, false},
        {kxcom_SET_ENERGY, 0, -0.1, false},
        {kxcom_SET_ENERGY, 0, 12.25, true},
        {kxcom_SET_ENERGY_CORRFACT, 0, 0.25, true},  // the widest firmware's range
        {kxcom_SET_ENERGY_CORRFACT, 0, 0.24, false},
        {kxcom_SET_ENERGY_CORRFACT, 0, 3, true},
        {kxcom_SET_ENERGY_CORRFACT, 0, 3.01, false},
        {kxcom_SetEnergycorrfact, 0, 0.01, true},
        {kxcom_SetEnergycorrfact, 0, 0, false},
        {kxcom_set_timer1, 0, 10, true},
        {kxcom_set_timer1, 0, 9, false},
        {kxcom_set_timer1, 0, 32767, true},
        {kxcom_set_timer1, 0, 32768, false},
        {DyxCom_SetConfiguration, 0, 4294967295.0, true},
        {DyxCom_SetConfiguration, 0, 4294967296.0, false},
        {DyxCom_SetConfiguration, 0, -1, false},
        {DyxCom_SetPosKIV, 0, -2147483648.0, true},
        {DyxCom_SetPosKIV, 0, 2147483648.0, false},
        {DyxCom_GetSHGArray, 0, 400, true},
        {DyxCom_GetSHGArray, 0, 399, false},
        {DyxCom_GetSHGArray, 0, 810, true},
        {DyxCom_GetSHGArray, 0, 811, false},
        {DyxCom_GetSHGArray, 1, 64, true},
        {DyxCom_GetSHGArray, 1, 65, false},
        {DyxCom_GetSHGArray, 1, 0, false},
        {kxcom_WriteEE, 2, 65535, true},
        {kxcom_WriteEE, 2, 65536, false},
        {kxcom_WriteEE, 3, 0, false},
        {kxcom_GASMODE, 0, 1, false},
        {kxcom_GASMODE, 1, 15, true},
        {kxcom_GASMODE, 1, 16, false},
    };
    for (const auto& k : cases) {
        const kx_command_row* c = kx_find_command(k.command);
        ASSERT_NE(c, nullptr);
        // kx_value_fits returns an integer, so it is compared with the expectation as non-zero.
        EXPECT_EQ(kx_value_fits(c, k.field, k.value) != 0, k.fits)
            << c->name << " field " << k.field + 1 << " value " << k.value;
    }
}

// Every field of every command: its low and high end written into a parameter read back the
// same and pass the server's check; the field's bytes one past the end do not.
TEST(KxProtocolRanges, EveryFieldRoundTripsThroughTheParameter) {
    for (const auto& c : kx_commands) {
        for (int i = 0; i < kx_layout_fields(c.layout); ++i) {
            for (double v : {c.lo[i], c.hi[i]}) {
                // Each value starts from a zeroed parameter.
                tparam p{};
                // Every field is first set to its low end, so the other fields are in range when
                // the whole parameter is checked. Only then does field i get the value under test.
                for (int j = 0; j < kx_layout_fields(c.layout); ++j)
                    kx_param_set_field(&c, &p, j, c.lo[j]);
                kx_param_set_field(&c, &p, i, v);
                // A real field is stored as a float, so the expected read-back is v rounded
                // through float. Compared as a double, a limit such as 0.1 would not match.
                const double want =
                    kx_field_is_real(c.layout) ? static_cast<double>(static_cast<float>(v)) : v;
                EXPECT_EQ(kx_param_field(&c, &p, i), want) << c.name << " field " << i + 1;
                // Both ends of each field must pass the server's whole-parameter check.
                EXPECT_TRUE(kx_param_in_range(&c, &p)) << c.name << " field " << i + 1;
            }
        }
    }
    struct Raw {
        uint16_t command;
        uint32_t l1;
        bool inRange;
    };
    // Raw patterns are written into l1 and read through each command's layout. SET_HV reads only
    // the low byte, so 0xFFFFFF46 is 70 and fits. set_timer1 reads 0xFFFF as -1, below its low of
    // 10. send_counter reads 0xFFFFFFFF as -1, below zero.
    const Raw raw[] = {
        {kxcom_SET_HV, 100, true},
        {kxcom_SET_HV, 101, false},
        {kxcom_SET_HV, 0xFFFFFF00u + 70, true},  // the high bytes are no field of B1
        {kxcom_SEND_QUANTITY, 0x10000u, true},   // w2 is no field of w1
        {kxcom_set_timer1, 0xFFFFu, false},      // i1 = -1
        {DyxCom_SetConfiguration, 0xFFFFFFFFu, true},
        {kxcom_send_counter, 0xFFFFFFFFu, false},  // l1 = -1
        {kxcom_WriteEE, 0xFFFF0000u, true},
    };
    for (const auto& r : raw) {
        const kx_command_row* c = kx_find_command(r.command);
        tparam p{};
        // The unsigned pattern goes in through the signed l1 member.
        p.l1 = static_cast<int32_t>(r.l1);
        EXPECT_EQ(kx_param_in_range(c, &p) != 0, r.inRange) << c->name << " " << std::hex << r.l1;
    }
    tparam p{};
    // A NaN real field must fail the range check of a real-layout command.
    p.r1 = std::nanf("");
    EXPECT_FALSE(kx_param_in_range(kx_find_command(kxcom_SET_ENERGY), &p));
}

TEST(KxProtocolConditions, EachTextOnceInTableOrder) {
    // Zeroed records hold no active condition. The output array has room for eight.
    TKestranStatus k{};
    TLaserStatus2 s2{};
    const kx_condition_row* out[8];
    EXPECT_EQ(kx_active_conditions(&k, &s2, out, 8), 0u);
    // The heater check alone is normal operation.
    k.FLAG4 = mask_heatcheck;
    EXPECT_EQ(kx_active_conditions(&k, &s2, out, 8), 0u);
    // Housing open in both records counts once; a warning after the fault.
    k.FLAG5 = mask_houserror | mask_gastempfail;
    s2.ul_ErrorFlags1 = static_cast<int32_t>(maskN_EnclosureError | maskN_StepperError);
    ASSERT_EQ(kx_active_conditions(&k, &s2, out, 8), 3u);
    EXPECT_STREQ(out[0]->text, "housing open");
    EXPECT_EQ(out[0]->kind, kxc_interlock);
    EXPECT_STREQ(out[1]->text, "attenuator stepper fault");
    EXPECT_EQ(out[1]->kind, kxc_fault);
    EXPECT_STREQ(out[2]->text, "gas temperature high");
    EXPECT_EQ(out[2]->kind, kxc_warning);
    // Room for fewer: the count is still the whole.
    EXPECT_EQ(kx_active_conditions(&k, &s2, out, 1), 3u);
}

TEST(KxProtocolConditions, EveryRowShowsAloneFromItsOwnBit) {
    // Sets only this row's bit in its own word, with both records otherwise zeroed. The byte casts
    // keep the whole mask, since the single-bit test limits byte words to 0x80.
    for (const auto& row : kx_conditions) {
        TKestranStatus k{};
        TLaserStatus2 s2{};
        switch (row.word) {
            case kxw_FLAG3:
                k.FLAG3 = static_cast<uint8_t>(row.mask);
                break;
            case kxw_FLAG4:
                k.FLAG4 = static_cast<uint8_t>(row.mask);
                break;
            case kxw_FLAG5:
                k.FLAG5 = static_cast<uint8_t>(row.mask);
                break;
            case kxw_FLAG7:
                k.FLAG7 = static_cast<uint8_t>(row.mask);
                break;
            // The default branch covers ErrorFlags1, the word of the second status record.
            default:
                s2.ul_ErrorFlags1 = static_cast<int32_t>(row.mask);
                break;
        }
        const kx_condition_row* out[4];
        // Exactly one condition must show, and it must be this row. So no other row reads this
        // row's bit.
        ASSERT_EQ(kx_active_conditions(&k, &s2, out, 4), 1u) << row.text;
        EXPECT_STREQ(out[0]->text, row.text);
    }
}

}  // namespace
