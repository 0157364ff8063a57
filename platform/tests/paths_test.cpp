// Folders and names: private modes, refused foreign folders, the test overrides, the
// message-number rule.
#include "platform/message_number.h"
#include "platform/paths.h"
#include "platform/shared_block.h"
#include "platform/tests/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace kx::platform {
namespace {

// Uses lstat so a link reports its own mode, not its target's. Masking with 07777 drops the
// file-type bits and keeps the permission, setuid, setgid and sticky bits. A failed lstat is
// recorded as a test failure naming the path, and the function then returns 0.
mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Three behaviours of ensurePrivateDir: missing parents are created down to a 0700 leaf, an
// existing loose folder is narrowed to 0700, and a link or a relative path is refused.
TEST(Paths, PrivateDirIsCreatedTightenedAndSymlinkRefused) {
    testing::IsolatedNames names;
    const std::string fresh = names.dir() + "/a/b";
    ASSERT_TRUE(ensurePrivateDir(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);

    const std::string loose = names.dir() + "/loose";
    ASSERT_EQ(::mkdir(loose.c_str(), 0777), 0);
    // mkdir's 0777 is cut by the umask, so chmod sets the loose mode exactly before the check.
    ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
    ASSERT_TRUE(ensurePrivateDir(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    const std::string link = names.dir() + "/link";
    // The link leads to a folder that already passed, so its refusal can only come from being a
    // link.
    std::filesystem::create_directory_symlink(fresh, link);
    EXPECT_FALSE(ensurePrivateDir(link));
    EXPECT_FALSE(ensurePrivateDir("relative/dir"));
}

TEST(Paths, RuntimeDirAndShmNamesFollowTheOverrides) {
    testing::IsolatedNames names;
    EXPECT_EQ(runtimeDir(), names.runtimeDir());
    EXPECT_EQ(modeOf(names.runtimeDir()), 0700u);
    const std::string uid = std::to_string(::geteuid());
    // The override prefix sits between the slash and the base name, and the effective uid ends the
    // name.
    EXPECT_EQ(shmName("kestranmem"), "/" + names.prefix() + "kestranmem." + uid);

    ::setenv("KESTRAN_SHM_PREFIX", "../evil", 1);
    // A prefix holding a slash or dots is dropped as a whole rather than cleaned, which leaves the
    // bare name.
    EXPECT_EQ(shmName("kestranmem"), "/kestranmem." + uid);
    ::unsetenv("KESTRAN_SHM_PREFIX");
    EXPECT_EQ(shmName("kestrandll32"), "/kestrandll32." + uid);

    ::unsetenv("KESTRAN_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", (names.dir() + "/xdg").c_str(), 1);
    // With the runtime override gone, an absolute XDG_RUNTIME_DIR gets a kestran subfolder.
    EXPECT_EQ(runtimeDir(), names.dir() + "/xdg/kestran");
    ::setenv("XDG_RUNTIME_DIR", "not/absolute", 1);
    // A relative XDG_RUNTIME_DIR is treated as unset, so the result matches the default built from
    // an empty value and the usual user run folder.
    EXPECT_EQ(runtimeDir(), defaultRuntimeDir("", "/run/user/" + uid));
}

// Without XDG_RUNTIME_DIR the login manager's folder of the user is taken when it is a
// private folder of the user (nobody else can occupy a name in it); /tmp/kestran-<uid> only
// when there is none.
TEST(Paths, DefaultRuntimeDirPrefersThePrivateUserRunFolder) {
    testing::IsolatedNames names;
    const std::string tmp = "/tmp/kestran-" + std::to_string(::geteuid());
    const std::string user = names.dir() + "/user";
    struct Case {
        const char* name;
        std::function<std::string()> make;  // "" when the row cannot run
        std::string xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_RUNTIME_DIR set", [] { return ""; }, "/xdg/run", "/xdg/run/kestran"},
        {"private user folder", [&] { return ::mkdir(user.c_str(), 0700) == 0 ? "" : "mkdir"; }, "",
         user + "/kestran"},
        {"relative XDG_RUNTIME_DIR: the user folder",
         [&] { return ::mkdir(user.c_str(), 0700) == 0 ? "" : "mkdir"; }, "rel/run",
         user + "/kestran"},
        {"user folder open to others",
         [&] {
             // The group read and search bits make the folder shared, so the row expects the /tmp
             // fallback.
             return ::mkdir(user.c_str(), 0700) == 0 && ::chmod(user.c_str(), 0750) == 0 ? ""
                                                                                         : "mkdir";
         },
         "", tmp},
        {"user folder of another user",
         [&]() -> std::string {
             // Giving a folder to another uid needs root, so other users skip the row.
             if (::geteuid() != 0) return "only root can give a folder away";
             return ::mkdir(user.c_str(), 0700) == 0 && ::chown(user.c_str(), 65534, 65534) == 0
                        ? ""
                        : "chown";
         },
         "", tmp},
        {"user folder is a link to a private folder",
         [&] {
             ::mkdir((names.dir() + "/real").c_str(), 0700);
             // The target is private, so the fallback shows that the link itself is refused.
             return ::symlink((names.dir() + "/real").c_str(), user.c_str()) == 0 ? "" : "link";
         },
         "", tmp},
        {"no user folder", [] { return ""; }, "", tmp},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Each row starts with no user folder. The error code keeps a missing path from throwing,
        // and a link is removed without touching its target.
        std::filesystem::remove_all(user, ec);
        const std::string skip = c.make();
        if (!skip.empty()) {
            std::printf("[ SKIPPED ] row '%s': %s\n", c.name, skip.c_str());
            continue;
        }
        // The XDG value and the candidate folder are passed in, so the rows do not depend on the
        // environment.
        EXPECT_EQ(defaultRuntimeDir(c.xdg, user), c.expected) << c.name;
        struct stat st {};
        // Only the name is computed: no kestran subfolder may appear in the user folder.
        EXPECT_NE(::lstat((user + "/kestran").c_str(), &st), 0) << "creates nothing";
    }
}

// A runtime folder that cannot be used is refused with words: the exact path, its owner, what
// to remove and why.
TEST(Paths, UnusableRuntimeFolderIsExplained) {
    testing::IsolatedNames names;
    const std::string dir = names.dir() + "/taken";
    struct Case {
        const char* name;
        std::function<std::string()> make;  // "" when the row cannot run
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"another user's folder",
         [&]() -> std::string {
             if (::geteuid() != 0) return "only root can give a folder away";
             return ::mkdir(dir.c_str(), 0700) == 0 && ::chown(dir.c_str(), 65534, 65534) == 0
                        ? ""
                        : "chown";
         },
         {dir + " belongs to ", "(uid 65534), not to ", "who runs this program",
          "another user controls", "rm -r " + dir}},
        {"another user's link",
         [&]() -> std::string {
             if (::geteuid() != 0) return "only root can give a link away";
             // lchown changes the link itself; chown would follow it and give away the root
             // folder.
             return ::symlink("/", dir.c_str()) == 0 && ::lchown(dir.c_str(), 65534, 65534) == 0
                        ? ""
                        : "lchown";
         },
         {dir + " belongs to ", "(uid 65534)", "rm -r " + dir}},
        {"own link",
         [&] { return ::symlink(names.dir().c_str(), dir.c_str()) == 0 ? "" : "link"; },
         {dir + " is a symbolic link", "rm " + dir}},
        {"a file",
         [&] { return std::ofstream(dir) << "x" ? "" : "file"; },
         {dir + " is not a folder", "rm " + dir}},
        {"a folder under a file",
         [&] {
             // A plain file named file makes creating file/sub fail with Not a directory.
             std::ofstream(names.dir() + "/file") << "x";
             return "";
         },
         {names.dir() + "/file/sub cannot be created (Not a directory)"}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        const std::string skip = c.make();
        if (!skip.empty()) {
            std::printf("[ SKIPPED ] row '%s': %s\n", c.name, skip.c_str());
            continue;
        }
        // Only the last row points below the file; the others point at the prepared path itself.
        const std::string path =
            std::string(c.name) == "a folder under a file" ? names.dir() + "/file/sub" : dir;
        ::setenv("KESTRAN_RUNTIME_DIR", path.c_str(), 1);
        std::string why;
        // A refusal returns an empty path and leaves the explanation in why.
        EXPECT_EQ(runtimeDir(&why), "") << c.name;
        for (const auto& w : c.words) EXPECT_NE(why.find(w), std::string::npos) << w << "\n" << why;
        // The shared block reports the same words.
        SharedBlock block;
        // attach consults the same runtime folder and stops with noRuntimeDir.
        EXPECT_EQ(block.attach(1024, std::chrono::milliseconds(100)),
                  SharedBlock::Status::noRuntimeDir);
        EXPECT_EQ(block.problem(), "no private runtime folder: " + why);
    }
}

TEST(Paths, ApplicationDataDirUnderConfigHome) {
    testing::IsolatedNames names;
    ::setenv("XDG_CONFIG_HOME", (names.dir() + "/cfg").c_str(), 1);
    // The name alone creates nothing.
    EXPECT_EQ(applicationDataPath(), names.dir() + "/cfg/KORAMI-LASER/");
    struct stat st {};
    // applicationDataPath only names the folder; the failing lstat shows that nothing was made.
    EXPECT_NE(::lstat((names.dir() + "/cfg/KORAMI-LASER").c_str(), &st), 0);
    EXPECT_EQ(applicationDataDir(), names.dir() + "/cfg/KORAMI-LASER/");
    // applicationDataDir creates the folder and gives it mode 0700.
    EXPECT_EQ(modeOf(names.dir() + "/cfg/KORAMI-LASER"), 0700u);

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (names.dir() + "/home").c_str(), 1);
    // Without XDG_CONFIG_HOME the folder falls under HOME/.config.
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
        // Worked number: fnv1a32("a") is 0xe40c292c, and its remainder modulo 0x4000 is 0x292c. So
        // messageNumber("a") would be 0xC000 + 0x292c = 0xE92C, inside the top quarter of the
        // 16-bit range.
        EXPECT_EQ(n, 0xC000u + fnv1a32(name) % 0x4000u);
    }
    // The two names in real use must not share a number.
    EXPECT_NE(messageNumber("wm_kestrandll32"), messageNumber("wm_kestranapp32"));
}

}  // namespace
}  // namespace kx::platform
