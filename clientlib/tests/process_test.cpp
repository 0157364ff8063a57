// The client library across real processes: test clients (kxclient) and a stand-in server
// process share one isolated block. Registration limits, the command ring, publications
// reaching every client, a mutex holder killed while holding it, a fresh block after every
// process has gone (also by kill -9), a block written by a broken process, the version check,
// and a 32-bit client next to 64-bit processes.
#include "clientlib/lasdef/lasdef.h"
#include "clientlib/tests/client_process.h"
#include "platform/message_number.h"
#include "platform/shared_block.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace kx::testing {
namespace {

constexpr std::size_t kBlockSize = 1422058;
const uint32_t kClientMsg = platform::messageNumber("wm_kestranapp32");
const uint32_t kServerMsg = platform::messageNumber("wm_kestrandll32");

std::string msgLine(uint32_t msg, uint32_t w, uint32_t l) {
    return "msg " + std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l);
}

class ProcessTest : public ::testing::Test {
protected:
    IsolatedNames names;
    std::string errFile = names.dir() + "/stderr.txt";

    std::unique_ptr<ClientProcess> start(const char* program = KXCLIENT) {
        return std::make_unique<ClientProcess>(program, errFile);
    }
    // A client with an open port; its port handle in `handle`.
    std::unique_ptr<ClientProcess> client(uint32_t* handle = nullptr,
                                          const char* program = KXCLIENT) {
        auto c = start(program);
        const std::string port = c->ask("open");
        EXPECT_EQ(port.rfind("port ", 0), 0u) << port;
        if (handle) *handle = static_cast<uint32_t>(std::stoul(port.substr(5)));
        return c;
    }
    // The stand-in server program that registration starts; it ends at once, as a second
    // instance of the server does.
    void installServerStub() {
        const std::string path = names.serverDir() + "/kestran32";
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        ::chmod(path.c_str(), 0700);
    }
    // A stand-in server that only counts how often it was started.
    void installCountingServerStub() {
        const std::string path = names.serverDir() + "/kestran32";
        std::ofstream(path) << "#!/bin/sh\necho started >> '" << names.dir() << "/starts'\n";
        ::chmod(path.c_str(), 0700);
    }
    // How often the counting stub has been started, once it reached `atLeast` (or `wait`
    // has passed).
    int serverStarts(int atLeast, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        int n = 0;
        for (;;) {
            std::ifstream in(names.dir() + "/starts");
            n = 0;
            for (std::string line; std::getline(in, line);) ++n;
            if (n >= atLeast || std::chrono::steady_clock::now() > deadline) return n;
            struct timespec pause {
                0, 10'000'000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    std::string stderrText() {
        std::ifstream in(errFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<unsigned char> blockFile() {
        std::ifstream in(names.blockPath(), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ProcessTest, TenClientsRegisterTheEleventhIsRefused) {
    uint32_t first = 0;
    auto c0 = client(&first);
    // No server program to start: the registration stays, the call reports 256.
    EXPECT_EQ(c0->ask("reg me"), "256");
    EXPECT_NE(stderrText().find("Error on starting kestran32"), std::string::npos);
    EXPECT_EQ(c0->ask("info").substr(0, 12), "info 0 1 0 1");
    EXPECT_EQ(c0->ask("rel me"), "0");
    EXPECT_EQ(c0->ask("rel me"), "259");
    // Every further failed start is the same message: told once, not once per try.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c0->ask("reg me"), "256");
        EXPECT_EQ(c0->ask("rel me"), "0");
    }
    const std::string err = stderrText();
    EXPECT_EQ(err.find("Error on starting"), err.rfind("Error on starting")) << err;

    installServerStub();
    std::vector<std::unique_ptr<ClientProcess>> clients;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(client());
        EXPECT_EQ(clients.back()->ask("reg me"), i < 10 ? "0" : "258") << i;
    }
    EXPECT_EQ(clients[3]->ask("reg me"), "258");  // the table is full before the scan
    EXPECT_EQ(clients[3]->ask("rel me"), "0");
    EXPECT_EQ(clients[3]->ask("reg me"), "0");
    EXPECT_EQ(clients[3]->ask("reg me"), "258");  // full again: refused before the scan
    EXPECT_EQ(clients[4]->ask("rel me"), "0");
    EXPECT_EQ(clients[3]->ask("reg me"), "257");
    EXPECT_EQ(clients[10]->ask("reg 0"), "259");
    EXPECT_EQ(c0->ask("info"), "info 0 9 0 12 KESTLIB32.DLL Version 3.4");
    EXPECT_EQ(c0->ask("msgnum"), std::to_string(kClientMsg));
}

// The server reads the registration table (kxcommand 13) to learn whether a requester is
// still registered: it shows each registered handle in its slot, and a released one no more.
TEST_F(ProcessTest, RegistrationTableShowsWhoIsRegistered) {
    installServerStub();
    uint32_t a = 0, b = 0;
    auto ca = client(&a);
    auto cb = client(&b);
    EXPECT_EQ(ca->ask("appl"), "appl 0");
    EXPECT_EQ(ca->ask("reg me"), "0");
    EXPECT_EQ(cb->ask("reg me"), "0");
    EXPECT_EQ(ca->ask("appl"), "appl 0 " + std::to_string(a) + " " + std::to_string(b));
    EXPECT_EQ(ca->ask("rel me"), "0");
    EXPECT_EQ(cb->ask("appl"), "appl 0 " + std::to_string(b));
}

TEST_F(ProcessTest, RingTakesNineteenCommandsAndADrainLeavesItZeroed) {
    uint32_t serverPort = 0, clientPort = 0;
    auto server = client(&serverPort);
    auto c = client(&clientPort);
    EXPECT_EQ(c->ask("put 4114 0"), "256");  // no server yet
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(c->ask("put 4114 0"), "256");  // server present, not published yet
    EXPECT_EQ(server->ask("publish 1 54 0 0 0 0 1 0"), "0");
    EXPECT_EQ(c->ask("put 4248 0"), "0");  // starts the server program only

    for (int i = 0; i < 19; ++i) {
        const std::string cmd = i == 5 ? "putblock 49154 90 5" : "put 4114 " + std::to_string(i);
        EXPECT_EQ(c->ask(cmd + " " + std::to_string(i)), "0") << i;
    }
    // A refused command wakes the server as well: every put first checks that the server
    // still reads its port.
    EXPECT_EQ(c->ask("put 4114 0"), "260");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(server->ask("read 5000"), msgLine(kServerMsg, 0x2000, 0)) << i;
    }
    EXPECT_EQ(server->ask("read 0"), "none");

    std::istringstream drained(server->ask("drain"));
    int result = -9, in = -9, out = -9;
    drained >> result >> in >> out;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(in, 19);
    EXPECT_EQ(out, 0);
    std::vector<std::string> taken{std::istream_iterator<std::string>(drained), {}};
    ASSERT_EQ(taken.size(), 19u);
    const std::string ap = std::to_string(static_cast<int32_t>(clientPort));
    EXPECT_EQ(taken[0], "4114:" + ap + ":0:0:0:0");
    EXPECT_EQ(taken[5], "49154:" + ap + ":5:0:90:90");
    EXPECT_EQ(taken[18], "4114:" + ap + ":18:18:0:0");

    const auto bytes = blockFile();
    ASSERT_EQ(bytes.size(), kBlockSize);
    for (std::size_t i = 7966; i < 7966 + sizeof(tdllqueuerec); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(server->ask("drain"), "0 0 0");
    EXPECT_EQ(c->ask("put 4115 0"), "0");
}

TEST_F(ProcessTest, BlockAddressInTheParameterAndThePointerTable) {
    auto server = client();
    auto c = client();
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
    EXPECT_EQ(c->ask("putlow 59392 33"), "0");
    const std::string drained = server->ask("drain");
    EXPECT_EQ(drained.substr(0, 12), "0 1 0 59392:");
    EXPECT_EQ(drained.substr(drained.size() - 6), ":33:33");
    {
        platform::SharedBlock shm;
        ASSERT_EQ(shm.attach(kBlockSize, std::chrono::milliseconds(20000)),
                  platform::SharedBlock::Status::ok);
        shm.data()[1212056] = std::byte{0x6b};  // EEBuffer[0], written in place
    }
    EXPECT_EQ(c->ask("pointers"), "pointers ok " + std::to_string(12 * sizeof(void*)) + " 107");
}

TEST_F(ProcessTest, PublicationWakesEveryRegisteredClient) {
    installServerStub();
    uint32_t serverPort = 0;
    auto server = client(&serverPort);
    EXPECT_EQ(server->ask("server"), "0");
    std::vector<std::unique_ptr<ClientProcess>> clients;
    std::vector<uint32_t> ports(10);
    for (int i = 0; i < 10; ++i) {
        clients.push_back(client(&ports[i]));
        EXPECT_EQ(clients.back()->ask(i == 2 ? "dyx me" : "reg me"), "0");
    }

    // Status to all: event 53, datum 0x1234 (low byte travels), requester command 4114, nr 7.
    EXPECT_EQ(server->ask("publish 1 53 4660 0 7 4114 1 3"), "0");
    const std::string all = msgLine(kClientMsg, 7, 53 + 0x34 * 256 + 4114u * 65536);
    for (auto& c : clients) EXPECT_EQ(c->ask("read 5000"), all);
    EXPECT_EQ(clients[4]->ask("status"), "status 1 3 2 2 6844");

    // Dye-module clients only; one requester only.
    EXPECT_EQ(server->ask("publish 11 161 0 0 0 0"), "0");
    EXPECT_EQ(server->ask("publish 4 96 9 " + std::to_string(ports[6]) + " 12 4114"), "0");
    EXPECT_EQ(server->ask("publish 4 96 9 0 12 4114"), "0");  // nobody
    for (int i = 0; i < 10; ++i) {
        if (i == 2) {
            EXPECT_EQ(clients[i]->ask("read 0"), msgLine(kClientMsg, 0, 161));
        }
        if (i == 6) {
            EXPECT_EQ(clients[i]->ask("read 0"),
                      msgLine(kClientMsg, 12, 96 + 9 * 256 + 4114u * 65536));
        }
        EXPECT_EQ(clients[i]->ask("read 0"), "none") << i;
    }

    // The server ends: event 112 to all, commands refused again.
    EXPECT_EQ(server->ask("publish 7 112 0 0 0 0 1 0"), "0");
    for (auto& c : clients) EXPECT_EQ(c->ask("read 5000"), msgLine(kClientMsg, 0, 112));
    EXPECT_EQ(clients[0]->ask("status"), "status 0 0 1 1 6844");
    EXPECT_EQ(clients[0]->ask("put 4114 0"), "256");
    EXPECT_EQ(server->ask("publish 5 0 0 0 0 0"), "-1");
}

TEST_F(ProcessTest, KilledServerIsReportedAsEvent112AndStartedAgainWithoutReRegistering) {
    installCountingServerStub();
    auto server = client();
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
    auto a = client();
    auto b = client();
    auto quiet = client();  // never reads its port
    EXPECT_EQ(a->ask("reg me"), "0");
    EXPECT_EQ(b->ask("dyx me"), "0");
    EXPECT_EQ(quiet->ask("reg me"), "0");
    EXPECT_EQ(serverStarts(3), 3);
    EXPECT_EQ(a->ask("put 4114 0"), "0");
    EXPECT_EQ(server->ask("read 5000"), msgLine(kServerMsg, 0x2000, 0));

    server->kill9();
    // Waiting clients hear it from their own library at once, each once.
    for (auto* c : {a.get(), b.get()}) {
        EXPECT_EQ(c->ask("read 1000"), msgLine(kClientMsg, 0, event_kestran_closed));
        EXPECT_EQ(c->ask("read 0"), "none");
    }
    // The first to notice started the server again; the block reads as after a close.
    EXPECT_EQ(serverStarts(4), 4);
    EXPECT_EQ(a->ask("status").substr(0, 9), "status 0 ");
    EXPECT_EQ(quiet->ask("put 4114 0"), "256");
    EXPECT_EQ(serverStarts(5, std::chrono::milliseconds(300)), 4);

    // The next server serves the clients registered before, nobody registers again.
    auto next = client();
    EXPECT_EQ(next->ask("server"), "0");
    EXPECT_EQ(next->ask("publish 1 53 0 0 0 0 1 0"), "0");
    for (auto* c : {a.get(), b.get(), quiet.get()}) {
        EXPECT_EQ(c->ask("read 5000"), msgLine(kClientMsg, 0, 53));
    }
    EXPECT_EQ(quiet->ask("put 4114 7"), "0");
    EXPECT_EQ(next->ask("read 5000"), msgLine(kServerMsg, 0x2000, 0));

    // A server that closes says so itself: no second 112, no start.
    EXPECT_EQ(next->ask("publish 7 112 0 0 0 0 1 0"), "0");
    next->kill9();
    EXPECT_EQ(a->ask("read 5000"), msgLine(kClientMsg, 0, event_kestran_closed));
    EXPECT_EQ(a->ask("read 300"), "none");
    EXPECT_EQ(serverStarts(5, std::chrono::milliseconds(300)), 4);
}

TEST_F(ProcessTest, PutcommandToAKilledServerIsRefusedAndStartsTheServer) {
    installCountingServerStub();
    auto server = client();
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
    auto c = start();  // no port: only commands
    EXPECT_EQ(c->ask("put 4114 0"), "0");
    server->kill9();
    EXPECT_EQ(c->ask("put 4114 0"), "256");
    EXPECT_EQ(serverStarts(1), 1);
    EXPECT_EQ(c->ask("put 4114 0"), "256");  // until a server has published again
    // Only the command put before the kill is in the ring.
    EXPECT_EQ(c->ask("drain"), "0 1 0 4114:0:0:0:0:0");
}

TEST_F(ProcessTest, UnreadPortKeepsOneThousandMessagesAndFullOrGonePortsDoNotBlock) {
    installServerStub();
    auto server = client();
    auto slow = client();
    auto gone = client();
    EXPECT_EQ(slow->ask("reg me"), "0");
    EXPECT_EQ(gone->ask("reg me"), "0");
    gone->kill9();  // registered, its port left without reader

    EXPECT_EQ(server->ask("burst 1000 3 48"), "1000");
    EXPECT_EQ(slow->ask("count"), "1000 ordered");
    // Far more than any port holds: every call still returns at once, the surplus is lost.
    EXPECT_EQ(server->ask("burst 20000 3 48"), "20000");
    std::istringstream held(slow->ask("count"));
    unsigned n = 0;
    std::string order;
    held >> n >> order;
    EXPECT_GE(n, 1000u);
    EXPECT_LT(n, 20000u);
    EXPECT_EQ(order, "ordered");
    EXPECT_EQ(server->ask("burst 1 3 48"), "1");
    EXPECT_EQ(slow->ask("read 5000"), msgLine(kClientMsg, 0, 48));
}

TEST_F(ProcessTest, KilledClientsSlotIsFreedByTheNextPublication) {
    installServerStub();
    auto server = client();
    EXPECT_EQ(server->ask("server"), "0");
    auto dead = client();
    EXPECT_EQ(dead->ask("dyx me"), "0");
    EXPECT_EQ(server->ask("info").substr(0, 12), "info 0 1 1 2");
    dead->kill9();  // registered, never released
    EXPECT_EQ(server->ask("info").substr(0, 12), "info 0 1 1 2");
    EXPECT_EQ(server->ask("publish 11 161 0 0 0 0 1 0"), "0");
    // It was the only client: the server's next look finds no client left.
    EXPECT_EQ(server->ask("info").substr(0, 10), "info 0 0 0");

    // A live client that reads nothing keeps its slot, also with its port full; a killed
    // one beside it is dropped by the first post that finds its port without reader.
    auto slow = client();
    EXPECT_EQ(slow->ask("reg me"), "0");
    auto gone = client();
    EXPECT_EQ(gone->ask("reg me"), "0");
    gone->kill9();
    EXPECT_EQ(server->ask("burst 20000 3 48"), "20000");
    EXPECT_EQ(server->ask("info").substr(0, 10), "info 0 1 0");
    EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
    EXPECT_EQ(server->ask("info").substr(0, 10), "info 0 1 0");
    EXPECT_EQ(slow->ask("reg me"), "257");
    EXPECT_EQ(slow->ask("read 5000"), msgLine(kClientMsg, 0, 48));
}

TEST_F(ProcessTest, TenKilledClientsDoNotLockOutANewOne) {
    installServerStub();
    auto keeper = start();  // keeps the block alive while the others die
    EXPECT_EQ(keeper->ask("info").substr(0, 12), "info 0 0 0 1");
    {
        std::vector<std::unique_ptr<ClientProcess>> dying;
        for (int i = 0; i < 10; ++i) {
            dying.push_back(client());
            ASSERT_EQ(dying.back()->ask(i % 2 == 0 ? "dyx me" : "reg me"), "0") << i;
        }
        for (auto& c : dying) c->kill9();  // none of them released its slot
    }
    EXPECT_EQ(keeper->ask("info").substr(0, 15), "info 0 10 5 11 ");
    uint32_t fresh = 0;
    auto c = client(&fresh);
    EXPECT_EQ(c->ask("reg me"), "0");
    EXPECT_EQ(keeper->ask("info").substr(0, 14), "info 0 1 0 12 ");
    EXPECT_EQ(c->ask("reg me"), "257");  // its own live registration is kept
    EXPECT_EQ(c->ask("rel me"), "0");
    EXPECT_EQ(keeper->ask("info").substr(0, 14), "info 0 0 0 12 ");
}

TEST_F(ProcessTest, KilledMutexHolderDoesNotStopTheOthers) {
    installServerStub();
    auto c = client();
    EXPECT_EQ(c->ask("reg me"), "0");
    auto holder = start();
    EXPECT_EQ(holder->ask("holdmutex"), "held");
    EXPECT_TRUE(WIFSIGNALED(holder->wait()));
    EXPECT_EQ(c->ask("reg 1234"), "0");
    // The killed holder had loaded the library too and was never counted out.
    EXPECT_EQ(c->ask("info").substr(0, 12), "info 0 2 0 2");
    EXPECT_EQ(stderrText().find("Mutex timeout"), std::string::npos);
}

TEST_F(ProcessTest, BlockIsFreshAfterEveryProcessHasGoneAlsoAfterKill9) {
    installServerStub();
    {
        auto server = client();
        auto a = client();
        auto b = client();
        EXPECT_EQ(server->ask("server"), "0");
        EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
        EXPECT_EQ(a->ask("reg me"), "0");
        EXPECT_EQ(b->ask("dyx me"), "0");
        EXPECT_EQ(a->ask("put 4114 0"), "0");
        EXPECT_EQ(b->ask("info"), "info 0 2 1 3 KESTLIB32.DLL Version 3.4");
        EXPECT_EQ(b->ask("quit"), "bye");
        EXPECT_EQ(b->wait(), 0);
        EXPECT_EQ(a->ask("info").substr(0, 12), "info 0 2 1 2");  // counted out on unload
        server->kill9();
        a->kill9();
    }
    auto fresh = client();
    EXPECT_EQ(fresh->ask("info"), "info 0 0 0 1 KESTLIB32.DLL Version 3.4");
    EXPECT_EQ(fresh->ask("status"), "status 0 0 0 0 0");
    EXPECT_EQ(fresh->ask("drain"), "0 0 0");

    const auto bytes = blockFile();
    ASSERT_EQ(bytes.size(), kBlockSize);
    EXPECT_EQ(std::memcmp(bytes.data() + 7916, "KESTLIB32.DLL Version 3.4", 26), 0);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (i == 7914 || (i >= 7916 && i < 7916 + 26)) continue;  // anzdock, dllver
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST_F(ProcessTest, BrokenBlockContentIsCheckedNotTrusted) {
    installServerStub();
    auto server = client();
    auto c = client();
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(server->ask("publish 1 53 0 0 0 0 1 0"), "0");
    {
        platform::SharedBlock shm;
        ASSERT_EQ(shm.attach(kBlockSize, std::chrono::milliseconds(20000)),
                  platform::SharedBlock::Status::ok);
        ASSERT_EQ(shm.mutex().lock(std::chrono::milliseconds(20000)),
                  platform::RobustMutex::Wait::obtained);
        auto* d = reinterpret_cast<tdaten*>(shm.data());
        d->queue.queuein = 555;
        d->queue.queueout = -3;
        d->info.anzapp = 250;
        d->appl[0] = 0xFFFFFFFFu;  // no port can have this handle
        shm.mutex().unlock();
    }
    EXPECT_EQ(c->ask("put 4114 0"), "0");  // the ring was reset, then used
    EXPECT_EQ(server->ask("read 5000"), msgLine(kServerMsg, 0x2000, 0));
    const std::string drained = server->ask("drain");
    EXPECT_EQ(drained.substr(0, 7), "0 1 0 4");
    EXPECT_EQ(c->ask("reg me"), "258");
    EXPECT_EQ(server->ask("publish 3 48 1 0 0 0"), "0");  // the bad handle is skipped
}

TEST_F(ProcessTest, VersionMismatchKeepsTheLibraryOut) {
    auto first = client();
    {
        platform::SharedBlock shm;
        ASSERT_EQ(shm.attach(kBlockSize, std::chrono::milliseconds(20000)),
                  platform::SharedBlock::Status::ok);
        auto* d = reinterpret_cast<tdaten*>(shm.data());
        std::memcpy(d->info.dllver, "KESTLIB32.DLL Version 3.3", 26);
    }
    auto second = client();
    EXPECT_EQ(second->ask("info").substr(0, 8), "info 256");
    EXPECT_EQ(second->ask("status"), "status null");
    EXPECT_EQ(second->ask("reg me"), "256");
    EXPECT_NE(stderrText().find("Wrong Dll64: KESTLIB32.DLL Version 3.4"), std::string::npos);
    EXPECT_EQ(first->ask("info"), "info 0 0 0 1 KESTLIB32.DLL Version 3.3");
}

// A runtime folder that another user made before this user's first start: the library stays
// out and its error names the folder, its owner and what to remove.
TEST_F(ProcessTest, RuntimeFolderOfAnotherUserIsNamedInTheLibrarysError) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
    const std::string taken = names.dir() + "/taken";
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    ::setenv("KESTRAN_RUNTIME_DIR", taken.c_str(), 1);
    auto c = start();
    EXPECT_EQ(c->ask("info").substr(0, 8), "info 256");
    EXPECT_EQ(c->ask("reg me"), "256");
    const std::string err = stderrText();
    EXPECT_NE(err.find("Error: TSharedmemory createfilemapping error\n  (no private runtime "
                       "folder: " +
                       taken + " belongs to "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(uid 65534), not to "), std::string::npos) << err;
    EXPECT_NE(err.find("Remove it (as its owner or as root: rm -r " + taken + ")"),
              std::string::npos)
        << err;
}

TEST_F(ProcessTest, ThirtyTwoBitClientSharesTheBlockWithSixtyFourBitProcesses) {
    const std::string program = KXCLIENT32;
    if (program.empty()) GTEST_SKIP() << "no 32-bit multilib compiler";
    auto probe = start(program.c_str());
    if (!probe->running() || probe->ask("msgnum", std::chrono::milliseconds(10000)).empty()) {
        GTEST_SKIP() << "this kernel does not run 32-bit programs";
    }
    installServerStub();
    uint32_t serverPort = 0, port32 = 0;
    auto server = client(&serverPort);
    auto c32 = client(&port32, program.c_str());
    auto c64 = client();
    EXPECT_EQ(server->ask("server"), "0");
    EXPECT_EQ(c32->ask("reg me"), "0");
    EXPECT_EQ(c64->ask("reg me"), "0");
    EXPECT_EQ(server->ask("publish 1 53 2 0 0 0 1 4"), "0");
    EXPECT_EQ(c32->ask("read 5000"), msgLine(kClientMsg, 0, 53 + 2 * 256));
    EXPECT_EQ(c32->ask("status"), "status 1 4 2 2 6844");
    EXPECT_EQ(c32->ask("putblock 49155 7 3"), "0");
    EXPECT_EQ(server->ask("read 5000"), msgLine(kServerMsg, 0x2000, 0));
    EXPECT_EQ(server->ask("drain"), "0 1 0 49155:" + std::to_string(port32) + ":3:0:7:7");
    EXPECT_EQ(c64->ask("info"), "info 0 2 0 4 KESTLIB32.DLL Version 3.4");
}

}  // namespace
}  // namespace kx::testing
