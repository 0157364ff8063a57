// Process samples from /proc for the benchmarks.
#include "platform/testing/procsample.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/testing/processsandbox.h"
#include "platform/testing/simlog.h"

namespace kx::platform::testing {

// Walks each thread directory under /proc/<pid>/task, adds up the thread's context switches from
// its status file and its run nanoseconds from schedstat, then takes utime and stime from the
// process's stat file. When the process is gone, the iterator stops on the error code and yields
// nothing, and the stat read comes back empty, so every count stays 0.
TProcSample Sample(pid_t pid) {
    namespace fs = std::filesystem;
    TProcSample s;
    s.t = NowUs();
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(task, ec)) {
        std::istringstream in(Slurp(e.path().string() + "/status"));
        std::string line, name;
        long long n = 0, v = 0;
        while (std::getline(in, line)) {
            // The name follows "Name:" and one separator character, so substr(6) drops both.
            if (line.rfind("Name:", 0) == 0) name = line.substr(6);
            const bool vol = line.rfind("voluntary_ctxt_switches:", 0) == 0;
            if (vol || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                // atoll skips the whitespace after the colon and reads the count.
                const long long k = std::atoll(line.substr(line.find(':') + 1).c_str());
                n += k;
                if (vol) v += k;
            }
        }
        s.switches += n;
        s.voluntary += v;
        // atoll stops at the first space, so only schedstat's first field, the time on a CPU in
        // ns, is added.
        s.runns += std::atoll(Slurp(e.path().string() + "/schedstat").c_str());
        // The tid keeps threads of the same name apart.
        s.perthread[e.path().filename().string() + " " + name] = n;
        s.pervoluntary[e.path().filename().string() + " " + name] = v;
    }
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold spaces or ')', so the last ')' marks its
    // end. The text after ") " begins at field 3.
    const auto close = stat.rfind(')');
    // Nothing follows ") ": only the thread counts are returned.
    if (close == std::string::npos || close + 2 > stat.size()) return s;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // Counting from field 3, fields 14 and 15 are utime and stime. The loop also ends early if the
    // stream runs out of fields.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14 || i == 15) s.cputicks += std::atoll(field.c_str());  // utime, stime
        if (i == 15) s.systicks = std::atoll(field.c_str());
    }
    return s;
}

TProcRates Rates(const TProcSample& a, const TProcSample& b) {
    TProcRates r;
    // Microseconds to seconds: a gap of 2,000,000 gives 2.0.
    const double span = static_cast<double>(b.t - a.t) / 1e6;
    // Equal or reversed samples give all-zero rates rather than a division by zero or a negative
    // span.
    if (span <= 0) return r;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    r.wakeups_per_s = static_cast<double>(b.switches - a.switches) / span;
    r.voluntary_per_s = static_cast<double>(b.voluntary - a.voluntary) / span;
    // 50 ticks over 2 s at 100 ticks per second: 100 * 50 / 100 / 2 = 25 % of one core.
    r.cpu_percent = 100.0 * static_cast<double>(b.cputicks - a.cputicks) / tick / span;
    r.sys_percent = 100.0 * static_cast<double>(b.systicks - a.systicks) / tick / span;
    // 500,000,000 ns over 2 s: 100 * 0.5 / 2 = 25 %.
    r.run_percent = 100.0 * static_cast<double>(b.runns - a.runns) / 1e9 / span;
    return r;
}

long StatusKb(pid_t pid, const char* key) {
    std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.substr(line.find(':') + 1).c_str());
    return 0;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    // `values` is taken by value, so sorting leaves the caller's vector as it was.
    std::sort(values.begin(), values.end());
    // Rounds to the nearest index. With 5 values, p = 50 gives 0.5 * 4 + 0.5 = 2.5, so index 2,
    // the median. p = 100 gives 4.5, so index 4. The min below caps p above 100.
    const auto i =
        static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

}  // namespace kx::platform::testing
