// Starting the server program: only the allowed folders, never the current folder, and a
// started program runs on its own.
#include "platform/server_start.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kx::platform {
namespace {

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0700) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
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
