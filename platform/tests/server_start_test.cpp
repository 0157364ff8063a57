// Starting the server program: only the allowed folders, never the current folder, and a
// started program runs on its own.
#include "platform/server_log.h"
#include "platform/server_start.h"
#include "platform/tests/test_env.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kx::platform {
namespace {

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0700) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (bounded, real process) until `path` exists.
bool appears(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::filesystem::exists(path);
}

TEST(ServerStart, OverrideFolderIsTheOnlyPlaceLookedAt) {
    testing::IsolatedNames names;
    EXPECT_EQ(serverSearchDirs(), std::vector<std::string>{names.serverDir()});
    EXPECT_EQ(startServerProgram(), StartResult::notFound);

    writeScript(names.serverDir() + "/kestran32", "exit 0", 0600);  // not executable
    EXPECT_EQ(startServerProgram(), StartResult::notFound);

    const std::string marker = names.dir() + "/started";
    writeScript(names.serverDir() + "/kestran32", "echo \"$0\" > " + marker);
    EXPECT_EQ(findServerProgram(), names.serverDir() + "/kestran32");
    EXPECT_EQ(startServerProgram(), StartResult::started);
    // The program runs detached; wait for its trace (bounded, real process).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// The started program holds nothing of its caller: a caller whose standard output is a pipe
// (a shell's $(...), Python's capture_output) sees its end as soon as it lets go of it, no
// descriptor of the caller leaks in, signals the caller ignored are handled by default again,
// and the program runs in a session of its own with its output in the server's log.
TEST(ServerStart, StartedProgramHoldsNothingOfItsCaller) {
    testing::IsolatedNames names;
    const std::string d = names.dir();
    writeScript(names.serverDir() + "/kestran32", "grep SigIgn /proc/$$/status > " + d +
                                                      "/sig\n"
                                                      "echo to-stdout; echo to-stderr >&2\n"
                                                      "echo $$ > " +
                                                      d + "/pid.tmp; mv " + d + "/pid.tmp " + d +
                                                      "/pid\n"
                                                      "exec sleep 60");
    // A descriptor without close-on-exec, and standard output a pipe as in $(...).
    const UniqueFd leaked(::open((d + "/leak-marker").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(leaked.valid());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const UniqueFd readEnd(pipeFds[0]);
    const UniqueFd savedOut(::dup(1));
    ASSERT_EQ(::dup2(pipeFds[1], 1), 1);
    ::close(pipeFds[1]);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    const StartResult started = startServerProgram();
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::dup2(savedOut.get(), 1);
    EXPECT_EQ(started, StartResult::started);

    // The pipe's only writer was our standard output: the end comes at once.
    pollfd p{readEnd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the started program holds the caller's output";
    char c;
    EXPECT_EQ(::read(readEnd.get(), &c, 1), 0);

    ASSERT_TRUE(appears(d + "/pid"));
    const pid_t pid = static_cast<pid_t>(std::stol(slurp(d + "/pid")));
    // The descriptors that outlive the program's own exec (of sleep, which opens nothing).
    std::string fds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (slurp("/proc/" + std::to_string(pid) + "/cmdline").rfind("sleep", 0) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        fds += e.path().filename().string() + " -> " +
               std::filesystem::read_symlink(e.path()).string() + "\n";
    }
    EXPECT_NE(fds.find("0 -> /dev/null\n"), std::string::npos) << fds;
    EXPECT_NE(fds.find("1 -> " + names.serverLog() + "\n"), std::string::npos) << fds;
    EXPECT_NE(fds.find("2 -> " + names.serverLog() + "\n"), std::string::npos) << fds;
    EXPECT_EQ(std::count(fds.begin(), fds.end(), '\n'), 3) << fds;
    EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
    // No signal ignored (SIGHUP is bit 0, SIGTERM bit 14 of the mask).
    const std::string sig = slurp(d + "/sig");
    const unsigned long ignored = std::stoul(sig.substr(sig.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & ((1ul << (SIGHUP - 1)) | (1ul << (SIGTERM - 1))), 0u) << sig;
    EXPECT_NE(::getsid(pid), ::getsid(0));
    EXPECT_EQ(::getsid(pid), ::getpgid(pid));
    EXPECT_EQ(slurp(names.serverLog()), "to-stdout\nto-stderr\n");
    struct stat st {};
    ASSERT_EQ(::stat(names.serverLog().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::kill(pid, SIGKILL);
}

// The log: a private plain file, never through a link; at the limit the older part goes to
// .1 and the writer continues in a fresh file; below it, or for another file, nothing moves.
TEST(ServerLog, PrivatePlainFileKeptBounded) {
    testing::IsolatedNames names;
    const std::string log = serverLogPath();
    EXPECT_EQ(log, names.serverLog());
    {
        std::ofstream(log) << "old";
        ::chmod(log.c_str(), 0644);
        const UniqueFd fd = openServerLog(log);
        ASSERT_TRUE(fd.valid());
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "closed to others";
    }
    const std::string link = names.dir() + "/link.log";
    std::filesystem::create_symlink(log, link);
    EXPECT_FALSE(openServerLog(link).valid()) << "never through a link";
    EXPECT_FALSE(openServerLog(names.dir()).valid()) << "a folder";

    struct Case {
        const char* name;
        long long size;  // of the log before the check
        bool sameFile;   // the descriptor is the log
        bool moved;
    };
    const Case cases[] = {
        {"one byte below the limit", kServerLogLimit - 1, true, false},
        {"at the limit", kServerLogLimit, true, true},
        {"another file at the limit", kServerLogLimit, false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(log + ".1");
        std::filesystem::remove(log);
        const std::string other = names.dir() + "/other.log";
        const std::string written = c.sameFile ? log : other;
        std::ofstream(written) << std::string(static_cast<std::size_t>(c.size), 'x');
        std::ofstream(c.sameFile ? other : log) << "";
        UniqueFd fd(::open(written.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        const int number = fd.get();
        EXPECT_EQ(boundServerLog(log, number), c.moved) << c.name;
        EXPECT_EQ(::write(number, "next\n", 5), 5);
        if (c.moved) {
            EXPECT_EQ(std::filesystem::file_size(log + ".1"), static_cast<std::uintmax_t>(c.size));
            EXPECT_EQ(slurp(log), "next\n") << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(log + ".1")) << c.name;
            EXPECT_EQ(std::filesystem::file_size(written), static_cast<std::uintmax_t>(c.size) + 5)
                << c.name;
        }
    }
}

TEST(ServerStart, DefaultOrderIsProgramFolderThenPathNeverCurrentFolder) {
    testing::IsolatedNames names;
    ::unsetenv("KESTRAN_SERVER_DIR");
    const std::string a = names.dir() + "/a";
    std::filesystem::create_directories(a);
    ::setenv("PATH", (std::string("relative:.::") + a + ":/usr/bin").c_str(), 1);
    const auto dirs = serverSearchDirs();
    ASSERT_GE(dirs.size(), 3u);
    const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(dirs.front(), self);
    for (const auto& d : dirs) EXPECT_EQ(d.front(), '/') << d;
    EXPECT_EQ(dirs[dirs.size() - 2], a);
    EXPECT_EQ(dirs.back(), "/usr/bin");

    // A program in the current folder is never found.
    std::filesystem::current_path(names.dir());
    writeScript(names.dir() + "/kxstubserver", "exit 0");
    EXPECT_EQ(findServerProgram("kxstubserver"), "");
    writeScript(a + "/kxstubserver", "exit 0");
    EXPECT_EQ(findServerProgram("kxstubserver"), a + "/kxstubserver");
}

// An installed library finds the server in the program folder of its prefix.
TEST(ServerStart, InstalledLibraryFolderLeadsToItsProgramFolder) {
    struct Case {
        std::string libDir, binDir;
    };
    std::vector<Case> cases = {
        {"/usr/lib", "/usr/bin"}, {"/opt/kx/lib/", "/opt/kx/bin"},
        {"/lib", "/bin"},         {"/usr/lib/other-folder", ""},
        {"/usr/libexec", ""},     {"/usr/bin", ""},
        {"/tmp/build/bin", ""},   {"", ""},
    };
#ifdef KESTRAN_MULTIARCH
    cases.push_back({std::string("/usr/lib/") + KESTRAN_MULTIARCH, "/usr/bin"});
    cases.push_back(
        {std::string("/tmp/root/usr/lib/") + KESTRAN_MULTIARCH + "/", "/tmp/root/usr/bin"});
    cases.push_back({std::string("/usr/") + KESTRAN_MULTIARCH, ""});
#endif
    for (const auto& c : cases) EXPECT_EQ(installedBinDir(c.libDir), c.binDir) << c.libDir;
}

}  // namespace
}  // namespace kx::platform
