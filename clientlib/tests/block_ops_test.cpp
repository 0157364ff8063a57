// The block operations on an in-memory block: command ring limits and wrap-around, drains,
// repair of a ring with impossible indexes, registration scan and counters, notification
// targets, the closing publication.
#include "clientlib/block_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kx::clientlib {
namespace {

// Owns a zeroed tdaten on the heap, so each test starts from an empty block; the operators let
// tests pass *b and reach fields with b->.
struct Block {
    std::unique_ptr<tdaten> d = std::make_unique<tdaten>();
    Block() { std::memset(d.get(), 0, sizeof(tdaten)); }
    tdaten& operator*() { return *d; }
    tdaten* operator->() { return d.get(); }
};

// Builds a command message with the given command ID and first parameter, client ID 5 and command
// number 1; every other field is zero.
TCommandMsg cmd(uint16_t id, int32_t l1 = 0, int32_t ap = 5) {
    TCommandMsg c{};
    c.ApId = ap;
    c.commandnr = 1;
    c.command.commandID = id;
    c.command.param.l1 = l1;
    return c;
}

// The ring has 20 slots but holds at most 19 pending commands; any append is refused with 260
// while the server queue fill is 80. An index outside 0..19 resets the ring before the append.
TEST(CommandRing, AppendLimitsFollowPendingCountAndServerQueue) {
    struct Case {
        int16_t in, out;
        uint8_t queuefill;
        uint16_t result;
        int16_t inAfter;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1},       // empty ring
        {18, 19, 0, 260, 18},  // 19 pending: refused
        {19, 0, 0, 260, 19},   // 19 pending
        {19, 1, 0, 0, 0},      // stores into slot 19 and wraps
        {0, 0, 80, 260, 0},    // server queue at its limit, ring empty
        {0, 0, 79, 0, 1},      //
        {25, 3, 0, 0, 1},      // impossible index: reset ring, then append
        {-1, 0, 0, 0, 1},      //
        {2, 20, 0, 0, 1},      //
    };
    for (const auto& c : cases) {
        Block b;
        b->queue.queuein = c.in;
        b->queue.queueout = c.out;
        b->status.queuefill = c.queuefill;
        // The slot the command should land in: queuein when both indexes are valid, otherwise slot
        // 0 after the reset.
        const int16_t slot = (c.in >= 0 && c.in < 20 && c.out >= 0 && c.out < 20) ? c.in : 0;
        EXPECT_EQ(ringAppend(*b, cmd(4114, 77), nullptr), c.result) << c.in << "/" << c.out;
        EXPECT_EQ(b->queue.queuein, c.inAfter) << c.in << "/" << c.out;
        if (c.result == 0) {
            const TCommandMsg stored = b->queue.commandqueue[slot];
            EXPECT_EQ(stored.command.commandID, 4114);
            // The + 0 turns the member into a plain value before EXPECT_EQ takes it by reference.
            EXPECT_EQ(stored.command.param.l1 + 0, 77);
        }
    }
}

// Starting at 7, 19 appends wrap queuein to 6, since (7 + 19) mod 20 = 6, and leave 19 pending.
TEST(CommandRing, NineteenFitTheTwentiethIsRefusedDrainLeavesZero) {
    Block b;
    b->queue.queuein = 7;
    b->queue.queueout = 7;
    for (int i = 0; i < 19; ++i) ASSERT_EQ(ringAppend(*b, cmd(4114 + (i % 3)), nullptr), 0);
    EXPECT_EQ(ringPending(b->queue), 19);
    EXPECT_EQ(ringAppend(*b, cmd(4114), nullptr), err_command_queue_full);

    alignas(8) tdllqueuerec taken{};
    // The drain hands over indexes and commands as they were and then zeroes the block's ring,
    // checked byte by byte below.
    ringDrain(*b, taken);
    EXPECT_EQ(taken.queueout, 7);
    EXPECT_EQ(taken.queuein, 6);
    EXPECT_EQ(ringPending(taken), 19);
    const auto* raw = reinterpret_cast<const unsigned char*>(&b->queue);
    for (std::size_t i = 0; i < sizeof(tdllqueuerec); ++i) ASSERT_EQ(raw[i], 0) << i;
}

// Command IDs from 0xC000 up carry a 140-byte data block, stored in RecBuf at the command's slot.
TEST(CommandRing, BlockCommandsCopyTheirDataBlock) {
    Block b;
    unsigned char data[140];
    for (int i = 0; i < 140; ++i) data[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(ringAppend(*b, cmd(0xC002), data), 0);
    EXPECT_EQ(std::memcmp(b->queue.RecBuf[0], data, 140), 0);
    ASSERT_EQ(ringAppend(*b, cmd(0xBFFF), data), 0);  // below 0xC000: no block
    EXPECT_EQ(b->queue.RecBuf[1][0], 0);
    std::memset(b->queue.RecBuf[2], 0x55, 140);
    // The 0x55 filling shows that a missing data block overwrites the slot with zeros rather than
    // leaving old bytes.
    ASSERT_EQ(ringAppend(*b, cmd(0xE800), nullptr), 0);  // no block given: zeros
    EXPECT_EQ(b->queue.RecBuf[2][139], 0);
}

// With impossible indexes the drain hands over an empty ring, both indexes 0 and no commands, even
// though a slot held one.
TEST(CommandRing, DrainRepairsImpossibleIndexes) {
    Block b;
    b->queue.queuein = 300;
    b->queue.queueout = -7;
    b->queue.commandqueue[3] = cmd(4114);
    alignas(8) tdllqueuerec taken{};
    ringDrain(*b, taken);
    EXPECT_EQ(taken.queuein, 0);
    EXPECT_EQ(taken.queueout, 0);
    EXPECT_EQ(taken.commandqueue[3].command.commandID + 0, 0);
}

// The scan takes the first free slot or stops at a slot with the same handle. A dye-module
// registration also sets DyxFlag and raises anzappDyx.
TEST(Registration, ScanStopsAtFirstMatchOrFreeSlot) {
    Block b;
    EXPECT_EQ(registerHandle(*b, 0xA, false), 0);
    EXPECT_EQ(registerHandle(*b, 0xB, true), 0);
    EXPECT_EQ(registerHandle(*b, 0xC, false), 0);
    EXPECT_EQ(registerHandle(*b, 0xB, false), err_appl_already_registered);
    EXPECT_EQ(b->info.anzapp, 3);
    EXPECT_EQ(b->info.anzappDyx, 1);

    EXPECT_EQ(releaseHandle(*b, 0xB), 0);
    EXPECT_EQ(b->info.anzappDyx, 0);
    EXPECT_EQ(b->DyxFlag[1], 0);
    // Slot 1 is free again and comes before the existing 0xC in slot 2, so the scan stores the
    // handle a second time.
    EXPECT_EQ(registerHandle(*b, 0xC, false), 0);  // lands in the freed slot 2 as well
    EXPECT_EQ(b->appl[1], 0xCu);
    EXPECT_EQ(b->appl[2], 0xCu);
    EXPECT_EQ(b->info.anzapp, 3);
    EXPECT_EQ(releaseHandle(*b, 0xD), err_appl_register_wrongId);
}

// The table has 10 slots; handles 2, 4, 6, 8 and 10 register as dye-module clients.
TEST(Registration, LimitsAndBrokenCounters) {
    Block b;
    for (uint32_t h = 1; h <= 10; ++h) ASSERT_EQ(registerHandle(*b, h, h % 2 == 0), 0);
    EXPECT_EQ(registerHandle(*b, 11, false), err_appl_register_full);
    // The full counter is checked before the scan, so a handle that is already registered still
    // gets the full error.
    EXPECT_EQ(registerHandle(*b, 3, false), err_appl_register_full);  // counter says full
    EXPECT_EQ(b->info.anzappDyx, 5);

    Block empty;
    EXPECT_EQ(releaseHandle(*empty, 1), err_appl_register_wrongId);

    // Counters a broken process left: never below zero, never past the table.
    Block broken;
    broken->info.anzapp = 1;
    broken->info.anzappDyx = 0;
    broken->appl[4] = 9;
    broken->DyxFlag[4] = 7;
    // The nonzero DyxFlag of 7 is cleared along with the slot, and both counters stay at zero
    // instead of going negative.
    EXPECT_EQ(releaseHandle(*broken, 9), 0);
    EXPECT_EQ(broken->info.anzapp, 0);
    EXPECT_EQ(broken->info.anzappDyx, 0);
    broken->info.anzapp = 200;
    EXPECT_EQ(registerHandle(*broken, 5, false), err_appl_register_full);
    broken->info.anzapp = 3;  // says room, but every slot is taken
    for (int i = 0; i < 10; ++i) broken->appl[i] = 100 + i;
    EXPECT_EQ(registerHandle(*broken, 5, false), err_appl_register_full);
}

// Handles 2, 5 and 9 sit in slots 1, 4 and 8. Freeing them drops anzapp from 10 to 7 and anzappDyx
// from 2 to 1, because only handle 2 was a dye-module client.
TEST(Registration, StaleSlotsAreFreedAsAReleaseWouldFreeThem) {
    Block b;
    for (uint32_t h = 1; h <= 10; ++h) ASSERT_EQ(registerHandle(*b, h, h == 2 || h == 3), 0);
    auto dead = [](uint32_t h) { return h == 2 || h == 5 || h == 9; };
    EXPECT_EQ(releaseStale(*b, dead), 3);
    EXPECT_EQ(b->info.anzapp, 7);
    EXPECT_EQ(b->info.anzappDyx, 1);
    for (int i : {1, 4, 8}) {
        EXPECT_EQ(b->appl[i], 0u) << i;
        EXPECT_EQ(b->DyxFlag[i], 0) << i;
    }
    EXPECT_EQ(b->DyxFlag[2], 1);  // the live dye-module client keeps its flag
    // A second pass finds nothing to free. A new registration then takes the first freed slot,
    // slot 1.
    EXPECT_EQ(releaseStale(*b, dead), 0);
    EXPECT_EQ(registerHandle(*b, 20, false), 0);
    EXPECT_EQ(b->appl[1], 20u);

    // Counters that a broken process left too low stay at zero.
    Block broken;
    broken->appl[3] = 7;
    broken->DyxFlag[3] = 1;
    EXPECT_EQ(releaseStale(*broken, [](uint32_t) { return true; }), 1);
    EXPECT_EQ(broken->info.anzapp, 0);
    EXPECT_EQ(broken->info.anzappDyx, 0);
    EXPECT_EQ(broken->appl[3], 0u);
    EXPECT_EQ(broken->DyxFlag[3], 0);
}

// all visits every occupied slot in table order, so handle 13 comes twice. dyx takes only occupied
// slots with a flag. one yields a registered positive handle once.
TEST(Notification, TargetsFollowSlotsFlagsAndHandle) {
    Block b;
    b->appl[0] = 11;
    b->appl[2] = 13;
    b->DyxFlag[2] = 1;
    b->appl[5] = 16;
    b->appl[7] = 13;
    b->DyxFlag[9] = 1;  // flag on a free slot: nobody
    auto collect = [&](Targets t, int32_t h) {
        std::vector<uint32_t> v;
        forEachTarget(*b, t, h, [&](uint32_t x) { v.push_back(x); });
        return v;
    };
    EXPECT_EQ(collect(Targets::all, 0), (std::vector<uint32_t>{11, 13, 16, 13}));
    EXPECT_EQ(collect(Targets::dyx, 0), (std::vector<uint32_t>{13}));
    EXPECT_EQ(collect(Targets::one, 13), (std::vector<uint32_t>{13}));
    EXPECT_TRUE(collect(Targets::one, 0).empty());
    EXPECT_TRUE(collect(Targets::one, -5).empty());
    EXPECT_TRUE(collect(Targets::one, 99).empty());

    Tkxmsg m{};
    m.msg = 96;
    m.dat = 0x1234;
    m.own.command = 4114;
    // Worked value: the message goes in the low byte, the low byte of dat (0x34) in the second
    // byte, and the command in the upper 16 bits.
    EXPECT_EQ(clientLParam(m), 96u + 0x34u * 256u + 4114u * 65536u);
}

// The publication copies only the published part of the status, so InfoArray stays zero. Closing
// then clears initstat and kxhand, takes the dock count from 3 to 2, and leaves a zero client
// count at zero.
TEST(Publication, ClosingPublicationClearsServerAndNeverUnderflows) {
    Block b;
    tstatusrec st{};
    st.size = sizeof(tstatusrec);
    st.initstat = 1;
    st.anzapp32 = 0;
    st.anzdock32 = 3;
    st.InfoArray[0] = 0x77;  // beyond the published part: not copied
    b->kxhand = 42;
    publishStatus(*b, &st);
    markServerClosed(*b);
    EXPECT_EQ(b->status.size, sizeof(tstatusrec));
    EXPECT_EQ(b->status.initstat, 0);
    EXPECT_EQ(b->kxhand, 0u);
    EXPECT_EQ(b->status.anzapp32, 0);
    EXPECT_EQ(b->status.anzdock32, 2);
    EXPECT_EQ(b->status.InfoArray[0], 0);
}

}  // namespace
}  // namespace kx::clientlib
