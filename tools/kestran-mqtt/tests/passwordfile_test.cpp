// The password file is taken only as ssh takes a private key: each case is a real file in a
// folder of the test's own (modes, owners, FIFO, links, folders up the path), and the refusal
// names the file and what to do. Rows that give a file to another user need root (CI is root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tools/kestran-mqtt/passwordfile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;  // nobody

class MqttPasswordFile : public ::testing::Test {
protected:
    void SetUp() override {
        // New folders 0700 and files 0600 whatever the caller's mask; the cases set the rest.
        oldMask = ::umask(077);
        char tmpl[] = "/tmp/kx-pwfile-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so top gets the real name. The ASSERT ends SetUp
        // on failure, so no row runs against an empty path.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        top = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing; a removal that fails is ignored.
        fs::remove_all(top, ec);
        ::umask(oldMask);
    }

    // A file with `text` and `mode` in `dir` (made 0700 unless it is there).
    std::string write(const std::string& dir, const std::string& text, mode_t mode = 0600) {
        // This does nothing if the folder is already there. A new folder gets 0700 from the
        // fixture's mask.
        fs::create_directories(dir);
        const std::string f = dir + "/pw";
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before chmod and the read.
        std::ofstream(f, std::ios::binary) << text;
        // chmod runs after creation because the 077 mask would strip group and other bits such as
        // the 4 in 0640.
        EXPECT_EQ(::chmod(f.c_str(), mode), 0);
        return f;
    }

    std::string top;
    // This is a placeholder until SetUp stores the caller's real mask.
    mode_t oldMask = 022;
};

TEST_F(MqttPasswordFile, TakenOnlyWhenNobodyElseCanReadOrReplaceIt) {
    using R = TPasswordFileResult;
    // Rows that chown a file to kOther run only when the effective uid is 0.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        // make gets a fresh, not yet created folder path, builds the case inside it, and returns
        // the path handed to ReadPasswordFile.
        std::function<std::string(const std::string& dir)> make;  // returns the path
        R result;
        // This is a substring of the refusal message, or the exact expected password when the
        // result is Ok.
        const char* text;  // in the message (or the password when Ok)
        bool needsRoot = false;
    };
    // The neighbouring rows name 1024 characters as the limit, so one more "y" must give TooLong.
    const std::string longest(kMaxPassword, 'x');
    const Case cases[] = {
        {"0600", [&](auto d) { return write(d, "secret\nignored\n"); }, R::Ok, "secret"},
        {"0400", [&](auto d) { return write(d, "secret\n", 0400); }, R::Ok, "secret"},
        {"0700 (owner bits only)", [&](auto d) { return write(d, "s", 0700); }, R::Ok, "s"},
        {"CR LF", [&](auto d) { return write(d, "pw\r\nnext"); }, R::Ok, "pw"},
        {"no line end", [&](auto d) { return write(d, " pw with spaces "); }, R::Ok,
         " pw with spaces "},
        {"1024 characters", [&](auto d) { return write(d, longest + "\n"); }, R::Ok,
         longest.c_str()},
        {"1025 characters", [&](auto d) { return write(d, longest + "y\n"); }, R::TooLong,
         "longer than 1024"},
        {"0640", [&](auto d) { return write(d, "s", 0640); }, R::TooOpen, "mode 0640 is too open"},
        {"0604", [&](auto d) { return write(d, "s", 0604); }, R::TooOpen, "chmod 600 "},
        {"0644", [&](auto d) { return write(d, "s", 0644); }, R::TooOpen, "mode 0644"},
        {"0666", [&](auto d) { return write(d, "s", 0666); }, R::TooOpen, "mode 0666"},
        {"0610 (group execute)", [&](auto d) { return write(d, "s", 0610); }, R::TooOpen,
         "mode 0610"},
        {"0601", [&](auto d) { return write(d, "s", 0601); }, R::TooOpen, "mode 0601"},
        {"empty", [&](auto d) { return write(d, ""); }, R::Empty, "is empty"},
        {"empty first line", [&](auto d) { return write(d, "\nsecret\n"); }, R::Empty, "is empty"},
        {"NUL", [&](auto d) { return write(d, std::string("a\0b\n", 4)); }, R::BadText, "NUL"},
        {"FIFO",
         [&](auto d) {
             fs::create_directories(d);
             // The FIFO has mode 0600 in a 0700 folder, so its type is the only reason left to
             // refuse it.
             EXPECT_EQ(::mkfifo((d + "/pw").c_str(), 0600), 0);
             return d + "/pw";
         },
         R::NotRegular, "is a FIFO"},
        {"folder",
         [&](auto d) {
             // The folder named pw is owner-only, so only its type can cause NotRegular.
             fs::create_directories(d + "/pw");
             ::chmod((d + "/pw").c_str(), 0700);
             return d + "/pw";
         },
         R::NotRegular, "is a folder"},
        {"symbolic link to a good file",
         [&](auto d) {
             // The link's target is itself acceptable, so the link in the last path component is
             // the only reason for SymbolicLink.
             const std::string f = write(d + "/real", "s");
             fs::create_symlink(f, d + "/link");
             return d + "/link";
         },
         R::SymbolicLink, "is a symbolic link"},
        {"through a linked folder",
         [&](auto d) {
             write(d + "/real", "s");
             // The link here is a folder higher up, not the last component, and the row expects
             // Ok. Only a link at the file itself is refused.
             fs::create_directory_symlink(d + "/real", d + "/linked");
             return d + "/linked/pw";
         },
         R::Ok, "s"},
        {"missing", [&](auto d) { return d + "/none"; }, R::CannotOpen, "cannot open it"},
        {"folder 0777",
         [&](auto d) {
             // The file is written 0600 first; only its folder is opened up afterwards.
             const std::string f = write(d + "/open", "s");
             ::chmod((d + "/open").c_str(), 0777);
             return f;
         },
         R::LooseFolder, "has mode 0777: other users may replace the file; chmod go-w "},
        {"folder 0770",
         [&](auto d) {
             const std::string f = write(d + "/grp", "s");
             ::chmod((d + "/grp").c_str(), 0770);
             return f;
         },
         R::LooseFolder, "has mode 0770"},
        {"folder 0702",
         [&](auto d) {
             const std::string f = write(d + "/oth", "s");
             ::chmod((d + "/oth").c_str(), 0702);
             return f;
         },
         R::LooseFolder, "has mode 0702"},
        {"folder 1777 (sticky)",
         [&](auto d) {
             // The sticky bit lets others write into the folder but not remove or rename another
             // user's file, so 01777 is accepted while 0777 is not.
             const std::string f = write(d + "/sticky", "s");
             ::chmod((d + "/sticky").c_str(), 01777);
             return f;
         },
         R::Ok, "s"},
        {"folder 0755",
         [&](auto d) {
             const std::string f = write(d + "/pub", "s");
             ::chmod((d + "/pub").c_str(), 0755);
             return f;
         },
         R::Ok, "s"},
        {"a folder further up 0777",
         [&](auto d) {
             // The folder just above the file stays 0700, so the refusal must come from checking
             // folders further up the path.
             const std::string f = write(d + "/up/own", "s");
             ::chmod((d + "/up/own").c_str(), 0700);
             ::chmod((d + "/up").c_str(), 0777);
             return f;
         },
         R::LooseFolder, "/up has mode 0777"},
        {"owned by another user",
         [&](auto d) {
             // The file goes straight into the row's folder. Giving it to uid 65534 needs root, so
             // the row is marked to skip without it.
             const std::string f = write(d, "s");
             EXPECT_EQ(::chown(f.c_str(), kOther, kOther), 0);
             return f;
         },
         R::NotOwner, "belongs to uid 65534", true},
        {"folder of another user",
         [&](auto d) {
             // The folder has no group or other write bit, yet it belongs to another user, who
             // could replace the file. The row expects LooseFolder for that.
             const std::string f = write(d + "/theirs", "s");
             ::chmod((d + "/theirs").c_str(), 0755);
             EXPECT_EQ(::chown((d + "/theirs").c_str(), kOther, kOther), 0);
             return f;
         },
         R::LooseFolder, "/theirs belongs to uid 65534", true},
    };
    // n gives each row its own numbered folder under top, so no row sees another's files. A
    // skipped row uses no number.
    int n = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && !root) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        const std::string dir = top + "/" + std::to_string(++n);
        const std::string path = c.make(dir);
        // The test's own effective uid is passed as the owner the file must have.
        const TPasswordFile f = ReadPasswordFile(path, ::geteuid());
        // Results are compared by their names, so a failure prints readable names rather than
        // numbers.
        EXPECT_STREQ(PasswordFileResultName(f.result), PasswordFileResultName(c.result))
            << c.what << ": " << f.message;
        if (c.result == R::Ok) {
            EXPECT_EQ(f.password, c.text) << c.what;
            EXPECT_EQ(f.message, "") << c.what;
        } else {
            EXPECT_EQ(f.password, "") << c.what;
            // rfind at position 0 returning 0 means the message starts with "password file <path>:
            // ".
            EXPECT_EQ(f.message.rfind("password file " + path + ": ", 0), 0u) << f.message;
            EXPECT_NE(f.message.find(c.text), std::string::npos) << c.what << ": " << f.message;
        }
    }
}

// A file that is fine for its owner is refused to anyone else.
TEST_F(MqttPasswordFile, OnlyItsOwnerTakesIt) {
    const std::string f = write(top + "/own", "secret\n");
    EXPECT_EQ(ReadPasswordFile(f, ::geteuid()).result, TPasswordFileResult::Ok);
    // An uid one above the test's own stands for any other user; the same good file must then give
    // NotOwner.
    const TPasswordFile other = ReadPasswordFile(f, ::geteuid() + 1);
    EXPECT_EQ(other.result, TPasswordFileResult::NotOwner);
    EXPECT_NE(other.message.find("use a file of your own"), std::string::npos) << other.message;
}

}  // namespace
