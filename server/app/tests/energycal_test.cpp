// The energy calibration on the shell's real laser object: each row is an operator's case -
// firmware, readings, reference - with the refusal texts and the frames the laser object then
// hands to the line (bodies written by hand from the protocol), none when refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/app/tests/lasshell_peer.h"
#include "server/app/energycal.h"
#include "server/laser/tests/laser_test_util.h"
#include "server/transport/virtualeventloop.h"

namespace {

using namespace lastest;

// Body of a checksummed frame (between #!@ and the checksum); other frames as they are.
std::string body(const std::string& frame) {
    // A frame that starts with "#!@" and has at least six characters loses those three characters
    // and its last three, so "#!@y21400" plus a three-character checksum gives "y21400"; the size
    // check keeps substr from being asked for a negative length.
    if (frame.rfind("#!@", 0) == 0 && frame.size() >= 6) return frame.substr(3, frame.size() - 6);
    return frame;
}

class EnergyCalTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so loop must come before shell and shell before cal.
    // The two hooks record every log event and every applied factor for the tests to compare.
    EnergyCalTest() : shell(loop), cal(shell) {
        shell.OnLogEvent = [this](TLASSHELL*, tlogevents k) { logs.push_back(k); };
        cal.OnFactorApplied = [this](double f) { saved.push_back(f); };
    }
    // A laser of this firmware, every start-up request handed out; energy class 0, so full
    // scale (64000) is 250.0 and the reference pair's F (61440) is 240.0.
    TCalReadings laser(unsigned version) {
        // Start-up and drain hand out every start-up request first, so ReadCalibration reads a
        // laser that has finished starting.
        startup(TLasshellTestPeer::Las(shell), version, "V-2.5900");
        drain(TLasshellTestPeer::Las(shell));
        TCalReadings r = ReadCalibration(shell);
        EXPECT_FLOAT_EQ(r.fullScale, 250.0f);
        EXPECT_FLOAT_EQ(r.refScale, 240.0f);
        return r;
    }
    // The requests handed out before the status cycle comes round again.
    std::vector<std::string> frames() {
        std::vector<std::string> v;
        // At most 20 requests are taken, which bounds the loop if the status cycle never comes
        // round. The first request whose kind is KGETALLG or later ends the list and is not kept.
        for (int i = 0; i < 20; ++i) {
            const TSent t = send(TLasshellTestPeer::Las(shell));
            if (t.kind >= Laser::KGETALLG) break;
            // A handle of 0 means the request belongs to no client, so no client gets an answer to
            // it.
            EXPECT_EQ(t.own.handle, 0) << "answered to nobody";
            v.push_back(body(t.frame));
        }
        return v;
    }

    TVirtualEventLoop loop;
    TLASSHELL shell;
    TEnergyCal cal;
    std::vector<tlogevents> logs;
    std::vector<double> saved;
};

// messages is the exact list Ok must return, in order. frames is the list of frame bodies the
// laser object then sends, with any release request written as "release".
struct Row {
    const char* name;
    unsigned version;
    double newVersion;
    uint8_t hv;
    float energy, laserFactor;
    double reference;
    std::vector<std::string> messages;
    std::vector<std::string> frames;
};

TEST_F(EnergyCalTest, OkChecksInTheirOrderAndSendsTheFactor) {
    const std::vector<Row> rows = {
        {"fw 188 at HV 50 %", 188, 2.59, 50, 10, 1, 20, {TEnergyCal::kHV}, {}},
        {"fw 188 at HV 1 %", 188, 2.59, 1, 10, 1, 20, {TEnergyCal::kHV}, {}},
        {"fw 188 at HV 100 %, reference over full scale",
         188,
         2.59,
         100,
         10,
         1,
         250.1,
         {TEnergyCal::kTooHigh},
         {}},
        {"fw 188 at HV 0 %, release 2.01: reference only", 188, 2.01, 0, 10, 1, 20, {}, {"y21400"}},
        {"fw 188, release 2.00: reference and energy", 188, 2.0, 100, 10, 1, 20, {}, {"x14000A00"}},
        {"fw 188, reference 0", 188, 2.59, 0, 10, 1, 0, {TEnergyCal::kNoReference}, {}},
        {"fw 188, release 2.00, energy 0", 188, 2.0, 0, 0, 1, 20, {TEnergyCal::kNoEnergy}, {}},
        {"fw 185, 10.0 against 13.0", 185, 0, 0, 10, 0, 13.0, {}, {}},
        {"fw 185, 10.0 against 15.1",
         185,
         0,
         0,
         10,
         0,
         15.1,
         {"calibration factor: 1.510 out of range (0.50..1.50)", TEnergyCal::kNotSaved},
         {}},
        {"fw 185, no energy",
         185,
         0,
         0,
         0,
         0,
         13.0,
         {TEnergyCal::kNoEnergy, TEnergyCal::kNotSaved},
         {}},
        {"fw 185, no reference",
         185,
         0,
         0,
         10,
         0,
         0,
         {TEnergyCal::kNoReference, TEnergyCal::kNotSaved},
         {}},
        // 0.8 x 240 = 192 (0xC000), 240 (0xF000); the release request (of firmware 186..188)
        // goes out first by its priority
        {"fw 187, factor 0.8", 187, 0, 0, 10, 1, 8.0, {}, {"release", "xC000F000"}},
        // 1.25: 240 (0xF000) and 240 / 1.25 = 192 (0xC000)
        {"fw 186, factor 1.25", 186, 0, 0, 10, 1.25, 10.0, {}, {"release", "xF000C000"}},
    };
    // Each row gets its own shell on the shared loop. Requests queued or state changed by one row
    // therefore cannot reach the next.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TLASSHELL fresh(loop);
        // Each row on a laser of its own firmware.
        TEnergyCal c(fresh);
        std::vector<tlogevents> lg;
        std::vector<double> sv;
        fresh.OnLogEvent = [&](TLASSHELL*, tlogevents k) { lg.push_back(k); };
        c.OnFactorApplied = [&](double f) { sv.push_back(f); };
        startup(TLasshellTestPeer::Las(fresh), r.version, "V-2.5900");
        drain(TLasshellTestPeer::Las(fresh));
        TCalReadings in = ReadCalibration(fresh);
        // Only the fields the row varies are overwritten. Version, scales and the other readings
        // come from the laser that was just started.
        in.newVersion = r.newVersion;
        in.hv = r.hv;
        in.energy = r.energy;
        in.laserFactor = r.laserFactor;
        EXPECT_EQ(c.Ok(in, r.reference), r.messages);
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) {
            const TSent t = send(TLasshellTestPeer::Las(fresh));
            if (t.kind >= Laser::KGETALLG) break;
            EXPECT_EQ(t.own.handle, 0) << "answered to nobody";
            const bool release =
                t.kind == Laser::KGETREL || t.kind == Laser::KGETREL2 || t.kind == Laser::KGETREL3;
            out.push_back(release ? "release" : body(t.frame));
        }
        EXPECT_EQ(out, r.frames);
        // A row counts as accepted only with no messages on firmware below 188. Rows on 188 with
        // no messages still send frames but log no new factor.
        const bool accepted = r.messages.empty() && r.version < 188;
        EXPECT_EQ(
            lg, accepted ? std::vector<tlogevents>{KLOGNEWCORRFACTOR} : std::vector<tlogevents>{});
        // Only the row "fw 185, 10.0 against 13.0" reaches this branch: 13.0 / 10 = 1.3. That
        // factor goes to OnFactorApplied and into the shell's own energycorrfactor.
        if (r.version < 186 && accepted) {
            ASSERT_EQ(sv.size(), 1u);
            EXPECT_DOUBLE_EQ(sv[0], 1.3);
            EXPECT_DOUBLE_EQ(fresh.energycorrfactor(), 1.3);
        } else {
            EXPECT_TRUE(sv.empty());
        }
        // On firmware 186 and 187 the factor lives in the laser object's state instead. It is
        // compared as a float because the state stores a float.
        if (r.version >= 186 && r.version < 188 && accepted) {
            EXPECT_FLOAT_EQ(TLasshellTestPeer::Las(fresh).State().Energycorrfact,
                            static_cast<float>(c.corrfact()));
        }
    }
}

TEST_F(EnergyCalTest, FactorIsRoundedToThreeDecimalsTiesToEven) {
    TCalReadings r = laser(185);
    // The factor is the reference divided by the energy: 8.5 / 8 = 1.0625 and 19 / 16 = 1.1875.
    // Both are exact in binary, so the rounding rule alone decides the third decimal.
    r.energy = 8.0f;
    // Exact ties in binary: 1062.5 goes down to the even 1062, 1187.5 up to 1188.
    EXPECT_TRUE(cal.Ok(r, 8.5).empty());  // 1.0625
    EXPECT_DOUBLE_EQ(cal.corrfact(), 1.062);
    r.energy = 16.0f;
    EXPECT_TRUE(cal.Ok(r, 19.0).empty());  // 1.1875
    EXPECT_DOUBLE_EQ(cal.corrfact(), 1.188);
    // Each accepted Ok reports its rounded factor once through OnFactorApplied, in call order.
    EXPECT_EQ(saved, (std::vector<double>{1.062, 1.188}));
}

TEST_F(EnergyCalTest, CalOfTheSecondPanel) {
    struct CalRow {
        const char* name;
        bool laswork, released;
        float ratio;
        uint8_t hv;
        double reference;
        std::vector<std::string> messages;
        std::vector<std::string> frames;
    };
    const std::vector<CalRow> rows = {
        {"laser not working", false, true, 50, 50, 20, {TEnergyCal::kNotWorking}, {}},
        {"attenuator at 50 %", true, true, 50, 0, 20, {TEnergyCal::kAttenuator}, {}},
        {"attenuator at 50 %, not released", true, false, 50, 0, 20, {}, {"y21400"}},
        {"HV 50 %", true, true, 100, 50, 20, {TEnergyCal::kHV}, {}},
        {"reference too high", true, true, 100, 100, 251, {TEnergyCal::kTooHigh}, {}},
        {"reference 0", true, true, 100, 100, 0, {TEnergyCal::kNoReference}, {}},
        {"sent", true, true, 100, 100, 250, {}, {"y2FA00"}},
    };
    // The readings come from one firmware-190 start-up, and each row works on a copy. The shared
    // shell's queue is emptied by frames() after every row.
    TCalReadings base = laser(190);
    for (const CalRow& c : rows) {
        SCOPED_TRACE(c.name);
        TCalReadings r = base;
        r.laswork = c.laswork;
        r.attenuationReleased = c.released;
        r.attenuatorRatio = c.ratio;
        r.hv = c.hv;
        EXPECT_EQ(cal.Cal(r, c.reference), c.messages);
        EXPECT_EQ(frames(), c.frames);
    }
    // Cal in none of these rows raises a log event, not even when it sends a frame.
    EXPECT_TRUE(logs.empty());
}

TEST_F(EnergyCalTest, ButtonsAndShowing) {
    TCalReadings r = laser(190);
    // Each button queues exactly one request; frames() collects it before the next button is
    // pressed.
    cal.Hv100();
    EXPECT_EQ(frames(), std::vector<std::string>{"o4"});
    cal.Hv0();
    EXPECT_EQ(frames(), std::vector<std::string>{"o3"});
    cal.CloseHv();
    EXPECT_EQ(frames(), std::vector<std::string>{"o5"});
    cal.Reset();
    EXPECT_EQ(frames(), std::vector<std::string>{"y1"});

    struct ShowRow {
        unsigned version;
        double release;
        bool reset, panel2;
    };
    // Reset shows for firmware 188 from release 2.0 on and for firmware 189. It stays hidden for
    // 187 and for 188 at release 1.9. The second panel shows only for 189.
    for (const ShowRow s : {ShowRow{187, 2.5, false, false}, ShowRow{188, 1.9, false, false},
                            ShowRow{188, 2.0, true, false}, ShowRow{189, 2.0, true, true}}) {
        r.version = static_cast<uint8_t>(s.version);
        r.newVersion = s.release;
        r.energy = 12.5f;
        r.shellFactor = 1.1;
        const TEnergyCal::TShow sh = cal.Show(r);
        EXPECT_EQ(sh.resetVisible, s.reset) << s.version << " " << s.release;
        EXPECT_EQ(sh.panel2, s.panel2) << s.version;
        EXPECT_FLOAT_EQ(sh.energy, 12.5f);
        // After Show, corrfact holds the shell factor from the readings, 1.1 in every row.
        EXPECT_DOUBLE_EQ(cal.corrfact(), 1.1);
    }
    // This is the HV text expected after the button presses above.
    EXPECT_EQ(cal.HvText(), "HV= 0 %");
}

}  // namespace
