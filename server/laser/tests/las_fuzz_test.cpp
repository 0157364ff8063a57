// Robustness of TLas against whatever arrives on the line: random bytes and mutated valid
// replies, cut into random chunks, for every firmware generation, interleaved with request
// selection. Run under the sanitizer build this finds any access outside the buffers and the
// shared areas; the test itself checks that the receive ring stays consistent.
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/laser/las.h"
#include "server/laser/tests/las_peer.h"
#include "server/laser/tests/laser_test_util.h"

namespace {

using namespace Laser;
using namespace lastest;

// One intact reply of each kind the decoders handle. The mutate and randomline functions derive
// damaged and random input from them.
std::vector<std::string> corpus() {
    return {
        shortreply(0x7E, 0xBE),
        shortreply(0x7E, 0x3C),
        shortreply(0x0D, 0),
        shortreply(0xF5, 0),
        std::string("\x06~\xF5"
                    "B-1.0000\r"),
        "\x1B\x1B"
        "3\r",
        "\r",
        datareply('U', "T0D000000010A5000001000"),
        datareply('U', "U00008040901000000000001234"),
        datareply('U', "V81010000FF65"),
        datareply('U', "K30000000" + std::string(26, '0') + "00"),
        datareply('U', "G25000000" + std::string(26, '0')),
        datareply('U', "I25000000000000000000"),
        datareply('U', "M30000000000000000000"),
        datareply('U', "S00BC614E0042"),
        datareply('U', "P1234ABCD"),
        datareply('U', "025000000" + std::string(60, '0')),
        releaseV(190, "V-2.5900"),
        datareply('V', "BB822000200000050304"),
        datareply('V', "B20000REL123450102TYPETEXT"),
        datareply('T', "R-2.5700TYPETEXTArF "),
        datareply('Z', "1E3C"),
        datareply('P', "FFFF" + std::string(255 * 4, '1')),
        datareply('P', "050210002000"),
        datareply('a', "R12ABCD"),
        datareply('a', "r0123FF" + std::string(510, 'A')),
        datareply('a', "B01" + std::string(200, '0')),
        datareply('a', "B02" + std::string(250, '0')),
        datareply('a', "L00" + std::string(46, '0') + "FF"),
        datareply('a', "M00" + std::string(72, '0')),
        datareply('a', "N00" + std::string(64, '0')),
        datareply('c', "C036A8E173B3A0100"),
        datareply('c', "DFFFF" + std::string(32, 'E')),
    };
}

// Makes a damaged copy: flipped, inserted, deleted or lower-cased characters, a length prefix
// of 255, a cut-off end, or a line without its CR; the checksum is sometimes repaired so that
// the damage reaches the decoders.
std::string mutate(std::string s, std::mt19937& rng) {
    // `pick(n)` is uniform over 0..n inclusive.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    // Makes one to four edits. The loop ends early once the string is empty, since an index cannot
    // be picked then.
    const int edits = static_cast<int>(pick(3)) + 1;
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t i = pick(s.size() - 1);
        // Eight choices, 0..7. The default (7) drops a trailing CR.
        switch (pick(7)) {
            case 0:
                s[i] = static_cast<char>(rng());
                break;
            case 1:
                s.insert(i, 1, static_cast<char>(rng()));
                break;
            case 2:
                s.erase(i, 1);
                break;
            case 3:
                s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
                break;
            case 4:
                s.replace(i, std::min<std::size_t>(2, s.size() - i), "FF");
                break;
            case 5:
                s.resize(i);
                break;
            case 6:
                // Inserts up to 300 'F' characters, to overrun length and field limits.
                s.insert(i, std::string(pick(300), 'F'));
                break;
            default:
                if (s.back() == '\r') s.pop_back();
                break;
        }
    }
    // Half of the frames that start with '<' and end in CR get their checksum rewritten. That is
    // the byte sum of all but the last three characters, so the damage passes the checksum test.
    if (s.size() > 4 && s[0] == '<' && s.back() == '\r' && pick(1) == 0) {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 3 < s.size(); ++i) sum += static_cast<unsigned char>(s[i]);
        s.replace(s.size() - 3, 2, hex2(sum));
    }
    return s;
}

// Up to 600 random bytes, NUL included, with CR added half of the time.
std::string randomline(std::mt19937& rng) {
    std::string s(std::uniform_int_distribution<int>(0, 600)(rng), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    if (rng() % 2) s += '\r';
    return s;
}

// This helper checks the ring state after every chunk. The unread count stays within dMaxRxUnread,
// both indices stay below the buffer size, and out plus count, modulo the size, lands on in.
void checkring(const TLas& las) {
    ASSERT_LE(las.RxInCount(), dMaxRxUnread);
    ASSERT_LT(las.RxInIdx(), dMaxRxBuffer);
    ASSERT_LT(las.RxOutIdx(), dMaxRxBuffer);
    ASSERT_EQ((las.RxOutIdx() + las.RxInCount()) % dMaxRxBuffer, las.RxInIdx());
}

// The fixed seed makes a failing run repeat exactly.
TEST(Fuzz, RandomAndMutatedRepliesKeepTLasConsistent) {
    std::mt19937 rng(20261214);
    const std::vector<std::string> base = corpus();
    // the shared areas at their real sizes, so that the sanitizer sees any write past them
    std::vector<std::uint8_t> infoarray(1024);
    std::vector<std::uint8_t> ee(dEEBufferSize);
    std::vector<std::uint8_t> logdata(dLoggerAreaSize);
    std::vector<float> energy(dEnergySeriesSize);
    std::vector<double> timeline(dEnergySeriesSize);
    std::vector<std::int32_t> hist(256);
    static_assert(sizeof(tPemDataRec) <= 1024);

    // Each version gets a new TLas and startup for that version. It also sets PEM data mode, test
    // mode, an interval of 7, a random logger event count and a pending logger read, so replies of
    // those kinds find a receiver.
    for (unsigned version : {170u, 178u, 181u, 183u, 186u, 188u, 190u}) {
        TLas las;
        las.SetSharedAreas({nullptr, reinterpret_cast<tPemDataRec*>(infoarray.data()), ee.data(),
                            reinterpret_cast<tLogData*>(logdata.data()), energy.data(),
                            timeline.data(), hist.data()});
        las.SetDateTimeSource([] { return 46000.0; });
        int notifications = 0;
        las.OnGetStatus = [&](TLas&) { ++notifications; };
        startup(las, version, "V-2.5900");
        las.SetPemDataMode(1, nilown);
        las.SetTestModeWanted(true);
        las.EnergyStats().SetEnHistInterval(7);
        TLasTestPeer::State(las).LoggerEvents = static_cast<std::uint16_t>(rng());
        las.StartGetLoggerData(nilown);

        for (int i = 0; i < 3000; ++i) {
            std::string line;
            // Picks the source: 0 gives random bytes, 1 an intact reply, 2 and 3 a mutated one, so
            // half of all lines are mutated.
            switch (rng() % 4) {
                case 0:
                    line = randomline(rng);
                    break;
                case 1:
                    line = base[rng() % base.size()];
                    break;
                default:
                    line = mutate(base[rng() % base.size()], rng);
                    break;
            }
            // cut into random chunks of at most 0xFFFF characters
            std::size_t pos = 0;
            // Each chunk is 1 to size + 1 characters, limited to what is left. The do-while still
            // feeds an empty line once, as an empty view.
            do {
                const std::size_t n =
                    std::min<std::size_t>(line.size() - pos, 1 + rng() % (line.size() + 1));
                las.EvaluateReply(std::string_view(line).substr(pos, n));
                checkring(las);
                pos += n;
            } while (pos < line.size());
            // One line in five also queues a request. Its send-data struct is filled byte by byte
            // with random values.
            if (rng() % 5 == 0) {
                // a random request with random arguments, as a client might send it
                tZRL_EE_SendData d{};
                for (std::size_t k = 0; k < sizeof d; ++k)
                    reinterpret_cast<std::uint8_t*>(&d)[k] = static_cast<std::uint8_t>(rng());
                const auto v = static_cast<std::uint16_t>(rng());
                // A signed 32-bit value divided by 1000 gives negative values and magnitudes up to
                // about two million.
                const float f = static_cast<float>(static_cast<std::int32_t>(rng())) / 1000.0f;
                switch (rng() % 12) {
                    case 0:
                        las.SendEE2(d, nilown);
                        break;
                    case 1:
                        las.SendLoggerService(d, nilown);
                        break;
                    case 2:
                        las.StartGetLoggerData(nilown);
                        break;
                    case 3:
                        las.GetEEBlock2(v, nilown);
                        break;
                    case 4:
                        las.ReadEE2(v, v, nilown);
                        break;
                    case 5:
                        las.SendEnergy(f, nilown);
                        break;
                    case 6:
                        las.AttenuatorSetRatio(f, nilown);
                        break;
                    case 7:
                        las.SendtestGasmode(static_cast<std::uint8_t>(v), f, nilown);
                        break;
                    case 8:
                        las.SendCounter(static_cast<std::int32_t>(rng()), nilown);
                        break;
                    case 9:
                        las.SetDebugadr(static_cast<std::uint8_t>(v));
                        break;
                    case 10:
                        las.CheckServiceMode();
                        break;
                    default:
                        las.SendEnKorrFact(f, -f, nilown);
                        break;
                }
            }
            // One line in three takes the next request; about one call in 50 passes true. The
            // frame and log text must stay below their slot sizes.
            if (rng() % 3 == 0) {
                const Wire::TRequest req = las.NextRequest(rng() % 50 == 0);
                ASSERT_LT(req.frame.size(), dSlotSize);
                ASSERT_LT(req.logtext.size(), dLogTextSize);
            }
        }
        // After the run, the energy series stays within its limit and the logger event count in
        // the shared area stays at or below 4096.
        ASSERT_LE(las.EnergyStats().EnergyIndex(), 100000);
        ASSERT_LE(+reinterpret_cast<tLogData*>(logdata.data())->Data.uiAnzEvents, 4096);
        EXPECT_GT(notifications, 0) << "intact status replies still get through";
    }
}

}  // namespace
