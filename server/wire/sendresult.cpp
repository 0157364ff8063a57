// The words of the request operations' results.
#include "server/wire/sendresult.h"

namespace Wire {

const char* SendResultName(TSendResult r) {
    switch (r) {
        case TSendResult::taken:
            return "taken";
        case TSendResult::busy:
            return "busy";
        case TSendResult::refused:
            return "refused";
        case TSendResult::notOffered:
            return "not offered";
    }
    return "?";
}

}  // namespace Wire
