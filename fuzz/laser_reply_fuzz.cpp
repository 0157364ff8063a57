// libFuzzer harness: the laser's reply evaluation (TLas::EvaluateReply) across firmware
// generations. Byte 0 picks the firmware, byte 1 switches the energy-monitor data mode, test
// mode and a logger read-out on; the rest is a series of chunks (a length byte, then that
// many bytes) handed to the receive ring, with a request handed out after every odd-length
// chunk. The shared areas have their real sizes, so the sanitizers see any access past them;
// the receive ring must stay consistent after every chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "server/laser/las.h"
#include "server/laser/tests/laser_test_util.h"

using namespace Laser;

namespace {

constexpr unsigned kFirmware[] = {170, 177, 178, 180, 181, 183, 184, 185, 186, 187, 188, 189, 190};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static TLaserStatus2 status2;
    static std::vector<std::uint8_t> info(1024), ee(dEEBufferSize), logdata(dLoggerAreaSize);
    static std::vector<float> energy(dEnergySeriesSize);
    static std::vector<double> timeline(dEnergySeriesSize);
    static std::vector<std::int32_t> hist(256);
    status2 = TLaserStatus2{};
    TLas las;
    las.SetSharedAreas({&status2, reinterpret_cast<tPemDataRec*>(info.data()), ee.data(),
                        reinterpret_cast<tLogData*>(logdata.data()), energy.data(), timeline.data(),
                        hist.data()});
    las.SetDateTimeSource([] { return 46000.0; });
    const unsigned version = kFirmware[data[0] % std::size(kFirmware)];
    lastest::startup(las, version, (data[0] & 0x80) ? "V-2.5900" : "V-3.1000");
    const uint8_t flags = data[1];
    if (flags & 1) las.SetPemDataMode(1, nilown);
    if (flags & 2) las.SetTestModeWanted(true);
    if (flags & 4) {
        status2.ui_LoggerEvents = static_cast<std::uint16_t>(flags << 5);
        las.StartGetLoggerData(nilown);
    }
    std::size_t pos = 2;
    while (pos < size) {
        const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
        ++pos;
        las.EvaluateReply(std::string_view(reinterpret_cast<const char*>(data + pos), n));
        pos += n;
        check(las.RxInCount() <= dMaxRxUnread);
        check(las.RxInIdx() < dMaxRxBuffer && las.RxOutIdx() < dMaxRxBuffer);
        check((las.RxOutIdx() + las.RxInCount()) % dMaxRxBuffer == las.RxInIdx());
        if (n & 1) lastest::send(las, (n & 2) != 0);
    }
    return 0;
}
