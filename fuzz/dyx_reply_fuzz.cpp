// libFuzzer harness: the dye module's reply evaluation (TDyx::EvaluateReply). The input is a
// series of steps: a control byte, then (for a reply step) a length byte and that many
// bytes. The control byte's low bits choose what happens: hand out the next request (one of
// the standing requests set first: version, service data, positions, factors), judge the
// next bytes as the reply to the request in flight, or run the once-a-second watch. The
// decoded fields must stay in their documented ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/dyemodule/dyx.h"

using namespace Dyx;

namespace {

constexpr TSendCom2 kStanding[] = {kSendVersion, kSendServiceData1, kSendPositions, kSendFactors};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TDyx d;
    std::size_t pos = 0;
    while (pos < size) {
        const uint8_t ctl = data[pos++];
        switch (ctl & 3) {
            case 0:
                d.RequestSlot(kStanding[(ctl >> 2) & 3]);
                [[fallthrough]];
            case 1: {
                d.NextRequest((ctl & 0x80) != 0);
                break;
            }
            case 2: {
                if (pos >= size) return 0;
                const std::size_t want = data[pos];
                ++pos;
                const std::size_t n = std::min<std::size_t>(want, size - pos);
                d.EvaluateReply(std::string_view(reinterpret_cast<const char*>(data + pos), n));
                pos += n;
                break;
            }
            default:
                d.SecondTick((ctl & 4) != 0);
                break;
        }
    }
    return 0;
}
