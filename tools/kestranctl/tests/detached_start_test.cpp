// kestranctl starting the server from a script, with real processes: the server holds none of
// the script's descriptors, so `out=$(kestranctl status --wait-online)` returns as soon as
// kestranctl ends, also while another client keeps the server running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/testing/processsandbox.h"

namespace {

constexpr int kPort = 5;
constexpr int kLong = 60000;  // ms: generous for a loaded machine under the sanitizers

using kx::platform::testing::Slurp;
using kx::platform::testing::TProcessSandbox;
using kx::platform::testing::TSandboxOptions;
using kx::platform::testing::WaitFor;

class DetachedStart : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<TProcessSandbox>(TSandboxOptions("ctl", KESTRAN_BIN_DIR));
        ASSERT_TRUE(box->Valid());
        for (const char* p : {"lasersim", "kestranctl", "kestran32"}) {
            if (::access((box->Bin() + "/" + p).c_str(), X_OK) != 0)
                GTEST_SKIP() << p << " is not part of this build";
        }
        std::ofstream(box->DataDir() + "kestran32.INI", std::ios::binary)
            << "[Main]\nAutoSave=1\nCom=" << kPort << "\n";
    }
    void TearDown() override {
        for (const auto& r : box->SanitizerReports()) ADD_FAILURE() << r.file << ":\n" << r.text;
        box.reset();
    }
    std::string file(const std::string& name) { return box->File(name); }
    bool serverRunning() {
        const int fd =
            ::open((box->RuntimeDir() + "/KestranWinInstance.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
    std::unique_ptr<TProcessSandbox> box;
};

TEST_F(DetachedStart, CommandSubstitutionReturnsWhileTheServerRunsOn) {
    // The script's kestranctl is the first client and starts the server.
    const std::string script = "out=$('" + box->Bin() +
                               "/kestranctl' --json status --wait-online --timeout 60); "
                               "echo \"rc=$? $out\"";
    const pid_t shell = box->Spawn({"/bin/sh", "-c", script}, "script.out");
    ASSERT_GT(shell, 0);
    ASSERT_TRUE(WaitFor([&] { return serverRunning(); }, kLong)) << file("script.out.err");
    // A second client holds the server past the script's one; only then does the laser come,
    // so that the script's kestranctl ends while the server runs on.
    const pid_t holder = box->Spawn({"kestranctl", "watch", "--json"}, "watch.out");
    ASSERT_TRUE(
        WaitFor([&] { return file("watch.out").find("\"event\"") != std::string::npos; }, kLong))
        << file("watch.out.err");
    box->Spawn(
        {"lasersim", "--port", std::to_string(kPort), "--baud", "0", "--warmup", "1", "--no-stdin"},
        "sim.out");

    const bool ended = WaitFor([&] { return !box->Running(shell); }, kLong);
    EXPECT_TRUE(ended) << "the script still waits for the end of kestranctl's output, which the "
                          "server holds";
    EXPECT_TRUE(serverRunning());
    box->Stop(holder, SIGINT, kLong);  // the last client leaves: the server ends
    EXPECT_TRUE(WaitFor([&] { return !serverRunning(); }, kLong));
    if (!ended) box->Stop(shell, SIGKILL, kLong);
    EXPECT_NE(file("script.out").find("rc=0 {\"online\":true"), std::string::npos)
        << file("script.out") << file("script.out.err");
    // The server's words are in its log, not in the script's output.
    EXPECT_EQ(file("script.out.err").find("kestran32:"), std::string::npos)
        << file("script.out.err");
    EXPECT_NE(Slurp(box->ServerLog()).find("kestran32: started "), std::string::npos)
        << Slurp(box->ServerLog());
}

}  // namespace
