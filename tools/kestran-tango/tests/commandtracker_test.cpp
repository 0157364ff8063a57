// The commands that wait for their final event: which events end which command, the server's
// end, time-outs that free the slot, slots running out, numbers that wrap, and an answer from
// another thread while the caller waits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/kestran-tango/commandtracker.h"

namespace {

using namespace std::chrono_literals;
using kx::tango::TCommandTracker;
using kx::tango::TResultKind;

const kx_command_row& row(uint16_t code) {
    return *kx_find_command(code);
}

TEST(TangoCommandTracker, TheFinalEventOfItsNumberEndsACommand) {
    struct Case {
        const char* name;
        uint8_t event;
        int numberOffset;  // added to the command's number
        uint16_t command;  // the code the event carries
        bool ends;
        TResultKind kind;
    };
    const Case cases[] = {
        {"answer", event_RX_OK, 0, kxcom_SET_HV, true, TResultKind::Done},
        {"refusal", event_error_command_fail, 0, kxcom_SET_HV, true, TResultKind::Refused},
        {"no answer from the laser", event_RX_Error, 0, kxcom_SET_HV, true,
         TResultKind::OutcomeUnknown},
        {"queued", event_command_queued, 0, kxcom_SET_HV, false, TResultKind::Timeout},
        {"another command's answer", event_RX_OK, 1, kxcom_SET_HV, false, TResultKind::Timeout},
        // 96 goes to the requester alone: its number is enough.
        {"answer with another code", event_RX_OK, 0, kxcom_LASER_ON, true, TResultKind::Done},
    };
    for (const Case& c : cases) {
        TCommandTracker t;
        const uint16_t nr = t.Begin(row(kxcom_SET_HV));
        ASSERT_NE(nr, 0);
        t.OnEvent(c.event, 0, static_cast<uint16_t>(nr + c.numberOffset), c.command);
        const auto r = t.Wait(nr, 0ms);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        if (c.ends) {
            EXPECT_EQ(r.event, c.event) << c.name;
        }
        EXPECT_EQ(t.Pending(), 0u) << c.name;
    }
}

TEST(TangoCommandTracker, AnEventToAllClientsEndsOnlyTheCommandWhoseCodeItCarries) {
    TCommandTracker t;
    const uint16_t nr = t.Begin(row(kxcom_Set_comport));
    // Another client's port selection with the same number.
    t.OnEvent(event_set_comport, 1, nr, kxcom_SET_HV);
    EXPECT_EQ(t.Wait(nr, 0ms).kind, TResultKind::Timeout);
    const uint16_t nr2 = t.Begin(row(kxcom_Set_comport));
    t.OnEvent(event_set_comport, 1, nr2, kxcom_Set_comport);
    EXPECT_EQ(t.Wait(nr2, 0ms).kind, TResultKind::Done);
}

TEST(TangoCommandTracker, TheHistogramEntryEndsTheOldestCommandWaitingForIt) {
    TCommandTracker t;
    const uint16_t hv = t.Begin(row(kxcom_SET_HV));
    const uint16_t a = t.Begin(row(kxcom_GetSDElement));
    const uint16_t b = t.Begin(row(kxcom_GetSDElement));
    // The entry's data stands where the number would be.
    t.OnEvent(event_getSDElement, 7, 0x1234, 0x0000);
    EXPECT_EQ(t.Wait(a, 0ms).kind, TResultKind::Done);
    EXPECT_EQ(t.Wait(b, 0ms).kind, TResultKind::Timeout);
    EXPECT_EQ(t.Wait(hv, 0ms).kind, TResultKind::Timeout);
}

TEST(TangoCommandTracker, TheServersEndEndsEveryCommand) {
    TCommandTracker t;
    const uint16_t a = t.Begin(row(kxcom_SET_HV));
    const uint16_t b = t.Begin(row(kxcom_LASER_ON));
    t.OnEvent(event_kestran_closed, 0, 0, 0);  // 112 alone ends by the table too
    t.ServerGone(event_kestran_closed);
    for (uint16_t nr : {a, b}) {
        const auto r = t.Wait(nr, 0ms);
        EXPECT_EQ(r.kind, TResultKind::ServerGone);
        EXPECT_EQ(r.event, event_kestran_closed);
    }
}

TEST(TangoCommandTracker, ATimeOutFreesTheSlotAndALateAnswerIsIgnored) {
    TCommandTracker t;
    const uint16_t nr = t.Begin(row(kxcom_SET_HV));
    EXPECT_EQ(t.Wait(nr, 1ms).kind, TResultKind::Timeout);
    EXPECT_EQ(t.Pending(), 0u);
    t.OnEvent(event_RX_OK, 0, nr, kxcom_SET_HV);
    const uint16_t next = t.Begin(row(kxcom_SET_HV));
    EXPECT_NE(next, nr);
    EXPECT_EQ(t.Wait(next, 0ms).kind, TResultKind::Timeout);
    // An answer that came before the wait is kept for it.
    const uint16_t early = t.Begin(row(kxcom_SET_HV));
    t.OnEvent(event_RX_OK, 0, early, kxcom_SET_HV);
    EXPECT_EQ(t.Wait(early, 0ms).kind, TResultKind::Done);
}

TEST(TangoCommandTracker, SlotsRunOutAndNumbersWrapPastThoseInUse) {
    TCommandTracker t;
    std::vector<uint16_t> numbers;
    for (std::size_t i = 0; i < TCommandTracker::kSlots; ++i) {
        numbers.push_back(t.Begin(row(kxcom_SET_HV)));
        EXPECT_EQ(numbers.back(), i + 1);
    }
    EXPECT_EQ(t.Begin(row(kxcom_SET_HV)), 0);
    // Free all but the first, then go round the whole number range.
    for (std::size_t i = 1; i < numbers.size(); ++i) t.Cancel(numbers[i]);
    uint16_t last = 0;
    for (int i = 0; i < 0x7FFF; ++i) {
        last = t.Begin(row(kxcom_SET_HV));
        ASSERT_NE(last, 0);
        ASSERT_NE(last, numbers[0]);  // still waiting: never given twice
        ASSERT_LE(last, 0x7FFF);
        t.Cancel(last);
    }
    EXPECT_EQ(t.Pending(), 1u);
}

TEST(TangoCommandTracker, AnAnswerFromTheReadingThreadWakesTheWaiter) {
    TCommandTracker t;
    const uint16_t nr = t.Begin(row(kxcom_SET_HV));
    std::thread reader([&] {
        t.OnEvent(event_command_queued, 1, nr, kxcom_SET_HV);
        t.OnEvent(event_RX_OK, 0, nr, kxcom_SET_HV);
    });
    const auto r = t.Wait(nr, 60s);
    reader.join();
    EXPECT_EQ(r.kind, TResultKind::Done);
    EXPECT_EQ(r.event, event_RX_OK);
}

}  // namespace
