// The server's protocol objects against the emulator's models, in process, for every firmware
// profile of the emulator. The server asks what its capability table says the firmware has;
// the emulator answers what its own firmware table says; the two tables are written apart. A
// threshold wrong on either side shows here as a refused request or a reply the server finds
// faulty, and the values the server decodes must be the emulator's.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DyeModel.h"
#include "LaserModel.h"
#include "Profiles.h"
#include "server/dyemodule/dyx.h"
#include "server/laser/las.h"

namespace {

using lasersim::Micros;
using lasersim::Reply;
using lasersim::ReplyKind;

constexpr Micros kStep = 50'000;  // between two exchanges
constexpr town kClient{7, 1, 2};

// One request of the server's object handed to the model and the model's reply evaluated;
// every refused request and every faulty reply is noted with its frame.
template <typename Server, typename Model>
struct TLine {
    TLine(Server& s, Model& m) : server(s), model(m) {}
    Server& server;
    Model& model;
    Micros now = 0;
    std::vector<std::string> problems;
    int exchanges = 0;

    // A request may carry more than one frame (the logger asks for two records at once):
    // each frame gets its reply, each reply is evaluated.
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            const Wire::TRequest q = server.NextRequest(false);
            std::string_view frames = q.frame;
            while (!frames.empty()) {
                const std::size_t end = std::min(frames.find('\r'), frames.size());
                exchange(frames.substr(0, end));
                frames.remove_prefix(std::min(end + 1, frames.size()));
            }
            now += kStep;
            model.advance(now);
        }
    }

    void exchange(std::string_view frame) {
        Reply reply;
        model.handle(frame, reply);
        ++exchanges;
        const std::string line(reply.line.view());
        if (reply.kind == ReplyKind::Error || reply.kind == ReplyKind::None) {
            problems.push_back("refused: " + printable(frame) + " -> " + printable(line));
        } else if (server.EvaluateReply(line)) {
            problems.push_back("faulty: " + printable(frame) + " -> " + printable(line));
        }
    }

    static std::string printable(std::string_view s) {
        std::string out;
        for (const char c : s) {
            if (c >= 0x20 && c < 0x7F) {
                out += c;
            } else {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
                out += b;
            }
        }
        return out;
    }
};

std::vector<std::string> Names(const char* list) {
    std::vector<std::string> v;
    std::string s(list);
    for (std::size_t p = 0; p < s.size();) {
        const std::size_t e = s.find(", ", p);
        v.push_back(s.substr(p, e - p));
        p = e == std::string::npos ? s.size() : e + 2;
    }
    return v;
}

// Start-up, status cycle, then every request the firmware offers a client: time, test mode,
// energy-monitor data, the whole EEPROM block and the logger read-out, and two settings.
TEST(ServerTables, EveryLaserProfileAnswersWhatTheServerAsks) {
    // The block format each profile's firmware answers the whole-block read with: format 1, or
    // format 2 (also the three-part block).
    const struct {
        const char* name;
        int select;
    } rows[] = {{"178", 1}, {"183", 1}, {"186", 1}, {"188", 2}, {"190", 2}};
    ASSERT_EQ(Names(lasersim::laserProfileNames()).size(), std::size(rows));
    for (const auto& row : rows) {
        const std::string name = row.name;
        SCOPED_TRACE("profile " + name);
        const lasersim::LaserProfile& p = *lasersim::findLaserProfile(name);
        lasersim::LaserModel model(p, 1, 0, 1'700'000'000);
        using namespace Laser;
        TLaserStatus2 st{};
        std::vector<std::uint8_t> ee(dEEBufferSize), log(dLoggerAreaSize), info(1024);
        std::vector<float> energy(dEnergySeriesSize);
        std::vector<double> timeline(dEnergySeriesSize);
        std::vector<std::int32_t> hist(256);
        TLas las;
        las.SetSharedAreas({&st, reinterpret_cast<tPemDataRec*>(info.data()), ee.data(),
                            reinterpret_cast<tLogData*>(log.data()), energy.data(), timeline.data(),
                            hist.data()});
        TLine<TLas, lasersim::LaserModel> line{las, model};
        line.run(40);
        EXPECT_EQ(las.Version(), p.version);
        if (las.Caps().releaseNumber) {
            EXPECT_NEAR(las.ReleaseNumber(), p.release, 0.001);
        }
        if (las.Caps().serialNumber) {
            EXPECT_EQ(las.State().SerialNumber,
                      static_cast<std::int32_t>(
                          las.Caps().generation189 ? p.serialNumber : p.serialNumber & 0xFFFFFF));
        }

        las.EnableTimeGet(kClient);
        las.SetTestModeWanted(true);
        las.CheckServiceMode();
        if (las.Caps().pemData) las.SetPemDataMode(1, kClient);
        las.SendQuantity(50, kClient);
        las.SendFrequency(20, kClient);
        line.run(30);
        EXPECT_TRUE(model.testMode());
        EXPECT_EQ(model.quantity(), 50);
        EXPECT_EQ(model.frequency(), 20);
        EXPECT_EQ(las.State().quantity, 50);
        EXPECT_EQ(las.State().Frequency, 20);

        EXPECT_EQ(las.GetEEBlock2(las.AccessCodes().wPWEE1, kClient), TSendResult::taken);
        line.run(30);
        tZRL_EE_Daten1 image;
        std::memcpy(&image, ee.data(), sizeof image);
        EXPECT_EQ(+image.select, row.select);
        EXPECT_EQ(+image.ul_SerialNumber, p.serialNumber);
        EXPECT_EQ(+image.ul_PulseCounter, model.counter());

        if (las.Caps().logger) {
            EXPECT_EQ(las.StartGetLoggerData(kClient), TSendResult::taken);
            line.run(30);
            // the second status record as the shell builds it from the laser's state
            EXPECT_EQ(+Status2Of(las.State()).ui_LoggerEvents, model.loggerEvents());
        }
        EXPECT_TRUE(line.problems.empty()) << ::testing::PrintToString(line.problems);
        EXPECT_GE(line.exchanges, 100);
    }
}

// Start-up and the table loads: every table the firmware has arrives whole.
TEST(ServerTables, EveryDyeProfileAnswersWhatTheServerAsks) {
    const std::vector<std::string> names = Names(lasersim::dyeProfileNames());
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& name : names) {
        SCOPED_TRACE("dye profile " + name);
        const lasersim::DyeProfile& p = *lasersim::findDyeProfile(name);
        lasersim::DyeModel model(p);
        Dyx::TDyx dyx;
        TLine<Dyx::TDyx, lasersim::DyeModel> line{dyx, model};
        for (int second = 0; second < 30; ++second) {
            dyx.SecondTick(true);
            line.run(20);
        }
        EXPECT_EQ(dyx.State().l_version, p.lVersion());
        EXPECT_TRUE(dyx.Filled(Dyx::tShg));
        for (const Dyx::TDyxTable t : {Dyx::tDyeNames, Dyx::tDyeProps, Dyx::tEnKorr})
            EXPECT_EQ(dyx.Filled(t), dyx.Caps().dyeTables) << t;
        EXPECT_EQ(dyx.Tables().DYX_SHG_DataArray[0], model.shgEntry(400));
        EXPECT_TRUE(line.problems.empty()) << ::testing::PrintToString(line.problems);
        EXPECT_GE(line.exchanges, 100);
    }
}

}  // namespace
