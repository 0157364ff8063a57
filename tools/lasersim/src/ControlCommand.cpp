// Run-time control commands of the emulator (see ControlCommand.h).
#include "ControlCommand.h"

#include <charconv>
#include <cstdio>

namespace lasersim {
namespace {

// Skips leading spaces and tabs, takes characters up to the next space, tab, CR or LF, and moves
// `s` past the word. A CR or LF is never skipped, so a trailing line end yields empty words from
// then on. That keeps it from counting as an extra argument, and it also hides anything written
// after it.
std::string_view nextWord(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t' && s[n] != '\r' && s[n] != '\n') ++n;
    const std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// Accepts only when from_chars consumes the whole word, so "0.5x" or " 0.5" fail. An empty word is
// rejected before the call.
bool toDouble(std::string_view s, double& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Parses a whole, non-negative count of milliseconds, at most 864,000,000 (ten days), and converts
// it to Micros. For example, "250" gives 250000. The cap keeps the product at most 8.64e11.
bool toMillis(std::string_view s, Micros& out) {
    long long ms = 0;
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), ms);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || ms < 0 || ms > 864'000'000LL)
        return false;
    out = static_cast<Micros>(ms) * 1000;
    return true;
}

// snprintf returns the length the whole text would have had, so the min cuts a longer result to
// the 255 characters that fit in the buffer. A formatting error (a negative n) appends nothing.
void append(std::string& out, const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

// "WINDOW MS|off": starts the fault for MS milliseconds (0: until "off").
bool window(std::string_view arg, FaultWindow& w, Micros now, std::string& answer, const char* what,
            const char* until = "off") {
    // "off" is tested before the duration, which toMillis would reject anyway; it ends the window
    // at once.
    if (arg == "off") {
        w.clear();
        append(answer, "ok %s off\n", what);
        return true;
    }
    Micros d = 0;
    if (!toMillis(arg, d)) return false;
    w.start(now, d);
    // A zero duration reports "until" plus the word that ends the window: "off", or "open" for
    // close. For example, "silent 1500" answers "ok silent for 1500 ms".
    if (d > 0)
        append(answer, "ok %s for %lld ms\n", what, static_cast<long long>(d / 1000));
    else
        append(answer, "ok %s until %s\n", what, until);
    return true;
}

}  // namespace

const char* controlHelp() {
    return "  corrupt RATE        share (0-1) of replies sent with a wrong checksum\n"
           "  drop RATE           share (0-1) of replies never sent\n"
           "  garbage RATE        share (0-1) of replies preceded by garbage bytes\n"
           "  delay MS            extra delay before every reply\n"
           "  mute LETTERS|off    carry out laser requests with these command letters but\n"
           "                      never answer them (a reply lost after the laser acted)\n"
           "  silent MS|off       answer nothing for MS ms (0: until off), like a pulled cable\n"
           "  boot MS|off         laser controller in its boot loader for MS ms (0: until off)\n"
           "  close MS|open       close the pseudo-terminal, reopen after MS ms (0: on open)\n"
           "  fault NAME on|off   raise or clear a laser fault\n"
           "  dye-trigger-generator on|off\n"
           "                      set or clear the dye module's configuration bit 0x40\n"
           "  faults              list the laser faults and their state\n"
           "  status              show the devices' state\n"
           "  quit                end the emulator\n"
           "  help                this text\n";
}

// Splits the text into at most three words and advances the line to `now`, then dispatches on the
// first word. A line with words appends exactly one answer line starting with "ok" or "error",
// followed by detail lines for help, faults and status. Only the quit command affects the returned
// result.
ControlResult executeControl(std::string_view text, LineDevice& line, Micros now,
                             std::string& answer) {
    ControlResult result;
    std::string_view rest = text;
    const std::string_view cmd = nextWord(rest);
    const std::string_view arg = nextWord(rest);
    const std::string_view arg2 = nextWord(rest);
    LineFaults& f = line.faults();
    line.advance(now);
    // A fourth word is rejected for every command before the command is even looked up. An unknown
    // command given with four words therefore gets this error, not "unknown command".
    if (!nextWord(rest).empty()) {
        answer += "error: too many arguments\n";
        return result;
    }
    // Shared by corrupt, drop and garbage. It takes exactly one value from 0 to 1 inclusive; a
    // missing, bad or extra value leaves the target unchanged. For example, "drop 0.25" sets
    // dropRate to 0.25 and answers "ok drop 0.25".
    auto rate = [&](double& target, const char* what) {
        double r = 0;
        if (!toDouble(arg, r) || r < 0.0 || r > 1.0 || !arg2.empty()) {
            append(answer, "error: %s needs a rate from 0 to 1\n", what);
            return;
        }
        target = r;
        append(answer, "ok %s %g\n", what, r);
    };

    // A blank line is answered with nothing at all, not even an error.
    if (cmd.empty()) return result;
    if (cmd == "help") {
        answer += "ok\n";
        answer += controlHelp();
    } else if (cmd == "corrupt") {
        rate(f.corruptRate, "corrupt");
    } else if (cmd == "drop") {
        rate(f.dropRate, "drop");
    } else if (cmd == "garbage") {
        rate(f.garbageRate, "garbage");
    } else if (cmd == "delay") {
        Micros d = 0;
        if (!toMillis(arg, d) || !arg2.empty()) {
            answer += "error: delay needs milliseconds\n";
        } else {
            f.extraDelay = d;
            append(answer, "ok delay %lld ms\n", static_cast<long long>(d / 1000));
        }
    } else if (cmd == "mute") {
        if (arg.empty() || !arg2.empty()) {
            answer += "error: mute needs command letters or off\n";
        } else {
            // "off" clears the muted letters; any other word is stored as it stands, one command
            // letter per character.
            f.muted = arg == "off" ? std::string() : std::string(arg);
            append(answer, "ok mute %s\n", f.muted.empty() ? "off" : f.muted.c_str());
        }
    } else if (cmd == "silent" || cmd == "boot") {
        // A second argument is rejected before window is tried, so nothing changes. window returns
        // false only for a bad duration, and it has already appended its own "ok" line when it
        // succeeds.
        if (!arg2.empty() || !window(arg, cmd == "silent" ? f.silent : f.boot, now, answer,
                                     cmd == "silent" ? "silent" : "boot"))
            append(answer, "error: %s needs milliseconds or off\n",
                   cmd == "silent" ? "silent" : "boot");
        line.advance(now);
    } else if (cmd == "close") {
        // "close open" reopens at once, the same as the bare "open" command. Any other argument is
        // a duration for the closed window, and its zero form reports "until open".
        if (arg == "open") {
            f.closed.clear();
            answer += "ok open\n";
        } else if (!arg2.empty() || !window(arg, f.closed, now, answer, "close", "open")) {
            answer += "error: close needs milliseconds or open\n";
        }
    } else if (cmd == "open") {
        f.closed.clear();
        answer += "ok open\n";
    } else if (cmd == "fault") {
        const LaserFault which = faultByName(arg);
        // LaserFault::Count serves as the no-match value of faultByName. The state word must be
        // exactly "on" or "off".
        if (which == LaserFault::Count || (arg2 != "on" && arg2 != "off")) {
            answer += "error: fault NAME on|off (see faults)\n";
        } else {
            line.laser().setFault(which, arg2 == "on");
            append(answer, "ok fault %s %s\n", faultName(which), arg2 == "on" ? "on" : "off");
        }
    } else if (cmd == "dye-trigger-generator") {
        // The null check comes first, so a line without a dye module gets the no-module error
        // whatever the argument is.
        DyeModel* d = line.dye();
        if (d == nullptr) {
            answer += "error: no dye module on the line\n";
        } else if (arg != "on" && arg != "off") {
            answer += "error: dye-trigger-generator on|off\n";
        } else {
            d->setTriggerGenerator(arg == "on");
            append(answer, "ok dye-trigger-generator %s (configuration %08X)\n",
                   arg == "on" ? "on" : "off", static_cast<unsigned>(d->configuration()));
        }
    } else if (cmd == "faults") {
        answer += "ok\n";
        // Writes one line for each fault value below LaserFault::Count, with the name padded to 12
        // columns.
        for (int i = 0; i < static_cast<int>(LaserFault::Count); ++i) {
            const auto which = static_cast<LaserFault>(i);
            append(answer, "  %-12s %s\n", faultName(which),
                   line.laser().fault(which) ? "on" : "off");
        }
    } else if (cmd == "status") {
        const LaserModel& l = line.laser();
        answer += "ok\n";
        append(answer, "  laser %s: %s%s mode %d shutter %s test %s boot %s\n", l.profile().name,
               l.lasOn() ? "on" : "off", l.ready() ? " ready" : "", l.mode(),
               l.shutterOpen() ? "open" : "closed", l.testMode() ? "on" : "off",
               l.inBoot() ? "yes" : "no");
        append(answer, "  pulses %u burst %u/%u rate %u Hz hv %.1f energy %.2f mJ set %.2f mJ\n",
               l.counter(), l.burstCounter(), l.quantity(), l.frequency(), l.hv(), l.lastEnergy(),
               l.energySetPoint());
        // Warm-up time is truncated to whole seconds, so 2,500,000 µs shows as "2 s". Delays are
        // likewise shown in whole milliseconds.
        append(answer, "  pressure %.0f mbar warm-up left %lld s requests %llu\n", l.pressure(),
               static_cast<long long>(l.warmUpLeft() / 1'000'000),
               static_cast<unsigned long long>(line.requests()));
        append(answer, "  line: corrupt %g drop %g garbage %g delay %lld ms silent %s closed %s\n",
               f.corruptRate, f.dropRate, f.garbageRate,
               static_cast<long long>(f.extraDelay / 1000), f.silent.active(now) ? "yes" : "no",
               f.closed.active(now) ? "yes" : "no");
        // The dye lines appear only when the line has a dye module.
        if (const DyeModel* d = line.dye()) {
            append(answer, "  dye %s: wavelength %.2f nm dye %u grating %d/%d\n", d->profile().name,
                   static_cast<double>(d->wavelength()), d->dyeIndex(), d->kivCounter(),
                   d->kivPosSet());
            append(answer, "  dye configuration %08X u-program %04X %02X\n",
                   static_cast<unsigned>(d->configuration()),
                   static_cast<unsigned>(d->uPrgValue1()), static_cast<unsigned>(d->uPrgValue2()));
        }
    } else if (cmd == "quit" || cmd == "exit") {
        // "exit" is an alias. Both only set quit, and ending the program is left to the caller.
        answer += "ok quit\n";
        result.quit = true;
    } else {
        answer += "error: unknown command (try help)\n";
    }
    return result;
}

}  // namespace lasersim
