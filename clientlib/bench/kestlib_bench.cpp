// Speed of the client library's hot paths: getstatuspointer (mutex plus one 6,844-byte
// copy), putcommand, and one status publication fanned out to 10 registered ports and read
// back there. The library is loaded at run time after the environment points it to a private
// runtime folder and block name, so a running system is never touched.
#include "clientlib/lasdef/lasdef.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Entry points looked up by name in the loaded library; each pointer type must match the export's
// declaration in kestlib.h, because the cast in bind is not checked.
struct Api {
    uint16_t (*registerapplication)(uintptr_t);
    int32_t (*kxcommand)(const Tkxmsg*, void*);
    int32_t (*registerkestran)(int32_t, uintptr_t);
    uint16_t (*putcommand)(const TCommandMsg*);
    tstatusrec* (*getstatuspointer)();
    int (*openmessageport)(uint32_t*);
    int (*readmessage)(int, uint32_t*, uint32_t*, uint32_t*);
};

template <class F>
void bind(void* lib, const char* name, F& f) {
    // dlsym returns null for a name the library does not export; the process then ends with status
    // 1, so no benchmark calls through a null pointer.
    f = reinterpret_cast<F>(::dlsym(lib, name));
    if (!f) {
        std::fprintf(stderr, "missing export %s\n", name);
        std::exit(1);
    }
}

std::string benchDir() {
    // Keyed by process id, so the Fixture and Cleanup in one run agree on the folder, and two runs
    // at once use different folders.
    return "/tmp/kx-bench-" + std::to_string(::getpid());
}

// The single setup that all three benchmarks share: one port registered as the server, ten
// registered as clients, and one status already published.
struct Fixture {
    Api api{};
    int serverFd = -1;
    uint32_t serverPort = 0;
    int clientFd[10]{};
    uint32_t clientPort[10]{};
    alignas(8) tstatusrec published{};

    Fixture() {
        const std::string dir = benchDir();
        std::filesystem::create_directories(dir + "/server");
        const std::string stub = dir + "/server/kestran32";
        // An executable script that exits at once, put under the KESTRAN_SERVER_DIR set below, so
        // that registering a client can start "the server" without a real one.
        std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
        ::chmod(stub.c_str(), 0700);
        ::setenv("KESTRAN_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        ::setenv("KESTRAN_SHM_PREFIX", ("bench" + std::to_string(::getpid()) + "-").c_str(), 1);
        ::setenv("KESTRAN_SERVER_DIR", (dir + "/server").c_str(), 1);
        // The library creates its instance and attaches the shared block while it is being loaded,
        // so the variables above must be set before this call.
        void* lib = ::dlopen(KESTLIB64_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            std::exit(1);
        }
        bind(lib, "registerapplication", api.registerapplication);
        bind(lib, "kxcommand", api.kxcommand);
        bind(lib, "registerkestran", api.registerkestran);
        bind(lib, "putcommand", api.putcommand);
        bind(lib, "getstatuspointer", api.getstatuspointer);
        bind(lib, "openmessageport", api.openmessageport);
        bind(lib, "readmessage", api.readmessage);

        serverFd = api.openmessageport(&serverPort);
        // Makes kxhand nonzero; putcommand refuses with err_dll_no_init while kxhand or initstat
        // is zero.
        api.registerkestran(0, serverPort);
        for (int i = 0; i < 10; ++i) {
            clientFd[i] = api.openmessageport(&clientPort[i]);
            api.registerapplication(clientPort[i]);
        }
        published.size = sizeof(tstatusrec);
        published.initstat = 1;
        Tkxmsg m{};
        m.com = dllcom_setstat;
        // Publishes initstat 1 into the block and posts one message to every registered port,
        // which the next line reads away.
        api.kxcommand(&m, &published);
        for (int fd : clientFd) drain(fd);
    }

    int drain(int fd) const {
        uint32_t a, b, c;
        int n = 0;
        while (api.readmessage(fd, &a, &b, &c) == 1) ++n;
        return n;
    }
};

// Removes the private folder after everything else, the library's own unload included.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(benchDir(), ec);
    }
};

Fixture& fixture() {
    static Cleanup cleanup;  // made first, so destroyed last
    static Fixture f;
    return f;
}

void BM_getstatuspointer(benchmark::State& state) {
    auto& f = fixture();
    // Each call takes the cross-process mutex and copies the whole status record.
    for (auto _ : state) benchmark::DoNotOptimize(f.api.getstatuspointer());
}
BENCHMARK(BM_getstatuspointer);

void BM_putcommand(benchmark::State& state) {
    auto& f = fixture();
    TCommandMsg c{};
    c.ApId = static_cast<int32_t>(f.clientPort[0]);
    c.command.commandID = kxcom_LASER_ON;
    alignas(8) tdllqueuerec taken{};
    Tkxmsg take{};
    take.com = dllcom_getqueue;
    // Draining the ring first makes `queued` match the ring's real fill. Otherwise commands left
    // by an earlier run would make putcommand refuse early.
    f.api.kxcommand(&take, &taken);  // start from an empty ring
    // Each putcommand posts a wake-up to the server port before appending, so that port is emptied
    // along with the ring.
    f.drain(f.serverFd);
    int queued = 0;
    for (auto _ : state) {
        const uint16_t r = f.api.putcommand(&c);
        if (r != 0) {
            state.SkipWithError(("putcommand refused: " + std::to_string(r)).c_str());
            break;
        }
        // The ring refuses a command once dllqueuesize - 1 are pending. With 20 slots, the 19th
        // append empties it again, outside the timed part.
        if (++queued == dllqueuesize - 1) {
            state.PauseTiming();
            f.api.kxcommand(&take, &taken);
            f.drain(f.serverFd);
            queued = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_putcommand);

// One publication (kxcommand operation 1) and its message read from each of the 10 ports.
void BM_publish_to_10_ports(benchmark::State& state) {
    auto& f = fixture();
    Tkxmsg m{};
    m.com = dllcom_setstat;
    m.msg = event_Get_Kestran_status;
    for (auto _ : state) {
        f.api.kxcommand(&m, &f.published);
        int got = 0;
        uint32_t msg, w, l;
        // readmessage returns 1 per message, 0 when none waits and -1 on error. A total of 10
        // therefore means each port yielded one message.
        for (int fd : f.clientFd) got += f.api.readmessage(fd, &msg, &w, &l);
        if (got != 10) {
            state.SkipWithError("a port missed the publication");
            break;
        }
    }
}
BENCHMARK(BM_publish_to_10_ports);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
