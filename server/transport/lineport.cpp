// Names and values of the port seam's types.
#include "server/transport/lineport.h"

#include <cstring>

// The rate is looked up by the enumerator's ordinal, e.g. Baud19200 is ordinal 8 and gives
// rates[8] = 19200; an ordinal past the twelve entries falls back to 9600.
uint32_t BaudRateValue(TBaudRate1 b) {
    static constexpr uint32_t rates[] = {110,  300,   600,   1200,  2400,  4800,
                                         9600, 14400, 19200, 38400, 57600, 115200};
    const auto i = static_cast<unsigned>(b);
    return i < 12 ? rates[i] : 9600;
}

const char* LineResultName(TLineResult r) {
    switch (r) {
        case TLineResult::Ok:
            return "ok";
        case TLineResult::NoPort:
            return "no such port";
        case TLineResult::OpenFailed:
            return "open failed";
        case TLineResult::InUse:
            return "in use";
        case TLineResult::NotExclusive:
            return "exclusive use refused";
        case TLineResult::NotATerminal:
            return "not a terminal";
        case TLineResult::LineSettings:
            return "line settings refused";
        case TLineResult::NotOpen:
            return "not open";
        case TLineResult::WriteFailed:
            return "write failed";
        case TLineResult::WriteShort:
            return "write incomplete";
    }
    // Reached only for a value outside the enumerators, since every listed case returns.
    return "unknown";
}

std::string Describe(TLineStatus s) {
    std::string out = LineResultName(s.result);
    // With no errno the text is the bare name ("ok"); otherwise the system's message and the
    // number follow it.
    if (s.error != 0) {
        out += ": ";
        out += std::strerror(s.error);
        out += " (errno " + std::to_string(s.error) + ")";
    }
    return out;
}
