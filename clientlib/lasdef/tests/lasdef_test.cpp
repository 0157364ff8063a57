// lasdef_test.cpp - the shared records and codes as C++ code uses them: constants in constant
// expressions and case labels, the byte image of the parameter views and of packed fields,
// and the per-process pointer table inside a private status copy.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "clientlib/lasdef/lasdef.h"

namespace {

// Copies the object's bytes into an array of the same size, giving a value gtest can compare with
// an expected byte list. memcpy reads the representation without casting pointers between types.
template <typename T>
std::array<unsigned char, sizeof(T)> bytesOf(const T& v) {
    std::array<unsigned char, sizeof(T)> out{};
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

// Usable in a switch: a client's event dispatch.
constexpr int eventGroup(unsigned code) {
    // Because the function is constexpr and uses the codes as case labels, it compiles only if
    // each listed event code is a constant and no two share a value.
    switch (code) {
        case event_RX_OK:
        case event_syscommand_OK:
        case event_command_queued:
            return 1;
        case event_error_command_fail:
        case event_error_unknow_command:
        case event_error_command_busy:
        case event_error_command_queue:
            return 2;
        case event_Dyx_GetStatus:
        case event_Dyx_RX_OK:
            return 3;
        default:
            return 0;
    }
}

TEST(LasdefConstants, UsableInConstantExpressions) {
    static_assert(eventGroup(event_RX_OK) == 1);
    // 133 must be one of the four error codes of group 2.
    static_assert(eventGroup(133) == 2);
    static_assert(eventGroup(event_kestran_closed) == 0);
    // Since maskN_TestMode is bit 31, the other two masks together supply 0x6.
    constexpr std::uint32_t running = maskN_LasOn | maskN_LasWorking | maskN_TestMode;
    static_assert(running == 0x80000006u);
    static_assert((mask_lason | mask_laswork) == 0x60);
    static_assert(mask_bKIVOption == (mask_bKIV200Option | mask_bKIV300Option));
    static_assert(kxcom_SetFrequency == kxcom_SEND_FREQUENCY &&
                  kxcom_SetQuantity == kxcom_SEND_QUANTITY);
    std::array<std::uint32_t, maxappl> slots{};
    EXPECT_EQ(slots.size(), 10u);
    EXPECT_EQ(eventGroup(event_Dyx_RX_OK), 3);
}

// Each write changes only its own view's bytes and leaves the rest as they were.
TEST(LasdefParam, EveryViewWritesTheSameFourBytes) {
    tparam p{};
    p.l1 = 0x04030201;
    EXPECT_EQ(bytesOf(p), (std::array<unsigned char, 4>{1, 2, 3, 4}));
    p.w2 = 0xFFFE;
    EXPECT_EQ(bytesOf(p), (std::array<unsigned char, 4>{1, 2, 0xFE, 0xFF}));
    // -2 is 0xFFFE, stored as FE FF in the low half, while the high half keeps FE FF from the w2
    // write.
    p.i1 = -2;
    EXPECT_EQ(bytesOf(p), (std::array<unsigned char, 4>{0xFE, 0xFF, 0xFE, 0xFF}));
    // The bytes 00 00 80 3F form the little-endian float 0x3F800000, which is 1.0.
    p.B3 = 0x80;
    p.B4 = 0x3F;
    p.B1 = 0;
    p.B2 = 0;
    float r = 0;
    std::memcpy(&r, &p, sizeof r);
    EXPECT_EQ(r, 1.0f);
}

TEST(LasdefRecords, StatusFlagsKeepBit31AtTheirOffset) {
    TLaserStatus2 s{};
    // The flag fields are signed 32-bit, so the bit-31 masks are cast on the way in and cast back
    // to unsigned before masking.
    s.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_TestMode | maskN_LasReady);
    s.ul_StatusFlags2 = static_cast<std::int32_t>(maskNS2_HideBootModeWarning);
    s.uc_LaserType2 = maskN_RelTrgLaserOn;
    const auto b = bytesOf(s);
    // ul_StatusFlags1 sits at 30, so maskN_LasReady lands in byte 30 and bit 31 in byte 33.
    // ul_StatusFlags2 at 34 puts its bit 31 in byte 37, and uc_LaserType2 is byte 47.
    EXPECT_EQ(b[30], 0x01);
    EXPECT_EQ(b[33], 0x80);
    EXPECT_EQ(b[37], 0x80);
    EXPECT_EQ(b[47], 0x40);
    EXPECT_NE(static_cast<std::uint32_t>(s.ul_StatusFlags1) & maskN_TestMode, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(s.ul_StatusFlags1) & maskN_LasOn, 0u);
}

TEST(LasdefRecords, BlockCommandCarriesItsDataBlockInTheRing) {
    auto queue = std::make_unique<tdllqueuerec>();
    std::memset(queue.get(), 0, sizeof(tdllqueuerec));
    tZRL_EE_SendData send{};
    send.sel = 5;
    send.pw = 0x1234;
    send.mode = 'W';
    send.count = 2;
    send.data.w1 = 0xBEEF;
    static_assert(sizeof send <= sizeof queue->RecBuf[0]);
    // Slot 3 of the data ring pairs with slot 3 of the command ring. The data starts at 244 + 140
    // * 3 = 664.
    std::memcpy(queue->RecBuf[3], &send, sizeof send);
    queue->commandqueue[3].command.commandID = ZrlCom_SetEE;
    // queuein 4 names the slot after the one just filled.
    queue->queuein = 4;
    const auto* raw = reinterpret_cast<const unsigned char*>(queue.get());
    // Command slot 3 starts at 4 + 12 * 3 = 40, and its code sits 6 bytes in.
    EXPECT_EQ(raw[4 + 12 * 3 + 6], 0x00);  // ZrlCom_SetEE = 0xE800, little-endian
    EXPECT_EQ(raw[4 + 12 * 3 + 7], 0xE8);
    // sel is at 0, pw's low byte 0x34 at 1, mode at 3, and data.w1 starts at 6, low byte first.
    EXPECT_EQ(raw[244 + 140 * 3 + 0], 5);
    EXPECT_EQ(raw[244 + 140 * 3 + 1], 0x34);
    EXPECT_EQ(raw[244 + 140 * 3 + 3], 'W');
    EXPECT_EQ(raw[244 + 140 * 3 + 6], 0xEF);
    EXPECT_EQ(raw[244 + 140 * 3 + 7], 0xBE);
    // Block commands carrying a data block are coded from 0xC000 up.
    EXPECT_GE(queue->commandqueue[3].command.commandID, 0xC000);
}

TEST(LasdefRecords, PointerTableSitsInThePrivateStatusCopy) {
    // tdaten is about 1.4 MB, so it lives on the heap; make_unique value-initializes it to zero.
    auto block = std::make_unique<tdaten>();
    auto copy = std::make_unique<tstatusrec>();
    std::memcpy(copy.get(), &block->status, sizeof(tstatusrec));
    // The braces zero all twelve pointers, so the four left unset read back as null.
    tPointerArray table{};
    table.paf_LaserStatus2 = reinterpret_cast<TLaserStatus2*>(block->LaserStatus2);
    table.paf_EnergyArray = block->EnergyArray;
    table.paf_LogData = &block->LogData;
    table.paf_EEBuffer = block->EEBuffer;
    // Only the table's byte image is stored, in the 1024-byte PointerArray of the private copy,
    // and it is recovered with memcpy.
    std::memcpy(copy->PointerArray, &table, sizeof table);
    EXPECT_EQ(sizeof(tPointerArray), sizeof(void*) == 8 ? 96u : 48u);

    tPointerArray back{};
    std::memcpy(&back, copy->PointerArray, sizeof back);
    EXPECT_EQ(back.pdummy1, nullptr);
    EXPECT_EQ(back.pdummy4, nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(block.get());
    // The offsets match the layout check: LaserStatus2 at 6888, EnergyArray at 11020, LogData at
    // 1312057 and EEBuffer at 1212056.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(back.paf_LaserStatus2) - base, 6888);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(back.paf_EnergyArray) - base, 11020);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(back.paf_LogData) - base, 1312057);
    EXPECT_EQ(back.paf_EEBuffer - base, 1212056);
}

}  // namespace
