// The options file: where it is found, what a missing, odd or corrupt file gives, and what
// is written back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/inifile.h"
#include "server/app/options.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary root holding a program folder and a data folder path; only the
// program folder is created here, because Load is expected to create the data folder itself, as
// one test checks.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X characters and creates the folder, and it needs a writable
        // buffer, so the template is a char array rather than a pointer to a literal.
        char tmpl[] = "/tmp/kx-options-XXXXXX";
        root = ::mkdtemp(tmpl);
        // Both paths end in a slash, so the tests append file names straight to them, as in data +
        // "kestran32.INI".
        data = root + "/data/KORAMI-LASER/";
        prog = root + "/bin/";
        fs::create_directories(prog);
    }
    // Removing the whole tree after each test means no file, link or blocker is left for the next
    // one.
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& path, const std::string& text) {
        // Parent folders are created first so a test can place a file in the data folder before
        // Load runs. Binary mode keeps the given line ends byte for byte, which the line-end test
        // depends on.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Reads the whole file in binary so CRLF pairs are compared exactly as they are stored.
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string root, data, prog;
};

// A file without AutoSave loads with AutoSave on and Changed set. The save adds the key and keeps
// the comment and the foreign section, so a second load finds nothing to change.
TEST_F(OptionsTest, FileWithoutAutoSaveIsRewrittenWithTheKeyAndKeepsOtherLines) {
    write(data + "kestran32.INI", "; site notes\r\n[Main]\r\nCom=3\r\n[Other]\r\nx=1\r\n");
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_TRUE(o.AutoSave);
    EXPECT_TRUE(o.Changed);
    EXPECT_EQ(o.Com, 3);
    ASSERT_EQ(o.Save(), IniResult::ok);
    EXPECT_FALSE(o.Changed);
    const std::string text = read(data + "kestran32.INI");
    EXPECT_NE(text.find("AutoSave=1"), std::string::npos);
    EXPECT_NE(text.find("; site notes"), std::string::npos);
    EXPECT_NE(text.find("[Other]\r\nx=1"), std::string::npos);
    TServerOptions again;
    again.Load(data, prog);
    EXPECT_FALSE(again.Changed);
}

TEST_F(OptionsTest, ValuesOutsideTheirRangesFallBack) {
    struct Case {
        const char* text;
        uint8_t com;
        double factor;
        int32_t sd;
        const char* log;  // the one log line about Com, or "" for none
    };
    const Case cases[] = {
        {"[Main]\nAutoSave=1\nCom=60\n", 0, 1.0, 1000,
         "Com=60 in kestran32.INI is out of range 1..59; no port opened"},
        {"[Main]\nAutoSave=1\nCom=999\n", 0, 1.0, 1000,
         "Com=999 in kestran32.INI is out of range 1..59; no port opened"},
        {"[Main]\nAutoSave=1\nCom=-4\nSDInterval=0\n[SYSTEM]\nEnergyCorrFactor=0\n", 0, 1.0, 1000,
         "Com=-4 in kestran32.INI is out of range 1..59; no port opened"},
        {"[Main]\nAutoSave=1\nCom=12\nSDInterval=250\n[SYSTEM]\nEnergyCorrFactor=1.2\n", 12, 1.2,
         250, ""},
        {"[Main]\nAutoSave=1\nCom=abc\n[SYSTEM]\nEnergyCorrFactor=1.2x\n", 0, 1.0, 1000,
         "Com=abc in kestran32.INI is out of range 1..59; no port opened"},
        {"[Main]\nCom=\xff\x01\n", 0, 1.0, 1000,
         "Com=?? in kestran32.INI is out of range 1..59; no port opened"},
        {"[Main]\nCom=0\n", 0, 1.0, 1000, ""},  // no port, chosen on purpose
        {"[Main]\nCom=59\n", 59, 1.0, 1000, ""},
        {"[SYSTEM]\nEnergyCorrFactor=nan\n", 0, 1.0, 1000, ""},
    };
    // The same file is overwritten and a fresh options object is loaded for each case, so nothing
    // carries over from the previous case.
    for (const Case& c : cases) {
        write(data + "kestran32.INI", c.text);
        TServerOptions o;
        o.Load(data, prog);
        EXPECT_EQ(o.Com, c.com) << c.text;
        EXPECT_DOUBLE_EQ(o.EnergyCorrFactor, c.factor) << c.text;
        EXPECT_EQ(o.SDInterval, c.sd) << c.text;
        // An empty expected string means the case must produce no log line at all. Com=0 is one
        // such case, because no port is a valid choice.
        if (*c.log) {
            ASSERT_EQ(o.LogLines.size(), 1u) << c.text;
            EXPECT_EQ(o.LogLines[0], c.log);
        } else {
            EXPECT_TRUE(o.LogLines.empty()) << c.text;
        }
        // Range problems go only to the log; Messages is kept for message boxes.
        EXPECT_TRUE(o.Messages.empty()) << c.text;  // a log line, no message box
        EXPECT_EQ(o.SDInterval, c.sd) << c.text;
    }
}

// Com=60 loads as 0 and marks the options changed, so the save writes the corrected value back.
TEST_F(OptionsTest, PortSixtyIsWrittenBackAsZero) {
    write(data + "kestran32.INI", "[Main]\nAutoSave=1\nCom=60\n");
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_TRUE(o.Changed);
    ASSERT_EQ(o.Save(), IniResult::ok);
    EXPECT_NE(read(data + "kestran32.INI").find("Com=0"), std::string::npos);
}

// A missing Com and an explicit Com=0 both leave Changed set, so either way Com=0 ends up in the
// file.
TEST_F(OptionsTest, MissingOrZeroPortIsWrittenOutAtExit) {
    for (const char* text : {"[Main]\nAutoSave=1\nSDInterval=1000\n",
                             "[Main]\nAutoSave=1\nCom=0\nSDInterval=1000\n"}) {
        write(data + "kestran32.INI", text);
        TServerOptions o;
        o.Load(data, prog);
        EXPECT_EQ(o.Com, 0) << text;
        EXPECT_TRUE(o.Changed) << text;
        ASSERT_EQ(o.Save(), IniResult::ok);
        EXPECT_NE(read(data + "kestran32.INI").find("Com=0"), std::string::npos) << text;
    }
}

// The factor is left out of the save until SaveEnergyCorrFactor is set. It is then written under
// [SYSTEM] with three decimals, so 1.25 becomes "1.250".
TEST_F(OptionsTest, CalibratedFactorIsWrittenOnlyWhenAsked) {
    write(data + "kestran32.INI", "[Main]\nAutoSave=1\nCom=3\n");
    TServerOptions o;
    o.Load(data, prog);
    o.EnergyCorrFactor = 1.25;
    ASSERT_EQ(o.Save(), IniResult::ok);
    EXPECT_EQ(read(data + "kestran32.INI").find("EnergyCorrFactor"), std::string::npos);
    o.SaveEnergyCorrFactor = true;
    ASSERT_EQ(o.Save(), IniResult::ok);
    const std::string text = read(data + "kestran32.INI");
    // If the key were missing, find would return npos and this check would still pass, so the next
    // line checks that the key is present.
    EXPECT_LT(text.find("[SYSTEM]"), text.find("EnergyCorrFactor=1.250")) << text;
    EXPECT_NE(text.find("EnergyCorrFactor=1.250"), std::string::npos) << text;
}

TEST_F(OptionsTest, CorruptFileGivesDefaults) {
    std::string junk;
    // The step 37 is odd, so i*37 mod 256 runs through every byte value, NUL and CR included,
    // within each block of 256.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 37) % 256);
    write(data + "kestran32.INI", "[Main\n=====\n[]\nCom\n" + junk);
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_TRUE(o.AutoSave);
    EXPECT_EQ(o.Com, 0);
    EXPECT_EQ(o.AccessCodes, Laser::TLasAccessCodes{});
    EXPECT_EQ(o.Save(), IniResult::ok);
}

// When only the program folder has a file, its values are taken, including the hex PWEE1. The file
// name then points into the newly created data folder, and Changed makes the next save write it
// there.
TEST_F(OptionsTest, MissingFileIsTakenFromTheProgramFolderAndTheDataFolderCreated) {
    write(prog + "kestran32.INI",
          "[Main]\nAutoSave=0\nCom=4\n[SYSTEM]\nPWEE1=0x1234\nPWEEByte=77\n");
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_FALSE(o.AutoSave);
    EXPECT_EQ(o.Com, 4);
    EXPECT_TRUE(o.Changed);
    EXPECT_EQ(o.IniFileName, data + "kestran32.INI");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(o.AccessCodes.wPWEE1, 0x1234);
    EXPECT_EQ(o.AccessCodes.wPWEEByte, 77);
}

// A regular file sits where the data folder's parent should be, so the folder cannot be created.
// This gives one message, and the program folder's file is used instead.
TEST_F(OptionsTest, UncreatableDataFolderKeepsTheFileInTheProgramFolder) {
    write(root + "/blocker", "a file where a folder should be");
    const std::string bad = root + "/blocker/KORAMI-LASER/";
    TServerOptions o;
    o.Load(bad, prog);
    ASSERT_EQ(o.Messages.size(), 1u);
    EXPECT_EQ(o.Messages[0], "cannot create " + bad);
    EXPECT_EQ(o.IniFileName, prog + "kestran32.INI");
}

// Every line end gives the same values (CR-only files gave port 0).
TEST_F(OptionsTest, LineEndsLfCrlfAndCrOnlyGiveTheSameValues) {
    // For "\n", eol[1] is the terminating NUL, so the failure text prints 10 and 0.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const std::string e = eol;
        write(data + "kestran32.INI", "[Main]" + e + "AutoSave=1" + e + "Com=5" + e + "[SYSTEM]" +
                                          e + "Serial=1234" + e + "PWEE1=0x1234" + e);
        TServerOptions o;
        o.Load(data, prog);
        EXPECT_EQ(o.Com, 5) << int(eol[0]) << int(eol[1]);
        EXPECT_EQ(o.Serial, 1234);
        EXPECT_EQ(o.AccessCodes.wPWEE1, 0x1234);
        EXPECT_FALSE(o.Changed);
        EXPECT_TRUE(o.Messages.empty());
    }
}

// A file that cannot be read in full is told in words, its values are not taken, and it is
// never written over: not at exit, and not when it became readable meanwhile.
TEST_F(OptionsTest, FileNotReadInFullIsToldAndNeverWrittenOver) {
    const std::string ini = data + "kestran32.INI";
    // The head ends in "; ", so padding with 'x' only lengthens a comment and leaves the values
    // ahead of it intact.
    const std::string head = "; site notes\n[Main]\nCom=5\n[SYSTEM]\nSerial=1234\nPWEE1=0x1234\n; ";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* words;
    };
    const Case cases[] = {
        {"1.5 MB",
         [&] {
             std::string text = head;
             text.resize(1500000, 'x');
             write(ini, text);
         },
         "is larger than 1 MiB (1500000 bytes)"},
        {"100 MB",
         [&] {
             write(ini, head);
             // truncate extends the file to 100,000,000 bytes of zeros without writing them.
             ASSERT_EQ(::truncate(ini.c_str(), 100000000), 0);
         },
         "is larger than 1 MiB (100000000 bytes)"},
        {"a folder", [&] { fs::create_directories(ini); }, "is not a regular file"},
    };
    for (const Case& c : cases) {
        fs::remove_all(ini);
        c.make();
        // A folder has no size, and the 0 selects the folder check below.
        const auto size = fs::is_regular_file(ini) ? fs::file_size(ini) : 0;
        TServerOptions o;
        o.Load(data, prog);
        ASSERT_EQ(o.Messages.size(), 1u) << c.name;
        EXPECT_NE(o.Messages[0].find(ini + " " + c.words), std::string::npos) << o.Messages[0];
        EXPECT_NE(o.Messages[0].find("not written over"), std::string::npos) << o.Messages[0];
        EXPECT_FALSE(o.Saveable) << c.name;
        // Com stays 0 even though the head holds Com=5: nothing from the unreadable file is taken.
        EXPECT_EQ(o.Com, 0) << c.name;
        EXPECT_TRUE(o.Changed) << c.name;
        // At exit: refused in words; the file stays as it was.
        EXPECT_EQ(o.Save(), IniResult::notLoaded) << c.name;
        EXPECT_NE(o.SaveProblem.find(ini + " is not saved"), std::string::npos) << o.SaveProblem;
        if (size != 0) {
            EXPECT_EQ(fs::file_size(ini), size) << c.name;
            EXPECT_EQ(read(ini).substr(0, head.size()), head) << c.name;
        } else {
            EXPECT_TRUE(fs::is_directory(ini)) << c.name;
        }
        // Made readable meanwhile: still not written over with this run's defaults.
        fs::remove_all(ini);
        write(ini, head + "\n");
        EXPECT_EQ(o.Save(), IniResult::notLoaded) << c.name;
        EXPECT_EQ(read(ini), head + "\n") << c.name;
    }
}

// Read in full at the start, spoilt before the exit: the save is refused with both reasons.
TEST_F(OptionsTest, FileThatGrewTooLargeDuringTheRunIsNotWrittenOver) {
    const std::string ini = data + "kestran32.INI";
    write(ini, "[Main]\nCom=5\n");
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_EQ(o.Com, 5);
    std::string big = "[Main]\nCom=5\n; ";
    big.resize(2000000, 'x');
    write(ini, big);
    // Changed is set by hand so the save really tries to write. The size is checked again at save
    // time, and both reasons appear in SaveProblem.
    o.Changed = true;
    EXPECT_EQ(o.Save(), IniResult::notLoaded);
    EXPECT_NE(o.SaveProblem.find("is larger than 1 MiB (2000000 bytes)"), std::string::npos)
        << o.SaveProblem;
    EXPECT_NE(o.SaveProblem.find("is not saved"), std::string::npos) << o.SaveProblem;
    EXPECT_EQ(read(ini), big);
}

// A save that fails is a value with words, and the options stay marked as changed.
TEST_F(OptionsTest, FailedSaveIsReportedInWords) {
    const std::string ini = data + "kestran32.INI";
    fs::create_directories(data);
    write(root + "/blocker", "a file where a folder should be");
    // The link points below a regular file, so the load finds nothing to read and gives no
    // message. The save fails to create its temporary file in the link target's folder, which the
    // error text names along with the system reason.
    fs::create_symlink(root + "/blocker/kestran32.INI", ini);
    TServerOptions o;
    o.Load(data, prog);
    EXPECT_TRUE(o.Messages.empty());
    EXPECT_TRUE(o.Changed);
    EXPECT_EQ(o.Save(), IniResult::createFailed);
    EXPECT_NE(o.SaveProblem.find(ini + " is not saved: no temporary file can be created in " +
                                 root + "/blocker (Not a directory)"),
              std::string::npos)
        << o.SaveProblem;
    // After the failed save, Changed stays set so a later save tries again.
    EXPECT_TRUE(o.Changed);
}

// The server's save goes through the link to its target and keeps the target's mode.
TEST_F(OptionsTest, SaveKeepsTheLinkAndTheMode) {
    const std::string ini = data + "kestran32.INI";
    const std::string real = root + "/real.INI";
    write(real, "[Main]\nCom=5\n");
    ::chmod(real.c_str(), 0400);
    fs::create_directories(data);
    fs::create_symlink(real, ini);
    TServerOptions o;
    o.Load(data, prog);
    o.Com = 7;
    ASSERT_EQ(o.Save(), IniResult::ok) << o.SaveProblem;
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_NE(read(real).find("Com=7"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}

// "main" matches the existing "Main" section, so AutoSave is inserted after Com=1 at index 2,
// ahead of [SYSTEM], rather than starting a new section at the end.
TEST(IniFile, KeysAndSectionsIgnoreCaseAndNewKeysJoinTheirSection) {
    TIniFile ini;
    ini.Write("Main", "Com", "1");
    ini.Write("SYSTEM", "Serial", "5");
    ini.Write("main", "AutoSave", "0");
    EXPECT_EQ(ini.ReadInteger("MAIN", "com", -1), 1);
    EXPECT_FALSE(ini.ReadBool("Main", "autosave", true));
    EXPECT_EQ(ini.Lines()[2], "AutoSave=0");
}

}  // namespace
