// Folders and names: private modes, refused foreign folders, the test overrides, the
// message-number rule.
#include "platform/message_number.h"
#include "platform/paths.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace kx::platform {
namespace {

mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(Paths, PrivateDirIsCreatedTightenedAndSymlinkRefused) {
    testing::IsolatedNames names;
    const std::string fresh = names.dir() + "/a/b";
    ASSERT_TRUE(ensurePrivateDir(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const std::string loose = names.dir() + "/loose";
    ASSERT_EQ(::mkdir(loose.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
    ASSERT_TRUE(ensurePrivateDir(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    const std::string link = names.dir() + "/link";
    std::filesystem::create_directory_symlink(fresh, link);
    EXPECT_FALSE(ensurePrivateDir(link));
    EXPECT_FALSE(ensurePrivateDir("relative/dir"));
}

TEST(Paths, RuntimeDirAndShmNamesFollowTheOverrides) {
    testing::IsolatedNames names;
    EXPECT_EQ(runtimeDir(), names.runtimeDir());
    EXPECT_EQ(modeOf(names.runtimeDir()), 0700u);
    const std::string uid = std::to_string(::geteuid());
    EXPECT_EQ(shmName("kestranmem"), "/" + names.prefix() + "kestranmem." + uid);

    ::setenv("KESTRAN_SHM_PREFIX", "../evil", 1);
    EXPECT_EQ(shmName("kestranmem"), "/kestranmem." + uid);
    ::unsetenv("KESTRAN_SHM_PREFIX");
    EXPECT_EQ(shmName("kestrandll32"), "/kestrandll32." + uid);

    ::unsetenv("KESTRAN_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", (names.dir() + "/xdg").c_str(), 1);
    EXPECT_EQ(runtimeDir(), names.dir() + "/xdg/kestran");
    ::setenv("XDG_RUNTIME_DIR", "not/absolute", 1);
    EXPECT_EQ(runtimeDir(), "/tmp/kestran-" + uid);
}

TEST(Paths, ApplicationDataDirUnderConfigHome) {
    testing::IsolatedNames names;
    ::setenv("XDG_CONFIG_HOME", (names.dir() + "/cfg").c_str(), 1);
    // The name alone creates nothing.
    EXPECT_EQ(applicationDataPath(), names.dir() + "/cfg/KORAMI-LASER/");
    struct stat st {};
    EXPECT_NE(::lstat((names.dir() + "/cfg/KORAMI-LASER").c_str(), &st), 0);
    EXPECT_EQ(applicationDataDir(), names.dir() + "/cfg/KORAMI-LASER/");
    EXPECT_EQ(modeOf(names.dir() + "/cfg/KORAMI-LASER"), 0700u);

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (names.dir() + "/home").c_str(), 1);
    EXPECT_EQ(applicationDataDir(), names.dir() + "/home/.config/KORAMI-LASER/");
}

TEST(MessageNumber, FnvRuleIsStableAndInRange) {
    // Published FNV-1a 32 test vectors.
    EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
    for (const char* name : {"wm_kestrandll32", "wm_kestranapp32", "", "x"}) {
        const uint32_t n = messageNumber(name);
        EXPECT_GE(n, 0xC000u);
        EXPECT_LE(n, 0xFFFFu);
        EXPECT_EQ(n, 0xC000u + fnv1a32(name) % 0x4000u);
    }
    EXPECT_NE(messageNumber("wm_kestrandll32"), messageNumber("wm_kestranapp32"));
}

}  // namespace
}  // namespace kx::platform
