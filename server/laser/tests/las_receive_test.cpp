// TLas reception: the receive ring, validation of the framings, error accounting, and the
// decoders of status, version, release, time, energy-monitor, EEPROM and clock replies.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/tests/las_peer.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// `text` with one character changed (std::string::replace on a temporary trips GCC 12's
// -Wrestrict false positive in optimised builds).
std::string withCharAt(std::string text, std::size_t at, char c) {
    // The string arrives by value, so the caller's line stays intact; at() throws
    // std::out_of_range for a position past the end instead of writing outside the string.
    text.at(at) = c;
    return text;
}

// Each test gets a fresh TLas wired to buffers owned here, so decoded EEPROM images, energy series
// and monitor records can be read back directly. The counters record how often each notification
// fired, because several tests check that a faulty reply fires nothing.
class Receive : public ::testing::Test {
protected:
    // SetSharedAreas takes seven areas: the first and fourth are null, and the others point at
    // this fixture's monitor record, EEPROM bytes, energy series, timeline and histogram. Tests
    // that build their own local TLas skip this wiring, so their events go uncounted and their
    // areas stay unset.
    void SetUp() override {
        las.SetSharedAreas(
            {nullptr, &pem, ee.data(), nullptr, energy.data(), timeline.data(), hist.data()});
        las.OnGetStatus = [this](TLas&) { ++statusEvents; };
        las.OnGetVersion = [this](TLas&) { ++versionEvents; };
        las.OnGetRelease = [this](TLas&) { ++releaseEvents; };
        las.OnGetSerNumber = [this](TLas&) { ++serialEvents; };
        las.OnGetCRC16 = [this](TLas&) { ++crcEvents; };
        las.OnGetTime = [this](TLas&) { ++timeEvents; };
        las.OnGetPemData = [this](TLas&) { ++pemEvents; };
        // EEPROM notifications carry an address and a value. They are logged in order as pairs so
        // a test can compare the whole sequence, such as the two {128, 0} entries that range reads
        // produce.
        las.OnGetEE = [this](TLas&, std::uint8_t adr, std::uint16_t value) {
            eeEvents.push_back({adr, value});
        };
        // The clock source returns the fixture's `now`, so recorded time stamps can be compared
        // against it exactly. EnergyMonitorData treats one unit as a day, converting milliseconds
        // with 1/86400000.
        las.SetDateTimeSource([this] { return now; });
    }
    // Asks whether a request of this kind is queued. The owner handed to getsendbusy is a default
    // town, so the answer does not depend on who queued it.
    bool pending(tsendcom kind) const {
        town own{};
        return las.getsendbusy(kind, own);
    }
    // Views the raw EEPROM byte buffer as the decoded image record, so tests read back the fields
    // a block reply wrote.
    const tZRL_EE_Daten1& image() const {
        return *reinterpret_cast<const tZRL_EE_Daten1*>(ee.data());
    }

    // The second status record as the shell publishes it.
    TLaserStatus2 status2() const { return Status2Of(las.State()); }

    TLas las;
    tPemDataRec pem{};
    // Sized by dEEBufferSize so the image cast in image() covers the whole record.
    std::vector<std::uint8_t> ee = std::vector<std::uint8_t>(dEEBufferSize);
    std::vector<float> energy = std::vector<float>(dEnergySeriesSize);
    std::vector<double> timeline = std::vector<double>(dEnergySeriesSize);
    std::vector<std::int32_t> hist = std::vector<std::int32_t>(256);
    // A fixed, nonzero time stamp, so time stamps derived from it can be checked with plain
    // arithmetic.
    double now = 46000.5;
    int statusEvents = 0, versionEvents = 0, releaseEvents = 0, serialEvents = 0, crcEvents = 0;
    int timeEvents = 0, pemEvents = 0;
    std::vector<std::pair<int, int>> eeEvents;
};

// ---- ring ----

TEST_F(Receive, TwoLinesInOneChunkAreEvaluatedOneByOne) {
    // An eight-character short reply followed by the four-character error reply ESC ESC '5' CR,
    // both delivered in one chunk.
    const std::string two = shortreply(0x0D, 0) + std::string(
                                                      "\x1B\x1B"
                                                      "5\r");
    // The first line is good, so feed reports false, while the error line still sits unread in the
    // ring.
    EXPECT_FALSE(feed(las, two));
    EXPECT_EQ(las.RxInCount(), 4u) << "the second line waits";
    // An empty chunk adds nothing but still evaluates the line left in the ring. Being an error
    // reply, that line makes the call report true.
    EXPECT_TRUE(las.EvaluateReply({}));
    EXPECT_EQ(las.ErrorKind(), '5');
    EXPECT_EQ(las.RxInCount(), 0u);
}

TEST_F(Receive, LineArrivingInPiecesIsEvaluatedWhenComplete) {
    const std::string line = shortreply(0x0D, 0);
    // Three characters without a carriage return make feed report true, the same result a faulty
    // line gives.
    EXPECT_TRUE(feed(las, line.substr(0, 3))) << "no complete line yet";
    EXPECT_EQ(las.RxInCount(), 3u);
    EXPECT_FALSE(feed(las, line.substr(3)));
    EXPECT_EQ(las.RxInCount(), 0u);
    // Once the rest arrives and the line is consumed, the write and read indices of the ring meet
    // again.
    EXPECT_EQ(las.RxInIdx(), las.RxOutIdx());
}

TEST_F(Receive, RingWrapsAroundItsEnd) {
    const std::string line = shortreply(0x0D, 0);  // 8 characters
    // 3000 lines of 8 characters write 24000 characters, far more than the ring holds, so both
    // indices must wrap many times while every line still decodes.
    for (int i = 0; i < 3000; ++i) ASSERT_FALSE(feed(las, line)) << i;
    EXPECT_EQ(las.RxInCount(), 0u);
    // The write index ends at 24000 mod dMaxRxBuffer, which shows that it wraps by plain modulo.
    EXPECT_EQ(las.RxInIdx(), (3000u * 8) % dMaxRxBuffer);
}

TEST_F(Receive, LineThatNeverEndsIsDroppedAndReceptionRecovers) {
    // 60 chunks of 250 characters with no carriage return, 15000 characters in all. The unread
    // count must stay below dMaxRxUnread throughout, so the ring drops the oldest characters
    // instead of growing.
    const std::string junk(250, 'x');
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(feed(las, junk));
        EXPECT_LT(las.RxInCount(), dMaxRxUnread);
    }
    // This carriage return ends whatever junk survived in the ring, so that line still counts as
    // faulty. Only the next, well-formed reply is decoded cleanly.
    EXPECT_TRUE(feed(las, "\r")) << "the end of the junk still in the ring";
    EXPECT_FALSE(feed(las, shortreply(0x0D, 0)));
    EXPECT_EQ(las.RxInCount(), 0u);
}

TEST_F(Receive, OverfullChunkKeepsTheRingWithinItsSize) {
    // A single 20000-character chunk with one carriage return at 9000, well beyond the ring, fed
    // in one EvaluateReply call.
    std::string big(20000, 'A');
    big[9000] = '\r';
    EXPECT_TRUE(las.EvaluateReply(big));
    EXPECT_LE(las.RxInCount(), dMaxRxUnread);
    // Fails only if the next line both decodes cleanly and leaves more than dMaxRxUnread
    // characters behind.
    EXPECT_FALSE(feed(las, std::string("\r")) && las.RxInCount() > dMaxRxUnread);
}

// ---- validation ----

TEST_F(Receive, Framings) {
    // A valid time reply, used whole and, through withCharAt, in broken forms.
    const std::string t = datareply('Z', "1E3C");
    // The field holds a lower-case hex digit, which the validator must reject.
    std::string lower = datareply('U', "V0a0000000000");
    const struct {
        const char* name;
        std::string line;
        bool faulty;
    } cases[] = {
        {"empty line", "\r", false},
        {"short 0D",
         "\x06"
         "0D0013\r",
         false},
        {"short wrong check",
         "\x06"
         "0D0014\r",
         true},
        {"short lower case",
         "\x06"
         "0d0013\r",
         true},
        {"short cut off",
         "\x06"
         "0D\r",
         true},
        {"unknown selector", shortreply(0x44, 1), true},
        {"unknown first byte", "X\r", true},
        {"time reply", t, false},
        {"time reply tampered", withCharAt(t, 4, '2'), true},
        {"second byte not @", withCharAt(t, 1, 'A'), true},
        {"lower-case field", lower, true},
        {"unknown type", datareply('Q', "00"), true},
        {"too short", "<@\r", true},
        {"no checksum", "<\r", true},
    };
    // For every case feed's result must equal the case's faulty flag. All cases share one TLas, so
    // each line must be judged on its own, with no state carried over from the one before.
    for (const auto& c : cases) EXPECT_EQ(feed(las, c.line), c.faulty) << c.name;
}

// An error reply is ESC ESC plus one kind character. Kind '3' maps to wComLasErrorParameter.
TEST_F(Receive, ErrorReplySetsErrorKindUntilTheNextReply) {
    EXPECT_TRUE(feed(las, std::string("\x1B\x1B"
                                      "3\r")));
    // ErrorKind keeps the kind character itself, as '5' in TwoLinesInOneChunkAreEvaluatedOneByOne
    // shows.
    EXPECT_EQ(las.ErrorKind(), wComLasErrorParameter);
    EXPECT_TRUE(las.RefusedForGood()) << "a refused parameter is not worth a repeat";
    EXPECT_EQ(las.RxErrorCount(), 1) << "counted like any faulty reply";
    // Kind '1' is also counted as faulty, but it clears the refused flag set by kind '3'.
    EXPECT_TRUE(feed(las, std::string("\x1B\x1B"
                                      "1\r")));
    EXPECT_FALSE(las.RefusedForGood()) << "another error reply may be answered by a repeat";
    // A good reply (an empty line) resets both ErrorKind and the refused flag.
    EXPECT_FALSE(feed(las, "\r"));
    EXPECT_EQ(las.ErrorKind(), 0);
    EXPECT_FALSE(las.RefusedForGood());
}

TEST_F(Receive, ElevenFaultyRepliesInARowAskForTheVersion) {
    // Startup at firmware 190 followed by drain leaves the send queue empty, so a queued version
    // request can only come from the fault count.
    startup(las, 190);
    drain(las);
    // Ten faulty lines in a row stay below the threshold.
    for (int i = 0; i < 10; ++i) feed(las, "?\r");
    EXPECT_FALSE(pending(KGETVER));
    EXPECT_FALSE(feed(las, "\r")) << "a good reply restarts the count";
    // The good line cut the run at ten, so these ten are again not enough. The eleventh, just
    // below, triggers the version request.
    for (int i = 0; i < 10; ++i) feed(las, "?\r");
    EXPECT_FALSE(pending(KGETVER));
    feed(las, "?\r");
    EXPECT_TRUE(pending(KGETVER));
    // RxErrorCount still counts every faulty line, all 21, since the good reply only restarted the
    // run.
    EXPECT_EQ(las.RxErrorCount(), 21);
    // Sending the version request resets the error count to zero. The regular status request
    // follows it.
    EXPECT_EQ(send(las).kind, KGETVER);
    EXPECT_EQ(las.RxErrorCount(), 0);
    EXPECT_EQ(send(las).kind, KGETALLT);
    // Ten more faults stay below the threshold, which proves the run restarted after the send.
    for (int i = 0; i < 10; ++i) feed(las, "?\r");
    EXPECT_FALSE(pending(KGETVER)) << "the count restarted at 0";
}

TEST_F(Receive, FaultyReplyToTheVersionRequestAsksAgain) {
    // A fresh TLas first sends a version request. A faulty answer to it queues the same request
    // again before anything else.
    EXPECT_EQ(send(las).kind, KGETVER);
    feed(las, "?\r");
    EXPECT_EQ(send(las).kind, KGETVER);
}

TEST_F(Receive, NothingIsDecodedWhileClosing) {
    // In closing mode even a valid time reply is not decoded: feed reports no fault and no time
    // event fires.
    las.SetClosing(true);
    EXPECT_FALSE(feed(las, datareply('Z', "1E3C")));
    EXPECT_EQ(timeEvents, 0);
}

// ---- status ----

std::string formatK(unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
    // Appended piece by piece: `"K" + std::string` trips GCC 12's -Wrestrict false positive.
    std::string s(1, 'K');
    // Four bytes become eight hex digits after the leading 'K'.
    for (unsigned b : {b1, b2, b3, b4}) s += hex2(b);
    // Twenty-eight zeros fill the fields after the four flag bytes, giving 37 characters in all.
    s.append(28, '0');
    return s;
}

TEST_F(Receive, ControllerErrorCombinationFromVersion183) {
    // Each version gets its own TLas so flags from one pass cannot leak into the next.
    for (unsigned version : {182u, 183u}) {
        TLas l;
        startup(l, version);
        // Byte 1 = 0x01, byte 3 = 0xF8 and byte 4 = 0x02. At 183 the 0xF8 pattern is read as
        // CPUError. At 182 the same bits set five separate failure flags instead.
        ASSERT_FALSE(feed(l, datareply('U', formatK(0x01, 0, 0xF8, 0x02)))) << version;
        const TLasState& s = l.State();
        EXPECT_TRUE(s.TimeOut);
        EXPECT_EQ(s.CPUError, version == 183) << version;
        EXPECT_EQ(s.MedFail && s.Fillfail && s.Heizfail && s.HVtoohigh && s.SKompFail,
                  version == 182)
            << version;
        // The combination must not spill into HVSupplyFail in either version.
        EXPECT_FALSE(s.HVSupplyFail);
    }
}

TEST_F(Receive, FormatBFlagsAndModes) {
    startup(las, 181);
    // online, medium ready, laser on, burst; gas mode 2 with premix; housing open; regulation
    ASSERT_FALSE(feed(las, datareply('U', formatK(0x2D, 0x22, 0x01, 0x60))));
    const TLasState& s = las.State();
    EXPECT_TRUE(s.OnLine && s.MedReady && s.LasReady && s.LasOn && s.Quant && s.Laswork);
    EXPECT_FALSE(s.Rep || s.WatchMode || s.ExtTrigEN || s.MedCheck);
    EXPECT_EQ(s.GWMode, 2);
    EXPECT_TRUE(s.NewFill && s.GPre && s.Open && s.RegEn && s.GasTempFail && s.Heizcheck);
    // One good status reply fires the status notification once.
    EXPECT_EQ(statusEvents, 1);
}

TEST_F(Receive, PressureSteps) {
    startup(las, 181);
    const struct {
        unsigned b;
        bool faulty;
        int step;
    } cases[] = {{0x00, false, 0}, {0x07, false, 0}, {0x08, false, 5}, {0x10, false, 4},
                 {0x20, false, 3}, {0x40, false, 2}, {0x80, false, 1}, {0x87, false, 1},
                 {0x48, true, 1},  {0x88, true, 1},  {0x18, true, 1}};
    for (const auto& c : cases) {
        // The pressure byte sits after sixteen characters of the K payload. The rest is padded
        // with zeros.
        const std::string k = "K1000000000000000" + hex2(c.b) + std::string(18, '0');
        EXPECT_EQ(feed(las, datareply('U', k)), c.faulty) << c.b;
        // After each faulty case the step reads 1, the value left by the 0x87 case before it.
        EXPECT_EQ(las.State().PressDig, c.step) << c.b;
    }
}

TEST_F(Receive, FaultyFieldKeepsWhatCameBeforeIt) {
    startup(las, 181);
    // A first good reply sets Frequency to 5, so the second reply shows whether a broken frequency
    // field overwrites it.
    ASSERT_FALSE(feed(las, datareply('U', "K10000000001005" + std::string(21, '0'))));
    const int events = statusEvents;
    // quantity 0x0020 good, frequency field broken, high voltage after it
    EXPECT_TRUE(feed(las, datareply('U', "K100000000020g5000030" + std::string(14, '0'))));
    EXPECT_EQ(las.State().quantity, 0x20);
    EXPECT_EQ(las.State().Frequency, 5);
    EXPECT_EQ(las.State().HVvalue, 0);
    EXPECT_EQ(statusEvents, events) << "no notification for a faulty reply";
    // The stored quantity also reaches the published second status record, despite the fault.
    EXPECT_EQ(+status2().ui_Quantity, 0x20);
}

TEST_F(Receive, FormatCPerVersion) {
    // b1: shutter, ready, laser on, repetition; b2: gas mode 1, inert; b3: test mode, flow,
    // ee error, bit 6, bit 7
    const std::string t = "T1D11E30000000000000000";
    {
        TLas l;
        // Builds the second status record afresh each call, so each read reflects the current
        // state.
        auto st = [&l] { return Status2Of(l.State()); };
        startup(l, 188);
        ASSERT_FALSE(feed(l, datareply('U', t)));
        const TLasState& s = l.State();
        EXPECT_TRUE(s.ShutterOpen && s.LasReady && s.LasOn && s.Rep && s.TestMode && s.EEerror);
        EXPECT_TRUE(s.NewFill && s.Ginert && s.FlowMode && s.CPUError && s.Inspection);
        EXPECT_EQ(s.GWMode, 1);
        EXPECT_FALSE(s.StartSparkGapAdjusting);
        // At 188 the status flag word holds exactly these six bits and nothing else.
        const auto f1 = static_cast<std::uint32_t>(st().ul_StatusFlags1);
        EXPECT_EQ(f1, maskN_LasReady | maskN_LasOn | maskN_LasWorking | maskN_RepetitionMode |
                          maskN_ShutterOpen | maskN_TestMode);
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), maskN_EeError);
    }
    {
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        // At 190 with release V-2.5900 the same bytes no longer set the five gas and mode flags.
        // CPUError is not raised in the state, yet its bit appears in the error word alongside the
        // EEPROM error.
        startup(l, 190, "V-2.5900");
        ASSERT_FALSE(feed(l, datareply('U', t)));
        const TLasState& s = l.State();
        EXPECT_FALSE(s.NewFill || s.Ginert || s.FlowMode || s.CPUError || s.Inspection);
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), maskN_EeError | maskN_CpuError);
    }
}

TEST_F(Receive, FormatDPerVersion) {
    // Flag bytes FF FF, followed by zeros.
    const std::string u = "UFFFF0000000000000000000000";
    const std::uint32_t common = maskN_StaticalError | maskN_EnclosureError | maskN_Remote |
                                 maskN_IL_TempError | maskN_OperationError | maskN_HvSupplyError |
                                 maskN_TempError1 | maskN_TempWarning1 | maskN_PemError;
    const std::uint32_t only189 =
        maskN_PowerError1 | maskN_PowerError2 | maskN_TempError2 | maskN_TempWarning2;
    for (unsigned version : {188u, 189u}) {
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        // The 189-only error bits are preset before decoding. At 188 the expected word is common
        // alone, so the decoder must clear preset bits it does not own instead of merely adding
        // its own.
        TLasTestPeer::State(l).ErrorFlags1 = static_cast<std::int32_t>(only189);
        startup(l, version, "V-2.5900");
        ASSERT_FALSE(feed(l, datareply('U', u))) << version;
        const TLasState& s = l.State();
        const bool old = version < 189;
        EXPECT_EQ(s.MedLow && s.StartFlowMode && s.HVtoohigh && s.SKompFail && s.MedFail &&
                      s.Fillfail && s.ChangeScrubber,
                  old)
            << version;
        // From 189 on, the same bytes set the four extra error bits as well.
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), common | (old ? 0 : only189))
            << version;
    }
}

// One set bit at a time: a decoder that reads a neighbouring bit, or the wrong firmware
// threshold, shows here where all-ones patterns hide it.
TEST_F(Receive, SingleStatusBits) {
    using Flag = bool TLasState::*;
    // One case per bit: the flags that must be set, the flags that must stay clear, and the exact
    // error word that should result.
    struct Case {
        const char* name;
        unsigned version;
        std::string reply;  // payload of the U reply
        std::vector<Flag> set;
        std::vector<Flag> clear;
        std::uint32_t errorFlags;  // ul_ErrorFlags1 afterwards
    };
    const std::string rest26(26, '0');
    // A G status payload: four flag bytes and 26 zeros.
    auto formatG = [&](unsigned b1, unsigned b2, unsigned b3, unsigned b4) {
        return "G" + hex2(b1) + hex2(b2) + hex2(b3) + hex2(b4) + rest26;
    };
    // A U payload holding only the first two flag bytes, then 22 zeros.
    auto formatD = [](unsigned b1, unsigned b2) {
        return "U" + hex2(b1) + hex2(b2) + std::string(22, '0');
    };
    // Each pair of cases sets one bit and checks its neighbour stays clear, so swapped bit
    // positions fail one case of the pair.
    const Case cases[] = {
        // format A, byte 4: bit 6 high voltage too high, bit 7 inert gas
        {"A HVtoohigh",
         190,
         formatG(0, 0, 0, 0x40),
         {&TLasState::HVtoohigh},
         {&TLasState::Ginert},
         0},
        {"A Ginert", 190, formatG(0, 0, 0, 0x80), {&TLasState::Ginert}, {&TLasState::HVtoohigh}, 0},
        // format A, byte 3: bit 7 WatchRes, bit 6 ERegAkt
        {"A WatchRes",
         190,
         formatG(0, 0, 0x80, 0),
         {&TLasState::WatchRes},
         {&TLasState::ERegAkt},
         0},
        {"A ERegAkt",
         190,
         formatG(0, 0, 0x40, 0),
         {&TLasState::ERegAkt},
         {&TLasState::WatchRes},
         0},
        // format B, byte 4 bit 6: heater check below 180, gas temperature failure from 180 on
        {"B 179 bit 6",
         179,
         formatK(0, 0, 0, 0x40),
         {&TLasState::Heizcheck},
         {&TLasState::GasTempFail},
         0},
        {"B 179 no bit", 179, formatK(0, 0, 0, 0), {}, {&TLasState::Heizcheck}, 0},
        {"B 180 bit 6",
         180,
         formatK(0, 0, 0, 0x40),
         {&TLasState::GasTempFail, &TLasState::Heizcheck},
         {},
         0},
        {"B 180 no bit",
         180,
         formatK(0, 0, 0, 0),
         {&TLasState::Heizcheck},
         {&TLasState::GasTempFail},
         0},
        // format D, byte 1 below 189: bit 5 MedLow, bit 7 StartFlowMode
        {"D MedLow", 188, formatD(0x20, 0), {&TLasState::MedLow}, {&TLasState::StartFlowMode}, 0},
        {"D StartFlowMode",
         188,
         formatD(0x80, 0),
         {&TLasState::StartFlowMode},
         {&TLasState::MedLow},
         0},
        // format D, byte 2 from 189 on: bits 5, 6, 7 are three different error bits
        {"D 189 bit 5", 189, formatD(0, 0x20), {}, {}, maskN_TempError2},
        {"D 189 bit 6", 189, formatD(0, 0x40), {}, {}, maskN_PowerError1},
        {"D 189 bit 7", 189, formatD(0, 0x80), {}, {}, maskN_PowerError2},
    };
    // A fresh TLas for every case, with release V-2.5900 added, so only the bit under test and the
    // chosen firmware level decide the result.
    for (const Case& c : cases) {
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        startup(l, c.version, "V-2.5900");
        ASSERT_FALSE(feed(l, datareply('U', c.reply))) << c.name;
        // Flag is a pointer to a bool member of TLasState, so one loop checks whichever flags a
        // case lists.
        for (Flag f : c.set) EXPECT_TRUE(l.State().*f) << c.name;
        for (Flag f : c.clear) EXPECT_FALSE(l.State().*f) << c.name;
        EXPECT_EQ(static_cast<std::uint32_t>(+st().ul_ErrorFlags1), c.errorFlags) << c.name;
    }
}

// Gas pressure too low for flushing needs MedLow, the new-fill option and both bits 0x30 of
// the release byte.
TEST_F(Receive, PressureTooLowForFlushingNeedsBothReleaseBits) {
    // Option bytes 0x12 and 0x22 each carry only one of the 0x30 bits, and 0x30 lacks the 0x02
    // new-fill bit. Only 0x32 together with MedLow sets the flag.
    const struct {
        unsigned option;
        bool medLow;
        bool expected;
    } cases[] = {{0x32, true, true},
                 {0x12, true, false},
                 {0x22, true, false},
                 {0x30, true, false},
                 {0x32, false, false}};
    for (const auto& c : cases) {
        TLas l;
        // Short reply 0x7E carries the version byte: 187 puts the TLas on the 186-188 release
        // format.
        ASSERT_FALSE(feed(l, shortreply(0x7E, 187)));
        // Release reply with the option byte under test in third place.
        ASSERT_FALSE(feed(l, datareply('V', "BB" + hex2(c.option) + "0000200000050304")));
        // Bit 0x04 of the fourth K byte reports MedLow.
        ASSERT_FALSE(feed(l, datareply('U', formatK(0, 0, 0, c.medLow ? 0x04 : 0))));
        EXPECT_EQ(l.State().MedLow, c.medLow) << c.option;
        EXPECT_EQ(l.State().MedPressToLowForFlushing, c.expected) << c.option;
    }
}

TEST_F(Receive, StatusUValuesOfVersion190) {
    startup(las, 190, "V-2.5900");
    // voltage 0x80, second temperature 0x40, temperature 0x90, energy word 0x1000, burst 3,
    // pulse counter 0x12345
    ASSERT_FALSE(feed(las, datareply('U', "U00008040901000000300012345")));
    EXPECT_EQ(las.State().Counter, 0x12345);
    EXPECT_EQ(+status2().ul_PulseCounter, 0x12345);
    EXPECT_EQ(+status2().ui_Burstcounter, 3);
    EXPECT_EQ(las.State().Temperature, 0x90);
    // The voltage byte is scaled by 0.1113892365456821, so 0x80 reads as 128 times that factor.
    EXPECT_FLOAT_EQ(+status2().f_LaserVoltage, static_cast<float>(0x80 * 0.1113892365456821));
    // An energy word of 0x1000 (4096) reads as 16.0. EnergyMonitorData reads 0x2000 as 32, the
    // same scale of 1/256.
    EXPECT_FLOAT_EQ(las.State().Energyreal, 16.0f);
    // A U status reply from 190 queues the KGETALLV request.
    EXPECT_TRUE(pending(KGETALLV));
}

TEST_F(Receive, AttenuatorReply) {
    startup(las, 190, "V-2.5900");
    // Status 0x81 sets the stepper error, shown both in StepperError() and in the error word.
    ASSERT_FALSE(feed(las, datareply('U', "V81010000FF65")));
    EXPECT_EQ(+status2().uc_AttenuatorStatus, 0x81);
    EXPECT_EQ(+status2().O_uc_AttenuatorStatus, 0x81);
    EXPECT_EQ(+status2().ui_AttenuatorSetPos, 0x100);
    EXPECT_EQ(+status2().O_ui_AttenuatorActPos, 0xFF);
    EXPECT_FLOAT_EQ(+status2().f_AttenuatorRatio, 50.5f);
    EXPECT_TRUE(las.StepperError());
    EXPECT_TRUE(static_cast<std::uint32_t>(status2().ul_ErrorFlags1) & maskN_StepperError);
    // Decoding the attenuator reply queues a clock read.
    EXPECT_TRUE(pending(KGETCLOCKDATA)) << "clock read follows the attenuator reply";
}

TEST_F(Receive, SerialNumberAndChecksumFireOnlyTheirOwnEvent) {
    startup(las, 190);
    // drain empties the queue, so the send check at the end shows that these replies queue
    // nothing.
    drain(las);
    // 0x00BC614E is 12345678. 0x42 is the monitor's serial number.
    ASSERT_FALSE(feed(las, datareply('U', "S00BC614E0042")));
    EXPECT_EQ(las.State().SerialNumber, 12345678);
    EXPECT_EQ(+status2().ul_SerialNumber, 12345678);
    EXPECT_EQ(+status2().ui_PEM_SerialNumber, 0x42);
    // Checksum 0x1234 and reference 0xABCD.
    ASSERT_FALSE(feed(las, datareply('U', "P1234ABCD")));
    EXPECT_EQ(las.State().CRC16, 0x1234);
    EXPECT_EQ(las.State().CRC16Ref, 0xABCD);
    EXPECT_EQ(serialEvents, 1);
    EXPECT_EQ(crcEvents, 1);
    EXPECT_EQ(statusEvents, 0);
    EXPECT_EQ(send(las).kind, KGETALLT) << "no follow-up request";
    // A bad reference pair: the checksum before it is stored, the reference kept, no event.
    EXPECT_TRUE(feed(las, datareply('U', "P0001AB-D")));
    EXPECT_EQ(las.State().CRC16, 0x0001);
    EXPECT_EQ(las.State().CRC16Ref, 0xABCD);
    // The 'Z' breaks the first field. Nothing is stored, and the checksum event count stays at
    // one.
    EXPECT_TRUE(feed(las, datareply('U', "P0Z020000")));
    EXPECT_EQ(las.State().CRC16, 0x0001) << "a bad checksum pair stores nothing";
    EXPECT_EQ(las.State().CRC16Ref, 0xABCD);
    EXPECT_EQ(crcEvents, 1);
    TLas old;
    startup(old, 185);
    // At 185 the S reply is shorter: six digits give serial 0x010203.
    ASSERT_FALSE(feed(old, datareply('U', "S010203")));
    EXPECT_EQ(old.State().SerialNumber, 0x010203);
}

TEST_F(Receive, OlderStatusFormat) {
    startup(las, 170);
    // substr(1) drops the leading '0' before the payload is sent. The expected quantity,
    // frequency, pressure step, high voltage and energy values are listed in the assertions below.
    std::string u = "02500000000640A3008507B" + std::string(26, '0') + "11";
    ASSERT_FALSE(feed(las, datareply('U', u.substr(1))));
    const TLasState& s = las.State();
    EXPECT_TRUE(s.OnLine && s.LasReady && s.LasOn);
    EXPECT_EQ(s.quantity, 100);
    EXPECT_EQ(s.Frequency, 10);
    EXPECT_EQ(s.PressDig, 5);
    EXPECT_EQ(s.HVvalue, 0x50);
    EXPECT_FLOAT_EQ(s.HVvalueReal, 94.0f);
    EXPECT_EQ(s.Energy, 123);
    EXPECT_EQ(s.EnergySoll, 0x11);
}

TEST_F(Receive, DebugByte) {
    // Debug address 0x42 is set and the debug flag enabled before startup.
    las.SetDebugadr(0x42);
    las.Setdebugflag(true);
    startup(las, 181);
    // A short reply whose selector is the debug address stores its data byte as Debugbyte.
    ASSERT_FALSE(feed(las, shortreply(0x42, 0x99)));
    EXPECT_EQ(las.State().Debugbyte, 0x99);
    ASSERT_FALSE(feed(las, datareply('U', formatK(1, 0, 0, 0))));
    TSent t;
    // Sends queued requests until the debug request appears, or until the kind reaches KGETALLG.
    // This relies on the order of tsendcom values to stop the loop.
    do t = send(las);
    while (t.kind != KGETDEBUG && t.kind < KGETALLG);
    EXPECT_EQ(t.frame,
              "\x02"
              "4244\r");
}

TEST_F(Receive, StatusFeedRecordsOneSamplePerCounterStep) {
    startup(las, 190, "V-2.5900");
    // T payloads carry the direct energy word in their last four digits.
    const auto t = [](unsigned direct) {
        return datareply('U', "T000000000000000000" + hex4(direct));
    };
    // U payloads carry the pulse counter in their last eight digits.
    const auto u = [](unsigned counter) {
        return datareply('U', "U000000000000000000" + hex8(counter));
    };
    feed(las, u(100));
    feed(las, t(0x1000));
    // The first T reply after a counter is seen only records a reference and writes no sample.
    EXPECT_EQ(las.EnergyStats().EnergyIndex(), 0) << "the first reply sets the reference";
    feed(las, t(0x1000));
    EXPECT_EQ(las.EnergyStats().EnergyIndex(), 0) << "counter unchanged";
    // The counter moves from 100 to 101, so the next T reply writes one sample: energy 16.0 at
    // time `now`.
    feed(las, u(101));
    feed(las, t(0x1000));
    ASSERT_EQ(las.EnergyStats().EnergyIndex(), 1);
    EXPECT_FLOAT_EQ(energy[0], 16.0f);
    EXPECT_DOUBLE_EQ(timeline[0], now);
}

// ---- version, release, time, energy monitor ----

TEST_F(Receive, VersionByte) {
    const struct {
        unsigned data;
        int version;
        bool oldrel;
    } cases[] = {{0x3C, 188, false}, {0xBC, 188, false}, {0xF5, 245, true}, {0x2F, 175, true}};
    for (const auto& c : cases) {
        TLas l;
        ASSERT_FALSE(feed(l, shortreply(0x7E, c.data)));
        EXPECT_EQ(l.Version(), c.version);
        EXPECT_EQ(l.State().Release == "Old Rel", c.oldrel) << c.data;
    }
}

TEST_F(Receive, VersionFollowUps) {
    // At 185 a version reply fires one event and queues KGETALLS, KGETALLP and KGETREL.
    ASSERT_FALSE(feed(las, shortreply(0x7E, 185)));
    EXPECT_EQ(versionEvents, 1);
    EXPECT_TRUE(pending(KGETALLS));
    EXPECT_TRUE(pending(KGETALLP));
    EXPECT_TRUE(pending(KGETREL));
    // A version reply without the extension leaves uc_ProzMode at 0xFF.
    EXPECT_EQ(+status2().uc_ProzMode, 0xFF) << "no extension";
}

TEST_F(Receive, ChecksumIsRequestedFrom184To187) {
    for (unsigned version : {183u, 184u, 187u, 188u}) {
        TLas l;
        ASSERT_FALSE(feed(l, shortreply(0x7E, version)));
        town own{};
        // KGETALLP is queued only for 184 to 187; 183 and 188 must not queue it.
        EXPECT_EQ(l.getsendbusy(KGETALLP, own), version >= 184 && version <= 187) << version;
    }
}

// Option bits of the release byte one at a time: bit 6 energy, bit 3 high voltage, bit 2
// energy control.
TEST_F(Receive, ReleaseOptionBitsOneAtATime) {
    const struct {
        unsigned option;
        bool energy, hv, control;
    } cases[] = {
        {0x40, true, false, false}, {0x08, false, true, false}, {0x04, false, false, true}};
    for (const auto& c : cases) {
        TLas l;
        auto st = [&l] { return Status2Of(l.State()); };
        // A version reply of 190 comes first, so the release reply that follows uses the 190
        // format.
        ASSERT_FALSE(feed(l, shortreply(0x7E, 190)));
        ASSERT_FALSE(feed(l, releaseV(190, "V-2.5900", c.option)));
        EXPECT_EQ(l.State().EnergyRel, c.energy) << c.option;
        EXPECT_EQ(l.State().HVRel, c.hv) << c.option;
        EXPECT_EQ(l.State().ControlRel, c.control) << c.option;
        // Only HVRel has a matching bit in the status flag word, maskN_hvrel.
        EXPECT_EQ((static_cast<std::uint32_t>(st().ul_StatusFlags1) & maskN_hvrel) != 0, c.hv)
            << c.option;
    }
}

// Firmware 186-188: the correction word is read against 6554 for energy classes 0-3 and
// against 4096 for classes 4-7 (class = bits 3-5 of the first type byte).
TEST_F(Receive, CorrectionFactorBaseFollowsTheEnergyClass) {
    // The correction word 0x3333 is 13107. Classes 0 (0x00) and 3 (0x18 >> 3) divide it by 6554.
    // Classes 4 (0x20 >> 3) and 7 (0x38 >> 3) divide it by 4096 and switch to joule units.
    const struct {
        unsigned type1;
        float factor;
        bool joule;
    } cases[] = {{0x00, 13107.0f / 6554, false},
                 {0x18, 13107.0f / 6554, false},
                 {0x20, 13107.0f / 4096, true},
                 {0x38, 13107.0f / 4096, true}};
    for (const auto& c : cases) {
        TLas l;
        ASSERT_FALSE(feed(l, shortreply(0x7E, 187)));
        ASSERT_FALSE(feed(l, datareply('V', "BB00" + hex2(c.type1) + "0033330000050304")));
        EXPECT_FLOAT_EQ(l.State().Energycorrfact, c.factor) << c.type1;
        EXPECT_EQ(l.JouleUnits(), c.joule) << c.type1;
    }
}

// Firmware 178-185: release text at 8, type bytes at 16 and 18, type text at 20.
TEST_F(Receive, ReleaseReplyOfVersions178To185) {
    for (unsigned version : {178u, 185u}) {
        TLas l;
        ASSERT_FALSE(feed(l, shortreply(0x7E, version)));
        // Version byte, "00", an eight-character release text, the type bytes 0x01 and 0x80, then
        // the type text.
        ASSERT_FALSE(feed(l, datareply('V', hex2(version) + "00R-1.2300" + "0180" + "TYPETEXT")))
            << version;
        EXPECT_EQ(l.State().Release, "R-1.2300") << version;
        EXPECT_EQ(l.State().Type1, 0x01) << version;
        EXPECT_EQ(l.State().Type2, 0x80) << version;
        EXPECT_EQ(l.State().Typetxt, "TYPETEXT") << version;
    }
    TLas old;  // below 178 there are no type bytes
    ASSERT_FALSE(feed(old, shortreply(0x7E, 177)));
    // At 177 the type bytes are not read, so Type1 stays 0.
    ASSERT_FALSE(feed(old, datareply('V', "B100R-1.2300")));
    EXPECT_EQ(old.State().Type1, 0);
}

TEST_F(Receive, VersionExtension) {
    // The extension's check is the sum of its four characters written as two hex digits: '0' + '0'
    // + 'F' + 'E' = 48 + 48 + 70 + 69 = 235, that is 0xEB.
    std::string ext = "00FE";
    unsigned sum = 0;
    for (char c : ext) sum += static_cast<unsigned char>(c);
    const std::string base = shortreply(0x7E, 0xBC);
    // The first seven characters of a version 0xBC short reply are kept, and the extension, its
    // check and a carriage return are appended.
    const std::string good = base.substr(0, 7) + ext + hex2(sum) + "\r";
    EXPECT_FALSE(feed(las, good));
    EXPECT_EQ(+status2().uc_ProzMode, 0xFE);
    // A wrong check makes the line faulty and resets uc_ProzMode to 0, yet the version event still
    // fires.
    const std::string bad = base.substr(0, 7) + ext + hex2(sum + 1) + "\r";
    EXPECT_TRUE(feed(las, bad));
    EXPECT_EQ(+status2().uc_ProzMode, 0);
    EXPECT_EQ(versionEvents, 2) << "fired for the faulty extension too";
}

TEST_F(Receive, ReleaseNumbers) {
    const struct {
        const char* text;
        float result;
        double stored;
    } cases[] = {{"V-2.58", 2.5801f, 2.5801f},
                 {"V-258", 0.0f, 0.0},
                 {"R-2.57", 2.5701f, 2.5801f},
                 {"V-2.57", 2.5701f, 2.5701f},
                 {"V-2,61", 2.6101f, 2.6101f}};
    for (const auto& c : cases) {
        TLas l;
        EXPECT_FLOAT_EQ(l.ConvertNewVersion(c.text), c.result) << c.text;
        EXPECT_FLOAT_EQ(static_cast<float>(l.ReleaseNumber()), static_cast<float>(c.stored))
            << c.text;
    }
    // After a valid "V-2.59" is stored, a text that does not parse returns 0 and leaves the stored
    // number unchanged.
    TLas l;
    l.ConvertNewVersion("V-2.59");
    EXPECT_FLOAT_EQ(l.ConvertNewVersion("V-2.5x"), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(l.ReleaseNumber()), 2.5901f) << "left unchanged";
}

TEST_F(Receive, ReleaseReplyOfVersion189) {
    // A release reply from 190 with text "TP2.5900", option 0x4E and type bytes 0x20 and 0x03. The
    // test expects this text to mark test software.
    ASSERT_FALSE(feed(las, releaseV(190, "TP2.5900", 0x4E, 0x20, 0x03)));
    const TLasState& s = las.State();
    EXPECT_EQ(s.Release, "TP2.5900");
    EXPECT_EQ(s.Typetxt, "TYPE");
    EXPECT_STREQ(status2().ac_LasTypeText, "TYPE");
    EXPECT_STREQ(status2().ac_VerText, "TP2.5900");
    EXPECT_TRUE(las.TestSoftware());
    EXPECT_TRUE(s.EnergyRel && s.HVRel && s.ControlRel && s.ShutterRel);
    EXPECT_TRUE(las.AttenuationReleased());
    EXPECT_EQ(s.Type1, 0x20);
    EXPECT_EQ(+status2().uc_LaserType2, 0x03);
    EXPECT_NEAR(las.ReleaseNumber(), 2.5901, 1e-6);
    EXPECT_FLOAT_EQ(+status2().fVersion, 2.5901f);
    const auto f1 = static_cast<std::uint32_t>(status2().ul_StatusFlags1);
    // All four release bits must appear in the status flag word.
    EXPECT_EQ(f1 & (maskN_hvrel | maskN_Energyrel | maskN_ShutterRel | maskN_AttenuationRel),
              maskN_hvrel | maskN_Energyrel | maskN_ShutterRel | maskN_AttenuationRel);
    EXPECT_EQ(releaseEvents, 1);
    // This reply must be rejected, and the release event count stays at one.
    EXPECT_TRUE(feed(las, datareply('V', "BE4E2003TP2.590020" + std::string(40, 'x'))))
        << "type text of 32 characters";
    EXPECT_EQ(releaseEvents, 1);
}

TEST_F(Receive, ReleaseReplyOfVersions186To188AndTheReleaseText) {
    ASSERT_FALSE(feed(las, shortreply(0x7E, 187)));
    // options 0x82 (spark gap, new fill), type 0x20 (energy class 4), correction 0x2000
    ASSERT_FALSE(feed(las, datareply('V', "BB822000200000050304")));
    const TLasState& s = las.State();
    EXPECT_TRUE(s.SparkGapRel && s.NewFillRel && s.ShutterRel);
    EXPECT_FLOAT_EQ(s.Energycorrfact, 2.0f);
    EXPECT_TRUE(las.JouleUnits());
    EXPECT_EQ(s.NewFillCycles, 5);
    EXPECT_EQ(s.ServiceIdx, 3);
    EXPECT_EQ(s.GasTypeIdx, 4);
    // The 186-188 release reply queues a request for the release text.
    EXPECT_TRUE(pending(KGETRELTXT));
    // The T reply carries three fixed-width texts: release (8 characters), type (8) and gas (4).
    ASSERT_FALSE(feed(las, datareply('T', "R-2.5700TYPETEXTArF ")));
    EXPECT_EQ(s.Release, "R-2.5700");
    EXPECT_EQ(s.Typetxt, "TYPETEXT");
    EXPECT_EQ(s.Gastxt, "ArF ");
    // As in ReleaseNumbers, an "R-2.57" text is stored as 2.5801, while fVersion shows the parsed
    // 2.5701.
    EXPECT_NEAR(las.ReleaseNumber(), 2.5801, 1e-6);
    EXPECT_FLOAT_EQ(+status2().fVersion, 2.5701f) << "the release number as parsed";
    EXPECT_EQ(releaseEvents, 2);
    // Texts that end early make the reply faulty, and no further release event fires.
    EXPECT_TRUE(feed(las, datareply('T', "R-2.57")));
    EXPECT_EQ(releaseEvents, 2) << "texts that run past the line are faulty";
}

TEST_F(Receive, WarmUpTimeTakesItsTotalFromFirmware179On) {
    // r = 30, t = 60: with t read 60; at 178 and below t counts as 120.
    for (unsigned version : {178u, 179u}) {
        TLas l;
        startup(l, version);
        // Payload "1E3C": r = 0x1E = 30, t = 0x3C = 60.
        ASSERT_FALSE(feed(l, datareply('Z', "1E3C"))) << version;
        EXPECT_EQ(l.State().Time, version > 178 ? 60 : 30) << version;
    }
}

// While the gas medium check is reported, every ninth status reply asks for the time.
TEST_F(Receive, EveryNinthStatusReplyDuringTheMediumCheckAsksForTheTime) {
    startup(las, 181);
    while (pending(KGETTIME)) send(las);
    std::string marks;
    for (int i = 0; i < 18; ++i) {
        // Byte 1 = 0x02 reports the gas medium check.
        ASSERT_FALSE(feed(las, datareply('U', formatK(0x02, 0, 0, 0))));
        marks += pending(KGETTIME) ? 'T' : '.';
        while (pending(KGETTIME)) send(las);
    }
    // Only the ninth and eighteenth replies queue a time request.
    EXPECT_EQ(marks, "........T........T");
}

TEST_F(Receive, WarmUpTime) {
    startup(las, 190);
    const struct {
        std::string payload;
        int time;
        int remain;
    } cases[] = {{"1E3C", 60, 150}, {"1E00", 30, 150}, {"FF01", 120, 1275}, {"1E", 30, 150}};
    for (const auto& c : cases) {
        ASSERT_FALSE(feed(las, datareply('Z', c.payload))) << c.payload;
        EXPECT_EQ(las.State().Time, c.time) << c.payload;
        EXPECT_EQ(las.State().RemainTime, c.remain) << c.payload;
    }
    EXPECT_EQ(timeEvents, 4);
}

TEST_F(Receive, EnergyMonitorData) {
    // Before startup the request is taken but the mode stays off, since it needs release 2.58.
    EXPECT_EQ(las.SetPemDataMode(1, nilown), TSendResult::taken);
    EXPECT_FALSE(las.PemDataMode()) << "needs release 2.58";
    startup(las, 190, "V-2.5900");
    // A T status reply that sets a frequency of 10 Hz, the 100 ms spacing the monitor time stamps
    // rely on.
    feed(las, datareply('U',
                        "T00000000000A0000000000"));  // 10 Hz
    EXPECT_EQ(las.SetPemDataMode(1, nilown), TSendResult::taken);
    EXPECT_TRUE(las.PemDataMode());
    // Five pulses are announced and two values sent: 0x1000 and 0x2000, recorded as energies 16
    // and 32.
    ASSERT_FALSE(feed(las, datareply('P', "050210002000")));
    EXPECT_EQ(+pem.AllCount, 5);
    EXPECT_EQ(+pem.Count, 2);
    EXPECT_EQ(+pem.Data[1], 0x2000);
    EXPECT_EQ(pemEvents, 1);
    ASSERT_EQ(las.EnergyStats().EnergyIndex(), 2);
    EXPECT_FLOAT_EQ(energy[0], 16.0f);
    EXPECT_FLOAT_EQ(energy[1], 32.0f);
    const double ms = 1.0 / 86400000.0;
    // The first sample is dated (4 * 100 + 8 + 9) ms before now, and the second one 100 ms later.
    EXPECT_NEAR(timeline[0], now - (4 * 100 + 8 + 9) * ms, 1e-9);
    EXPECT_NEAR(timeline[1] - timeline[0], 100 * ms, 1e-9);
    EXPECT_TRUE(pending(KGETPEMDATA)) << "more pulses available";
    // a = 0 (no pulse announced, one value sent): the age formula as it stands gives
    // -100 + 4 + 9 = -87 ms, a time stamp 87 ms after now.
    ASSERT_FALSE(feed(las, datareply('P', "00010800")));
    ASSERT_EQ(las.EnergyStats().EnergyIndex(), 3);
    EXPECT_NEAR(timeline[2], now + 87 * ms, 1e-9);
    while (pending(KGETPEMDATA)) send(las);
    // Replies that announce pulses but carry no values fire no monitor event.
    for (int i = 0; i < 4; ++i) feed(las, datareply('P', "0500"));
    EXPECT_EQ(pemEvents, 2) << "a reply without values fires nothing";
    while (pending(KGETPEMDATA)) send(las);
    feed(las, datareply('P', "0500"));
    // After the fifth data reply no further monitor request is queued until the next status reply.
    EXPECT_FALSE(pending(KGETPEMDATA)) << "at most five data replies per status reply";
}

TEST_F(Receive, EnergyMonitorDataBeyondTheRecord) {
    startup(las, 190, "V-2.5900");
    // Announces 0xFFFF pulses and sends 255 values numbered 0 to 254.
    std::string payload = "FFFF";
    for (int i = 0; i < 255; ++i) payload += hex4(i);
    ASSERT_FALSE(feed(las, datareply('P', payload)));
    // The record keeps 101 values, indices 0 to 100, and drops the rest without making the reply
    // faulty.
    EXPECT_EQ(+pem.Count, 101);
    EXPECT_EQ(+pem.Data[100], 100);
}

// ---- EEPROM and clock ----

TEST_F(Receive, SingleWordAndRangeReads) {
    // A single-word read: address 0x12, value 0xABCD, reported as an EEPROM event.
    ASSERT_FALSE(feed(las, datareply('a', "R12ABCD")));
    // A range read at address 0x123 with zero bytes sets select to 0x8000 and count to 0.
    ASSERT_FALSE(feed(las, datareply('a', "r012300")));
    EXPECT_EQ(+image().select, 0x8000);
    EXPECT_EQ(+image().address, 0x123);
    EXPECT_EQ(+image().count, 0);
    // Three bytes, 0A 0B 0C, at address 0x200, so buffer[2] holds 0x0C.
    ASSERT_FALSE(feed(las, datareply('a', "r0200030A0B0C")));
    EXPECT_EQ(image().buffer[2], 0x0C);
    // The read claims 0xFF bytes but sends three, so it is faulty and adds no event.
    EXPECT_TRUE(feed(las, datareply('a', "r0200FF0A0B0C"))) << "fewer bytes than claimed";
    // The word read is reported with its address and value. Each good range read is reported as
    // {128, 0}.
    const std::vector<std::pair<int, int>> expected{{0x12, 0xABCD}, {128, 0}, {128, 0}};
    EXPECT_EQ(eeEvents, expected);
    EXPECT_TRUE(feed(las, datareply('a', "X00")));
}

TEST_F(Receive, BlockFormats) {
    // Before startup a block reply of format 3 is rejected.
    EXPECT_TRUE(feed(las, datareply('a', "B03")));
    startup(las, 190, "V-2.5900");
    tZRL_EE_Daten1& e = *reinterpret_cast<tZRL_EE_Daten1*>(ee.data());
    // Nonzero totals are preset so the test can see that format 1 zeroes them.
    e.f_TotalCounter1 = e.f_TotalCounter2 = 5;
    // The format 1 block, with its fields in the order BlockFormat1FieldOrder lays out, ending in
    // zero padding.
    std::string f1 = "B01" + std::string(10, '1') + "0002030400050000001000000020" +
                     "0607000803ABC00093F8000000A0B" + std::string(12, '0') + "00010002" +
                     std::string(22, '0') + "00000000000000";
    ASSERT_FALSE(feed(las, datareply('a', f1)));
    EXPECT_EQ(+e.select, 1);
    EXPECT_EQ(+e.uc_24OnTime, 0x11);
    EXPECT_EQ(+e.ui_Config1, 2);
    EXPECT_EQ(+e.ui_Frequency, 4);
    EXPECT_EQ(+e.ul_SerialNumber, 0x20u);
    EXPECT_EQ(+e.ui_AutoShutterOnPeriodTime, 8);
    EXPECT_STREQ(e.ac_LasTypeText, "ABC");
    EXPECT_EQ(+e.f_EnergyAVGFactor, 1.0f);
    EXPECT_EQ(+e.ui_PEM_SerialNumber, 2);
    EXPECT_EQ(+status2().ui_PEM_SerialNumber, 2);
    EXPECT_EQ(+e.f_TotalCounter1, 0.0) << "format 1 clears the total counters";
    EXPECT_EQ(+e.f_TotalCounter2, 0.0);
    // A format 1 block reports itself as the event {1, 0}.
    EXPECT_EQ(eeEvents.back(), std::make_pair(1, 0));
}

// Block format 1 of a current release: every field its own running number.
TEST_F(Receive, BlockFormat1FieldOrder) {
    startup(las, 190, "V-2.5900");
    unsigned n = 0;
    std::string p = "B01";
    // b, w and l append one byte, word or long, each holding the next running number, so every
    // field is unique and a field read from the wrong place shows.
    auto b = [&](int count = 1) {
        for (int i = 0; i < count; ++i) p += hex2(++n);
    };
    auto w = [&](int count = 1) {
        for (int i = 0; i < count; ++i) p += hex4(++n);
    };
    auto l = [&] { p += hex8(++n); };
    b(5);             // uc_24OnTime, uc_dummy1, uc_ComTimeOut, uc_HvOffsetMinVal, uc_PWMVal = 1..5
    w();              // ui_Config1 = 6
    b(2);             // ui_TrgMaxFrequency = 7, ui_Frequency = 8
    w();              // ui_BurstCounterReload = 9
    l();              // ul_PulseCounter = 10
    l();              // ul_SerialNumber = 11
    b(2);             // uc_AutoShutterOnCountReload = 12, uc_AutoShutterOffTimeReload = 13
    w();              // ui_AutoShutterOnPeriodTime = 14
    p += "03XYZ";     // ac_LasTypeText
    w();              // ui_EnergyCorrFactor = 15
    // 0x40400000 is 3.0 in IEEE 754 single precision.
    p += "40400000";  // f_EnergyAVGFactor = 3.0
    b(8);             // uc_PEM_CRC_Error_Inc .. uc_TemperatureError = 16..23
    w(2);             // ui_PemSerialNumRef = 24, ui_PEM_SerialNumber = 25
    w(5);             // ui_EnergyCorrLowX .. i_EnergyCorrOffset = 26..30
    b();              // uc_HvSetOffset = 31
    w();              // i_AttenuationPos = 32
    b();              // uc_ShutterVoltageLevelPerCent = 33
    w();              // ui_HvCtrlLowTimeMaxOffsetInc = 34
    b(2);             // uc_MinCorrFreq = 35, uc_MaxCorrFreq = 36
    ASSERT_FALSE(feed(las, datareply('a', p)));
    const tZRL_EE_Daten1& e = image();
    const std::vector<long long> got = {e.uc_24OnTime,
                                        e.uc_dummy1,
                                        e.uc_ComTimeOut,
                                        e.uc_HvOffsetMinVal,
                                        e.uc_PWMVal,
                                        e.ui_Config1,
                                        e.ui_TrgMaxFrequency,
                                        e.ui_Frequency,
                                        e.ui_BurstCounterReload,
                                        e.ul_PulseCounter,
                                        e.ul_SerialNumber,
                                        e.uc_AutoShutterOnCountReload,
                                        e.uc_AutoShutterOffTimeReload,
                                        e.ui_AutoShutterOnPeriodTime,
                                        e.ui_EnergyCorrFactor,
                                        e.uc_PEM_CRC_Error_Inc,
                                        e.uc_PEM_LostPulse_Error_Inc,
                                        e.uc_PEM_LostPem_Error_Inc,
                                        e.uc_PEM_CRC_Error_Max,
                                        e.uc_PEM_LostPem_Error_Max,
                                        e.uc_PEM_LostPulse_Error_Max,
                                        e.uc_TemperatureWarning,
                                        e.uc_TemperatureError,
                                        e.ui_PemSerialNumRef,
                                        e.ui_PEM_SerialNumber,
                                        e.ui_EnergyCorrLowX,
                                        e.ui_EnergyCorrLowY,
                                        e.ui_EnergyCorrHighX,
                                        e.ui_EnergyCorrHighY,
                                        e.i_EnergyCorrOffset,
                                        e.uc_HvSetOffset,
                                        e.i_AttenuationPos,
                                        e.uc_ShutterVoltageLevelPerCent,
                                        e.ui_HvCtrlLowTimeMaxOffsetInc,
                                        e.uc_MinCorrFreq,
                                        e.uc_MaxCorrFreq};
    // The n-th field in got must hold n, its running number.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], static_cast<long long>(i + 1)) << i;
    EXPECT_STREQ(e.ac_LasTypeText, "XYZ");
    EXPECT_EQ(+e.f_EnergyAVGFactor, 3.0f);
    EXPECT_EQ(+e.select, 1);
}

// Block format 2: every field gets its own running number, so a field read at the wrong
// offset or in the wrong order shows.
TEST_F(Receive, BlockFormat2FieldOrder) {
    startup(las, 190, "V-2.5900");
    unsigned n = 0;
    std::string p = "B02";
    auto b = [&](int count = 1) {
        for (int i = 0; i < count; ++i) p += hex2(++n);
    };
    auto w = [&](int count = 1) {
        for (int i = 0; i < count; ++i) p += hex4(++n);
    };
    // l appends eight hex digits holding the next running number.
    auto l = [&] { p += hex8(++n); };
    w(2);             // ui_Config1 = 1, ui_Config2 = 2
    b(5);             // uc_24OnTime .. uc_PWMVal = 3..7
    b(2);             // ui_TrgMaxFrequency = 8, ui_Frequency = 9
    w();              // ui_BurstCounterReload = 10
    l();              // ul_PulseCounter = 11
    l();              // ul_SerialNumber = 12
    b(4);             // uc_VoltageMin .. uc_dummy2 = 13..16
    p += "03XYZ";     // ac_LasTypeText
    w();              // ui_EnergyCorrFactor = 17
    p += "40400000";  // f_EnergyAVGFactor = 3.0
    b(8);             // PEM and temperature bytes = 18..25
    w(7);             // ui_PemSerialNumRef = 26 .. i_EnergyCorrOffset = 32
    b();              // uc_HvSetOffset = 33
    w();              // i_AttenuationPos = 34
    b();              // uc_ShutterVoltageLevelPerCent = 35
    w();              // ui_HvCtrlLowTimeMaxOffsetInc = 36
    b(2);             // uc_MinCorrFreq = 37, uc_MaxCorrFreq = 38
    w();              // ui_BurstPause = 39
    l();              // ul_TotalCounter1Diff = 40
    l();              // ul_TotalCounter2Diff = 41
    w(2);             // ui_ExtTriggerTimeOut = 42, ui_24VStandbyTimeReload = 43
    ASSERT_FALSE(feed(las, datareply('a', p)));
    const tZRL_EE_Daten1& e = image();
    EXPECT_EQ(+e.select, 2);
    EXPECT_EQ(+e.ui_Config2, 2);
    EXPECT_EQ(+e.uc_PWMVal, 7);
    EXPECT_EQ(+e.ui_Frequency, 9);
    EXPECT_EQ(+e.ul_SerialNumber, 12u);
    EXPECT_EQ(+e.uc_dummy2, 16);
    EXPECT_STREQ(e.ac_LasTypeText, "XYZ");
    EXPECT_EQ(+e.f_EnergyAVGFactor, 3.0f);
    EXPECT_EQ(+e.uc_TemperatureError, 25);
    EXPECT_EQ(+e.ui_PEM_SerialNumber, 27);
    EXPECT_EQ(+status2().ui_PEM_SerialNumber, 27);
    EXPECT_EQ(+e.i_EnergyCorrOffset, 32);
    EXPECT_EQ(+e.uc_MaxCorrFreq, 38);
    EXPECT_EQ(+e.ui_BurstPause, 39);
    // The totals are the pulse counter plus their difference words: 11 + 40 = 51 and 11 + 41 = 52.
    EXPECT_EQ(+e.f_TotalCounter1, 51.0);
    EXPECT_EQ(+e.f_TotalCounter2, 52.0);
    EXPECT_EQ(+e.ui_24VStandbyTimeReload, 43);
    EXPECT_EQ(+e.uc_StepperOffset, 78);
    // A format 2 block reports itself as the event {2, 0}.
    EXPECT_EQ(eeEvents.back(), std::make_pair(2, 0));
}

TEST_F(Receive, FirstPartOfTheThreePartBlock) {
    startup(las, 190, "V-2.5900");
    std::string p = "L00";
    // Bytes 1 to 23, one running number each.
    for (unsigned i = 1; i <= 23; ++i) p += hex2(i);  // 4 bytes, 2 words from bytes, 17 bytes
    // A two-character text, "AB", with its length first.
    p += "02AB";
    ASSERT_FALSE(feed(las, datareply('a', p)));
    const tZRL_EE_Daten1& e = image();
    EXPECT_EQ(+e.uc_24OnTime, 1);
    // The second byte lands in uc_ComTimeOut, skipping uc_dummy1.
    EXPECT_EQ(+e.uc_ComTimeOut, 2) << "uc_dummy1 is not carried";
    EXPECT_EQ(+e.ui_Frequency, 6);
    EXPECT_EQ(+e.uc_VoltageMin, 7);
    EXPECT_EQ(+e.uc_StepperOffset, 22);
    EXPECT_EQ(+e.uc_MidCorrFreq, 23);
    EXPECT_STREQ(e.ac_LasTypeText, "AB");
    EXPECT_TRUE(eeEvents.empty()) << "the first part fires nothing";
}

TEST_F(Receive, ThreePartBlockTotals) {
    startup(las, 190, "V-2.5900");
    tZRL_EE_Daten1& e = *reinterpret_cast<tZRL_EE_Daten1*>(ee.data());
    // Pulse counter 0xFFFFFFFF, then the difference words 3 and 4. The last eight digits,
    // 0x40000000, are 2.0 as a float.
    const std::string n = "N0000000001FFFFFFFF0000000300000004" + std::string(24, '0') + "40000000";
    ASSERT_FALSE(feed(las, datareply('a', n)));
    EXPECT_EQ(+e.ul_PulseCounter, 0xFFFFFFFFu);
    // 0xFFFFFFFF + 3 wraps to 2 modulo 2^32, and 0xFFFFFFFF + 4 wraps to 3.
    EXPECT_EQ(+e.f_TotalCounter1, 2.0) << "sum taken modulo 2^32";
    EXPECT_EQ(+e.f_TotalCounter2, 3.0);
    EXPECT_EQ(+e.f_EnergyAVGFactor, 2.0f);
    // The last part reports the event {2, 0}, the same as a format 2 block.
    EXPECT_EQ(eeEvents.back(), std::make_pair(2, 0));
}

TEST_F(Receive, ClockReplyFlags) {
    // Flag byte 0x03 sets both the clock and EEPROM error bits. The date word packs the year from
    // bit 10 up, the month in bits 6-9 and the day in bits 0-5. Seconds are 0x3A and the logger
    // count is 0x100.
    ASSERT_FALSE(feed(las, datareply('c', "C03" + hex4(25 << 10 | 2 << 6 | 28) + "173B3A0100")));
    const auto e1 = static_cast<std::uint32_t>(status2().ul_ErrorFlags1);
    EXPECT_EQ(e1 & (maskN_ClockError | maskN_EE2Error), maskN_ClockError | maskN_EE2Error);
    EXPECT_EQ(+status2().ui_ActYear, 25);
    EXPECT_EQ(+status2().ui_ActMon, 2);
    EXPECT_EQ(+status2().ui_ActDay, 28);
    EXPECT_EQ(+status2().uc_ActSec, 0x3A);
    EXPECT_EQ(+status2().ui_LoggerEvents, 0x100);
    // An unknown clock sub-reply letter is not reported as faulty.
    EXPECT_FALSE(feed(las, datareply('c', "X")));
}

TEST_F(Receive, WithoutSharedBlockTheDecodersStillWork) {
    // No shared areas are set, so the status, range-read and clock replies must still decode
    // without their buffers.
    TLas l;
    startup(l, 190, "V-2.5900");
    EXPECT_FALSE(feed(l, datareply('U', "U00008040901000000300012345")));
    EXPECT_FALSE(feed(l, datareply('a', "r0123020102")));
    EXPECT_FALSE(feed(l, datareply('c', "D0001" + std::string(32, '1'))));
    EXPECT_EQ(l.State().Counter, 0x12345);
}

}  // namespace
