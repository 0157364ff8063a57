// The panel's options file: every line end is read; a file that cannot be read in full is told
// and never written over (at closing nor by the View menu); a failed save is told in words.
#include "panel/paneloptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the file in binary mode so line ends come back byte for byte; the CR-only test compares
// them exactly.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PanelOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kx-paneloptions-XXXXXX";
        // mkdtemp replaces the XXXXXX in tmpl in place and returns a pointer into tmpl, which is
        // copied into root before tmpl goes out of scope.
        root = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
        // prog keeps its trailing slash, the form in which the folder is handed to
        // TPanelOptionsFile.
        prog = root + "/prog/";
        fs::create_directories(prog);
    }
    void TearDown() override { fs::remove_all(root); }
    // The file object of the program folder; its words are collected in `problems`.
    TPanelOptionsFile options() {
        TPanelOptionsFile f(prog, "VelmoraCtrl64");
        // The callback captures this, so the returned object must not outlive the fixture that
        // collects its problems.
        f.onProblem = [this](const std::string& text) { problems.push_back(text); };
        return f;
    }
    std::string root, prog;
    std::vector<std::string> problems;
};

TEST_F(PanelOptionsTest, FileNotReadInFullIsToldAndNeverWrittenOver) {
    // The head is valid ini text ending in a comment marker, so the padding becomes one long
    // comment line and only the size makes the file unreadable.
    const std::string head =
        "[Main]\r\nShowHint=0\r\n[WND]\r\nXpos=40\r\nYpos=50\r\nScale=200\r\n; ";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* words;
    };
    const Case cases[] = {
        {"1.5 MB",
         [&](const std::string& ini) {
             std::string text = head;
             // Pads with 'x' to exactly 1500000 bytes, the count the expected message quotes.
             text.resize(1500000, 'x');
             std::ofstream(ini, std::ios::binary) << text;
         },
         " is larger than 1 MiB (1500000 bytes)"},
        {"a folder", [](const std::string& ini) { fs::create_directories(ini); },
         " is not a regular file"},
    };
    for (const Case& c : cases) {
        problems.clear();
        const TPanelOptionsFile f = options();
        // Clears the path first so each case starts from nothing: the folder case leaves a
        // directory there.
        fs::remove_all(f.path());
        c.make(f.path());
        // A regular file's bytes are kept for comparison; the folder case keeps nothing and is
        // checked to still be a directory.
        const std::string before = fs::is_regular_file(f.path()) ? slurp(f.path()) : "";
        bool changed = false;
        const TPanelOptions o = f.read(changed);
        // None of the head's values (ShowHint=0, Xpos=40, Scale=200) may appear in the result;
        // only the defaults come back.
        EXPECT_TRUE(o.ShowHint) << c.name;  // the defaults
        EXPECT_EQ(o.Xpos, 0) << c.name;
        EXPECT_EQ(o.Scale, 100) << c.name;
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(f.path() + c.words), std::string::npos) << problems[0];
        // Neither the close nor the View menu writes over it; each says so.
        EXPECT_EQ(f.write(o), IniResult::notLoaded) << c.name;
        EXPECT_EQ(f.writeScale(150), IniResult::notLoaded) << c.name;
        // read told one problem, then write and writeScale each add one: 1 + 2 = 3.
        ASSERT_EQ(problems.size(), 3u) << c.name;
        EXPECT_NE(problems[1].find(f.path() + " is not saved"), std::string::npos) << problems[1];
        if (before.empty()) {
            EXPECT_TRUE(fs::is_directory(f.path())) << c.name;
        } else {
            EXPECT_EQ(slurp(f.path()), before) << c.name;
        }
    }
}

TEST_F(PanelOptionsTest, CrOnlyLineEndsAreReadAndKept) {
    const TPanelOptionsFile f = options();
    std::ofstream(f.path(), std::ios::binary)
        << "[Main]\rShowHint=0\r[WND]\rXpos=40\rYpos=50\rScale=200\r";
    bool changed = false;
    TPanelOptions o = f.read(changed);
    EXPECT_FALSE(o.ShowHint);
    EXPECT_EQ(o.Xpos, 40);
    EXPECT_EQ(o.Ypos, 50);
    EXPECT_EQ(o.Scale, 200);
    EXPECT_FALSE(changed);
    o.Xpos = 41;
    EXPECT_EQ(f.write(o), IniResult::ok);
    // An exact byte comparison: only Xpos changed, and no LF was added to the CR line ends.
    EXPECT_EQ(slurp(f.path()), "[Main]\rShowHint=0\r[WND]\rXpos=41\rYpos=50\rScale=200\r");
    EXPECT_TRUE(problems.empty());
}

TEST_F(PanelOptionsTest, FailedSaveIsToldInWords) {
    const TPanelOptionsFile f = options();
    std::ofstream(root + "/blocker") << "a file where a folder should be";
    // The options path becomes a link into a path below a regular file, so nothing can be created
    // beside the link's target.
    fs::create_symlink(root + "/blocker/VelmoraCtrl64.INI", f.path());
    bool changed = false;
    const TPanelOptions o = f.read(changed);
    // The dangling link reads as no file at all: defaults, changed set, and no problem told.
    EXPECT_TRUE(changed);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(f.write(o), IniResult::createFailed);
    ASSERT_EQ(problems.size(), 1u);
    // The temporary file for the save must go in the target's folder, which is a regular file, so
    // creation fails with ENOTDIR, whose text is "Not a directory".
    EXPECT_NE(problems[0].find(f.path() + " is not saved: no temporary file can be created in " +
                               root + "/blocker (Not a directory)"),
              std::string::npos)
        << problems[0];
}

}  // namespace
