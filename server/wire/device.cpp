// The name table of the exchange outcome.
#include "server/wire/device.h"

namespace Wire {

const char* ExchangeOutcomeName(TExchangeOutcome o) {
    switch (o) {
        case TExchangeOutcome::Ok:
            return "ok";
        case TExchangeOutcome::Faulty:
            return "faulty";
        case TExchangeOutcome::Timeout:
            return "timeout";
        case TExchangeOutcome::Offline:
            return "offline";
    }
    return "unknown";
}

}  // namespace Wire
