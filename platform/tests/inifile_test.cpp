// The options-file reader and writer: every line end, the size bound on both sides, names
// that are no readable file, and saving through a temporary file that keeps the mode, the
// symbolic link and, on any failure, the old file.
#include "platform/inifile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// Results by name in failure messages.
void PrintTo(IniResult r, std::ostream* os) {
    *os << iniResultName(r);
}

namespace {

// Root ignores permission bits, so rows that rely on them are skipped when this holds.
bool isRoot() {
    return ::geteuid() == 0;
}

// Gives "" for a file that cannot be opened, since the stream fails and copies nothing.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary, so line ends are written exactly as given. trunc replaces any older content.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// stat follows links, so a link reports its target's mode. The mask drops the file-type bits so
// the result compares with values such as 0400.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array. Each
        // test gets its own folder.
        char tmpl[] = "/tmp/kx-ini-XXXXXX";
        root = ::mkdtemp(tmpl);
        file = root + "/kestran32.INI";
    }
    void TearDown() override {
        // Folders a case closed are opened again, so that everything can be removed.
        std::error_code ec;
        // Links to folders are left alone. Only real folders, which a row may have made read-only,
        // are opened so remove_all can descend into them.
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            if (e.is_directory(ec) && !e.is_symlink(ec)) ::chmod(e.path().c_str(), 0700);
        }
        ::chmod(root.c_str(), 0700);
        fs::remove_all(root, ec);
    }
    // Names of temporary files a save left in `dir`.
    std::set<std::string> leftovers(const std::string& dir) const {
        std::set<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename();
            // A save's temporary files are recognised by the prefix "." + the file's name + "." in
            // the same folder.
            if (name.rfind(".kestran32.INI.", 0) == 0) found.insert(name);
        }
        return found;
    }
    std::string root, file;
};

TEST(IniResultNames, EveryResultHasItsOwnName) {
    std::set<std::string> names;
    // Lists each result once. Nine distinct names, none empty and none "?", show that no two
    // results share a name.
    for (IniResult r :
         {IniResult::ok, IniResult::missing, IniResult::tooLarge, IniResult::unreadable,
          IniResult::notAFile, IniResult::notLoaded, IniResult::createFailed,
          IniResult::writeFailed, IniResult::replaceFailed}) {
        const std::string n = iniResultName(r);
        EXPECT_FALSE(n.empty());
        EXPECT_NE(n, "?");
        names.insert(n);
    }
    // The count of the list above: a new result must be added to both.
    EXPECT_EQ(names.size(), 9u);
}

// Each line end is read, and a save writes the file's own line end back.
TEST_F(IniFileTest, LineEndsLfCrlfAndCrOnlyAreReadAndKept) {
    struct Case {
        const char* name;
        std::string text;   // written before the load
        std::string saved;  // after Com is set to 7
    };
    // The expected texts show three rules. The first line end found is used for the whole saved
    // file. A file with no line end gets CRLF. The last line gets a line end on saving even if it
    // had none.
    const Case cases[] = {
        {"LF", "; note\n[Main]\nCom=5\n[Other]\nx=1\n", "; note\n[Main]\nCom=7\n[Other]\nx=1\n"},
        {"CRLF", "; note\r\n[Main]\r\nCom=5\r\n[Other]\r\nx=1\r\n",
         "; note\r\n[Main]\r\nCom=7\r\n[Other]\r\nx=1\r\n"},
        {"CR only", "; note\r[Main]\rCom=5\r[Other]\rx=1\r",
         "; note\r[Main]\rCom=7\r[Other]\rx=1\r"},
        {"CR only, no last line end", "[Main]\rCom=5", "[Main]\rCom=7\r"},
        {"mixed: the first one counts", "[Main]\r\nCom=5\n[Other]\rx=1\n",
         "[Main]\r\nCom=7\r\n[Other]\r\nx=1\r\n"},
        {"no line end at all: CRLF", "[Main]", "[Main]\r\nCom=7\r\n"},
    };
    for (const Case& c : cases) {
        put(file, c.text);
        TIniFile ini;
        ASSERT_EQ(ini.Load(file), IniResult::ok) << c.name;
        // The "[Main]"-only row has no value to read back.
        if (c.text.find("Com=5") != std::string::npos) {
            EXPECT_EQ(ini.ReadInteger("Main", "Com", 0), 5) << c.name;
        }
        if (c.text.find("x=1") != std::string::npos) {
            EXPECT_EQ(ini.ReadInteger("Other", "x", 0), 1) << c.name;
        }
        // Replaces Com in place, or adds it to [Main] when absent, as the expected texts show.
        ini.Write("Main", "Com", "7");
        ASSERT_EQ(ini.Save(file), IniResult::ok) << c.name;
        EXPECT_EQ(slurp(file), c.saved) << c.name;
    }
}

// The bound on both sides: a file of exactly the bound is read and saved, one byte more is
// neither read nor written over, nor is a huge (sparse) one.
TEST_F(IniFileTest, SizeBoundOnBothSides) {
    struct Case {
        const char* name;
        std::size_t size;
        IniResult load, save;
    };
    const Case cases[] = {
        {"at the bound", TIniFile::kMaxFileSize, IniResult::ok, IniResult::ok},
        {"one byte over", TIniFile::kMaxFileSize + 1, IniResult::tooLarge, IniResult::notLoaded},
        {"1.5 MB", 1500000, IniResult::tooLarge, IniResult::notLoaded},
        {"100 MB", 100000000, IniResult::tooLarge, IniResult::notLoaded},
    };
    // Com=5 comes first so it can be read back. The padding sits after the comment mark ";".
    const std::string head = "[Main]\r\nCom=5\r\n; ";
    for (const Case& c : cases) {
        std::string text = head;
        // Up to twice the bound, the text is padded to size - 2 and "\r\n" is added, giving
        // exactly c.size bytes. Beyond that, truncate extends the small file to a sparse one, so
        // 100 MB costs no disk.
        if (c.size <= 2 * TIniFile::kMaxFileSize) {
            text.resize(c.size - 2, 'x');
            text += "\r\n";
            put(file, text);
        } else {
            put(file, text);
            ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(c.size)), 0);
        }
        const auto before = fs::file_size(file);
        TIniFile ini;
        EXPECT_EQ(ini.Load(file), c.load) << c.name;
        // A refused load leaves no content, so the default 0 comes back.
        EXPECT_EQ(ini.ReadInteger("Main", "Com", 0), c.load == IniResult::ok ? 5 : 0) << c.name;
        ini.Write("Main", "Com", "7");
        EXPECT_EQ(ini.Save(file), c.save) << c.name;
        if (c.save == IniResult::ok) {
            // "5" and "7" are both one byte, so a good save of a file at the bound stays at the
            // bound.
            EXPECT_EQ(fs::file_size(file), before) << c.name;  // "5" became "7"
        } else {
            EXPECT_EQ(fs::file_size(file), before) << c.name;
            // On refusal the old file keeps its size and its first bytes.
            EXPECT_EQ(slurp(file).substr(0, head.size()), head) << c.name;
            EXPECT_NE(ini.Describe(c.load, file).find("larger than 1 MiB ("), std::string::npos)
                << ini.Describe(c.load, file);
            EXPECT_NE(ini.Describe(c.load, file).find(file), std::string::npos);
        }
        EXPECT_TRUE(leftovers(root).empty()) << c.name;
    }
}

// Names that are there but no readable file: never read into the options, never written over.
TEST_F(IniFileTest, NamesThatAreNoReadableFileAreRefused) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // makes the name; "" when the case cannot run
        IniResult load;
        std::function<bool()> intact;
    };
    const std::string target = root + "/target.txt";
    // Rows: a folder; a FIFO, which the load must not block on while waiting for a writer; a link
    // to a character device; a link to itself; and a file of mode 000. Each `intact` checks that
    // the thing is still what the row made.
    const Case cases[] = {
        {"a folder", [&] { return fs::create_directory(file) ? "" : "no folder"; },
         IniResult::notAFile, [&] { return fs::is_directory(file) && fs::is_empty(file); }},
        {"a named pipe (not waited on)",
         [&] { return ::mkfifo(file.c_str(), 0600) == 0 ? "" : "no fifo"; }, IniResult::notAFile,
         [&] { return fs::is_fifo(file); }},
        {"a link to /dev/full",
         [&] { return ::symlink("/dev/full", file.c_str()) == 0 ? "" : "no link"; },
         IniResult::notAFile,
         [&] { return fs::is_symlink(file) && fs::is_character_file("/dev/full"); }},
        {"a loop of links",
         [&] { return ::symlink(file.c_str(), file.c_str()) == 0 ? "" : "no link"; },
         IniResult::notAFile, [&] { return fs::is_symlink(file); }},
        {"mode 000",
         [&]() -> std::string {
             if (isRoot()) return "root reads a file of mode 000";
             put(file, "[Main]\nCom=5\n");
             return ::chmod(file.c_str(), 0) == 0 ? "" : "no chmod";
         },
         IniResult::unreadable, [&] { return modeOf(file) == 0; }},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears whatever the last row left, of any type. For a link, only the link itself is
        // removed.
        fs::remove_all(file, ec);
        const std::string skip = c.make();
        if (!skip.empty()) {
            std::printf("[ SKIPPED ] row '%s': %s\n", c.name, skip.c_str());
            continue;
        }
        TIniFile ini;
        EXPECT_EQ(ini.Load(file), c.load) << c.name;
        // After each of these loads, saving is refused (notLoaded). A failed read therefore never
        // leads to writing over the file with options that were not read from it.
        EXPECT_FALSE(ini.Saveable()) << c.name;
        EXPECT_FALSE(ini.Describe(c.load, file).empty()) << c.name;
        ini.Write("Main", "Com", "7");
        EXPECT_EQ(ini.Save(file), IniResult::notLoaded) << c.name;
        EXPECT_NE(ini.Describe(IniResult::notLoaded, file).find("left as it is"),
                  std::string::npos);
        EXPECT_TRUE(c.intact()) << c.name;
        EXPECT_TRUE(leftovers(root).empty()) << c.name;
        ::chmod(file.c_str(), 0600);
    }
}

// What a save keeps: the file's mode, a symbolic link (its target is written), and a new
// file is private.
TEST_F(IniFileTest, SaveKeepsModeAndSymlinkAndMakesNewFilesPrivate) {
    const std::string other = root + "/other";
    fs::create_directory(other);
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string written;  // the file that receives the text
        mode_t mode;          // its mode afterwards
        bool link;            // `file` is still a symbolic link
    };
    // Rows: read-only and 0640 files keep their mode. Through a link, the target gets the text and
    // the link stays. A dangling link gets its target created. A file that does not exist yet is
    // made with 0600.
    const Case cases[] = {
        {"mode 0400",
         [&] {
             put(file, "[Main]\nCom=5\n");
             ::chmod(file.c_str(), 0400);
         },
         file, 0400, false},
        {"mode 0640",
         [&] {
             put(file, "[Main]\nCom=5\n");
             ::chmod(file.c_str(), 0640);
         },
         file, 0640, false},
        {"absolute link into another folder",
         [&] {
             put(other + "/real.INI", "[Main]\nCom=5\n");
             ::chmod((other + "/real.INI").c_str(), 0604);
             fs::create_symlink(other + "/real.INI", file);
         },
         other + "/real.INI", 0604, true},
        {"relative link, two hops",
         [&] {
             put(other + "/real.INI", "[Main]\nCom=5\n");
             ::chmod((other + "/real.INI").c_str(), 0600);
             fs::create_symlink("real.INI", other + "/hop.INI");
             // Relative to root; hop.INI points to "real.INI", relative to `other`. The two hops
             // end at other/real.INI.
             fs::create_symlink("other/hop.INI", file);
         },
         other + "/real.INI", 0600, true},
        {"dangling link: its target is created",
         [&] { fs::create_symlink(other + "/new.INI", file); }, other + "/new.INI", 0600, true},
        {"no file yet", [] {}, file, 0600, false},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Removes a link itself, not its target.
        fs::remove(file, ec);
        fs::remove_all(other, ec);
        fs::create_directory(other);
        c.make();
        TIniFile ini;
        const IniResult loaded = ini.Load(file);
        // missing is expected for the dangling-link and no-file rows.
        EXPECT_TRUE(loaded == IniResult::ok || loaded == IniResult::missing) << c.name;
        ini.Write("Main", "Com", "7");
        ASSERT_EQ(ini.Save(file), IniResult::ok) << c.name << ": " << ini.Describe(loaded, file);
        EXPECT_EQ(fs::is_symlink(file), c.link) << c.name;
        EXPECT_NE(slurp(c.written).find("Com=7"), std::string::npos) << c.name;
        // Read through modeOf, which follows links, so this is the written file's mode.
        EXPECT_EQ(modeOf(c.written), c.mode) << c.name;
        EXPECT_TRUE(leftovers(root).empty()) << c.name;
        EXPECT_TRUE(leftovers(other).empty()) << c.name;
        ::chmod(c.written.c_str(), 0600);
    }
}

// A save that fails leaves the old file as it was, removes its temporary file and says why.
TEST_F(IniFileTest, FailedSaveKeepsTheOldFile) {
    // The notes line lets the check below show that the old text is kept byte for byte.
    const std::string old = "[Main]\nCom=5\n; the operator's notes\n";
    struct Case {
        const char* name;
        std::function<std::string()> make;  // returns the name to save; "" skips the row
        IniResult save;
        const char* words;  // in the description
    };
    // Rows: a path through a regular file (no temporary file can be made); a link whose target
    // lies under that file; a read-only folder; and the target replaced by a folder after the
    // load, which is refused as notAFile at saving.
    const Case cases[] = {
        {"the folder is a regular file",
         [&] {
             put(root + "/blocker", "a file where a folder should be");
             return root + "/blocker/kestran32.INI";
         },
         IniResult::createFailed, "no temporary file can be created in"},
        {"a link into a folder that is a regular file",
         [&] {
             put(root + "/blocker", "a file where a folder should be");
             fs::create_symlink(root + "/blocker/kestran32.INI", file);
             return file;
         },
         IniResult::createFailed, "Not a directory"},
        {"a read-only folder",
         [&]() -> std::string {
             // "" skips this row for root.
             if (isRoot()) return "";
             put(file, old);
             ::chmod(root.c_str(), 0500);
             return file;
         },
         IniResult::createFailed, "Permission denied"},
        {"the file became a folder after the load",
         [&]() -> std::string {
             // The load came from source.INI, so the content is loaded. Only the save's target has
             // become a folder.
             fs::create_directory(file);
             return file;
         },
         IniResult::notAFile, "is not a regular file"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        ::chmod(root.c_str(), 0700);
        fs::remove_all(file, ec);
        fs::remove_all(root + "/blocker", ec);
        TIniFile ini;
        put(root + "/source.INI", old);
        // Every row loads from source.INI, so each has content to save under a different name.
        ASSERT_EQ(ini.Load(root + "/source.INI"), IniResult::ok);
        const std::string name = c.make();
        if (name.empty()) {
            std::printf("[ SKIPPED ] row '%s': root writes into a read-only folder\n", c.name);
            continue;
        }
        // Only a regular file has content to compare afterwards.
        const std::string before = fs::is_regular_file(name) ? slurp(name) : "";
        ini.Write("Main", "Com", "7");
        EXPECT_EQ(ini.Save(name), c.save) << c.name;
        EXPECT_NE(ini.Describe(c.save, name).find(c.words), std::string::npos)
            << ini.Describe(c.save, name);
        EXPECT_NE(ini.Describe(c.save, name).find(name), std::string::npos);
        if (fs::is_regular_file(name)) {
            EXPECT_EQ(slurp(name), before) << c.name;
        }
        ::chmod(root.c_str(), 0700);
        EXPECT_TRUE(leftovers(root).empty()) << c.name;
    }
}

// A write that fails half-way (a full disk; here the file-size limit, which holds for root
// too) leaves the old file whole and no temporary file behind.
TEST_F(IniFileTest, WriteThatFailsHalfWayKeepsTheOldFile) {
    const std::string old = "[Main]\r\nCom=5\r\n";
    put(file, old);
    TIniFile ini;
    ASSERT_EQ(ini.Load(file), IniResult::ok);
    // 4096 bytes make the saved text larger than the 1024-byte limit set in the child, so the
    // write stops part way.
    ini.Write("Main", "Notes", std::string(4096, 'n'));
    // The limit is set only in a child, so this process can save without it afterwards. The child
    // works on its own copy of ini.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        // Only the soft limit is lowered, so the hard limit is kept.
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const IniResult r = ini.Save(file);
        const bool words =
            ini.Describe(r, file).find("writing failed (File too large)") != std::string::npos;
        ::_exit(static_cast<int>(r) * 2 + (words ? 1 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) / 2, static_cast<int>(IniResult::writeFailed));
    EXPECT_EQ(WEXITSTATUS(status) % 2, 1) << "the description names the error";
    EXPECT_EQ(slurp(file), old);
    EXPECT_TRUE(leftovers(root).empty());
    // The same loaded content saves once no limit applies.
    EXPECT_EQ(ini.Save(file), IniResult::ok);  // without the limit it is written
}

// A missing file (also one in a missing folder) is no failure: empty content, saving allowed.
TEST_F(IniFileTest, MissingFileReadsEmptyAndMaySave) {
    // The second name lies in a folder that does not exist: still missing, not unreadable.
    for (const std::string& name : {file, root + "/no/such/folder.INI"}) {
        TIniFile ini;
        // Written before the load. The empty Lines after the load show that the load drops it.
        ini.Write("Main", "Com", "3");
        EXPECT_EQ(ini.Load(name), IniResult::missing) << name;
        EXPECT_TRUE(ini.Lines().empty());
        EXPECT_TRUE(ini.Saveable());
        EXPECT_TRUE(ini.Describe(IniResult::missing, name).empty());
    }
}

}  // namespace
