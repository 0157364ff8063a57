// Command line of lasersim (see Options.h).
#include "Options.h"

#include <charconv>
#include <string_view>

namespace lasersim {
namespace {

// Firmware used when --dye has no value and when --dye-trigger-generator comes without --dye.
constexpr const char* kDefaultDye = "2004";

// Accepts only an entire decimal integer within lo..hi: from_chars rejects a leading blank or '+',
// and the end check rejects trailing text, so '12x' and ' 12' fail. A value out of range is still
// written to `out` before false is returned.
bool toLong(std::string_view s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= lo && out <= hi;
}

// The same rules for a share: the whole text must be a number from 0 to 1, and 'nan' fails because
// comparisons with NaN are false.
bool toRate(std::string_view s, double& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0.0 && out <= 1.0;
}

// "AT:FOR" in milliseconds; FOR 0 means until cleared at run time.
bool toWindow(std::string_view s, FaultWindow& w) {
    // Both parts must be present and within ten days. '5000:2000' gives from 5,000,000 µs and
    // until 7,000,000 µs; '5000:0' leaves until at kForever. On failure the window is left
    // untouched.
    const std::size_t colon = s.find(':');
    long long at = 0, dur = 0;
    constexpr long long kMax = 864'000'000;  // ten days
    if (colon == std::string_view::npos || !toLong(s.substr(0, colon), 0, kMax, at) ||
        !toLong(s.substr(colon + 1), 0, kMax, dur))
        return false;
    // Milliseconds become microseconds; with both parts at most kMax, the sum times 1000 stays far
    // inside 64 bits.
    w.from = at * 1000;
    w.until = dur > 0 ? (at + dur) * 1000 : FaultWindow::kForever;
    return true;
}

}  // namespace

const char* usageText() {
    return "usage: lasersim [options]\n"
           "\n"
           "Emulates the laser controller (address '!') and, with --dye, the dye module\n"
           "(address '%') on a pseudo-terminal. Prints the path of the device side on the\n"
           "first line of standard output, then answers every request frame on that line.\n"
           "\n"
           "Devices:\n"
           "  --profile VERSION     laser firmware: 178, 183, 186, 188 or 190 (default 190)\n"
           "  --dye [VERSION]       also emulate the dye module, firmware 1003, 1005, 2000,\n"
           "                        2001 or 2004 (default 2004)\n"
           "  --dye-trigger-generator\n"
           "                        the dye module reports its trigger generator\n"
           "                        (configuration bit 0x40: the server then stops polling\n"
           "                        the laser); implies --dye\n"
           "  --warmup SECONDS      laser warm-up time after start and after boot (default 30)\n"
           "  --fault NAME          raise a laser fault at start (repeatable): interlock,\n"
           "                        housing, tempil, gas, fill, heater, hvtoohigh, charging,\n"
           "                        hvsupply, cpu (these switch the laser off), eeprom, pem,\n"
           "                        lowpressure, check, gastemp, temperror, scrubber,\n"
           "                        inspection, stepper, clock, ee2\n"
           "  --logger-events N     events in the controller's logger (0-65535, default 10)\n"
           "  --seed N              seed of the energy noise and fault rolls (default 1)\n"
           "\n"
           "Line:\n"
           "  --port N              create <data path>/ports/COM<N> (N 1-59) pointing at the\n"
           "                        device; removed at exit. Data path: $XDG_CONFIG_HOME\n"
           "                        (default ~/.config) + /KORAMI-LASER/\n"
           "  --baud N              byte rate of the replies (default 9600; 0: no pacing\n"
           "                        and no reaction time, for tests)\n"
           "  --log FILE            frame log: every request and reply with a time stamp\n"
           "\n"
           "Faults (also switchable at run time, see the control commands):\n"
           "  --corrupt-rate R      share (0-1) of replies sent with a wrong checksum\n"
           "  --drop-rate R         share (0-1) of replies never sent\n"
           "  --garbage-rate R      share (0-1) of replies preceded by garbage bytes\n"
           "  --delay MS            extra delay before every reply\n"
           "  --silent AT:FOR       answer nothing from AT ms after start for FOR ms\n"
           "  --boot AT:FOR         laser controller in its boot loader from AT ms for FOR ms\n"
           "  --close AT:FOR        close the pseudo-terminal at AT ms, reopen a new one after\n"
           "                        FOR ms (its path is printed again)\n"
           "                        (FOR 0: until cleared by a control command)\n"
           "\n"
           "Control:\n"
           "  --control-socket PATH also take control commands on a Unix stream socket at\n"
           "                        PATH; its folder must belong to the user and be closed\n"
           "                        to group and others (mode 0700)\n"
           "  --no-stdin            do not read control commands from standard input\n"
           "  --help                this text\n"
           "  --version             program version\n"
           "\n"
           "Control commands, one per line on standard input or the socket:\n";
}

bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
    // Set before the loop so a later --profile replaces it; the other defaults come from Options
    // itself.
    out.line.laser = findLaserProfile("190");
    for (int i = 1; i < argc; ++i) {
        std::string_view opt = argv[i];
        std::string_view value;
        bool hasValue = false;
        // Only long options take the '--name=value' form, and such a value keeps need() from
        // consuming the next argument; '-h=x' is not split and is reported as unknown.
        if (const std::size_t eq = opt.find('='); opt.starts_with("--") && eq != opt.npos) {
            value = opt.substr(eq + 1);
            opt = opt.substr(0, eq);
            hasValue = true;
        }
        // Without '=' the next argument is taken whatever it is, so '--seed --port' reads '--port'
        // as the seed and fails as a bad value.
        auto need = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                error = std::string(opt) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Returns false so a branch can end with `return bad();`; the message names the option
        // without its '=' part.
        auto bad = [&]() {
            error = "bad value for " + std::string(opt) + ": " + std::string(value);
            return false;
        };
        long long n = 0;
        if (opt == "--help" || opt == "-h") {
            out.help = true;
        } else if (opt == "--version") {
            out.version = true;
        } else if (opt == "--profile") {
            if (!need()) return false;
            out.line.laser = findLaserProfile(value);
            if (out.line.laser == nullptr) return bad();
        } else if (opt == "--dye") {
            // The firmware may follow as "--dye=1005" or as the next argument.
            if (!hasValue && i + 1 < argc && findDyeProfile(argv[i + 1]) != nullptr) {
                // The next argument is taken only when it names a known dye firmware, so '--dye
                // --seed 3' keeps the default and leaves '--seed' to the loop.
                value = argv[++i];
                hasValue = true;
            }
            // A value after '=' that names no firmware is refused.
            out.line.dye = findDyeProfile(hasValue ? value : std::string_view(kDefaultDye));
            if (out.line.dye == nullptr) return bad();
        } else if (opt == "--dye-trigger-generator") {
            out.line.dyeTriggerGenerator = true;
        } else if (opt == "--warmup") {
            if (!need() || !toLong(value, 0, 3600, n)) return bad();
            // Seconds to microseconds; at most 3600 s, which is 3,600,000,000 µs.
            out.line.warmUp = n * 1'000'000;
        } else if (opt == "--fault") {
            if (!need()) return false;
            // An unknown fault name comes back as LaserFault::Count.
            const LaserFault f = faultByName(value);
            if (f == LaserFault::Count) return bad();
            // Faults accumulate in command-line order, and naming one twice adds it twice.
            out.laserFaults.push_back(f);
        } else if (opt == "--logger-events") {
            if (!need() || !toLong(value, 0, 65535, n)) return bad();
            out.loggerEvents = static_cast<int>(n);
        } else if (opt == "--seed") {
            // Any 32-bit unsigned value is accepted, 0 included.
            if (!need() || !toLong(value, 0, 0xFFFFFFFFLL, n)) return bad();
            out.line.seed = static_cast<uint32_t>(n);
        } else if (opt == "--port") {
            // Only 1 to 59, so the default 0 cannot be given explicitly.
            if (!need() || !toLong(value, 1, 59, n)) return bad();
            out.port = static_cast<int>(n);
        } else if (opt == "--baud") {
            // 0 is allowed and turns both pacing and turnaround off on the line.
            if (!need() || !toLong(value, 0, 1'000'000, n)) return bad();
            out.line.baud = static_cast<int>(n);
        } else if (opt == "--log") {
            if (!need() || value.empty()) return bad();
            out.logPath = value;
        } else if (opt == "--corrupt-rate") {
            // toRate writes straight into the fault setting; a repeated option keeps the last
            // value.
            if (!need() || !toRate(value, out.faults.corruptRate)) return bad();
        } else if (opt == "--drop-rate") {
            if (!need() || !toRate(value, out.faults.dropRate)) return bad();
        } else if (opt == "--garbage-rate") {
            if (!need() || !toRate(value, out.faults.garbageRate)) return bad();
        } else if (opt == "--delay") {
            if (!need() || !toLong(value, 0, 600'000, n)) return bad();
            // Milliseconds to microseconds, up to ten minutes.
            out.faults.extraDelay = n * 1000;
        } else if (opt == "--silent") {
            if (!need() || !toWindow(value, out.faults.silent)) return bad();
        } else if (opt == "--boot") {
            if (!need() || !toWindow(value, out.faults.boot)) return bad();
        } else if (opt == "--close") {
            if (!need() || !toWindow(value, out.faults.closed)) return bad();
        } else if (opt == "--control-socket") {
            if (!need() || value.empty()) return bad();
            out.controlSocket = value;
        } else if (opt == "--no-stdin") {
            out.readStdin = false;
        } else {
            // The message quotes the whole argument, '=value' included.
            error = "unknown option " + std::string(argv[i]) + " (see --help)";
            return false;
        }
        // Checked after the branch has run, so the flag is already set, but the parse still fails.
        if (hasValue && (opt == "--help" || opt == "--version" || opt == "--no-stdin" ||
                         opt == "--dye-trigger-generator")) {
            error = std::string(opt) + " takes no value";
            return false;
        }
    }
    // Done after the loop so the order of the options does not matter, and a firmware chosen with
    // --dye is kept.
    if (out.line.dyeTriggerGenerator && out.line.dye == nullptr)
        out.line.dye = findDyeProfile(kDefaultDye);
    // --help and --version only set flags, so the rest of the line is still parsed and checked.
    return true;
}

}  // namespace lasersim
