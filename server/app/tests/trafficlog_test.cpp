// The headless traffic log file: lines ended by "\n", private mode, one rotation to ".1" at
// the size limit, an existing file continued and made private, a symbolic link refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/app/trafficlog.h"

namespace fs = std::filesystem;

namespace {

class TrafficLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place and returns the buffer. The trailing slash is
        // needed because TTrafficLogFile appends its file name straight to the folder string.
        char tmpl[] = "/tmp/kx-traffic-XXXXXX";
        dir = std::string(::mkdtemp(tmpl)) + "/";
        name = dir + TTrafficLogFile::kFileName;
    }
    // Removes the whole directory with the log, its ".1" and any link, so no file of one test
    // reaches the next.
    void TearDown() override { fs::remove_all(dir); }
    // Reads the whole file as raw bytes; a missing file reads as "" because the stream fails.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Keeps only the permission bits. It gives 0 when stat fails, so a missing file never passes a
    // 0600 check.
    static unsigned mode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    std::string dir, name;
};

TEST_F(TrafficLogTest, LinesRotateOnceAtTheLimit) {
    TTrafficLogFile log(dir, 30);
    EXPECT_EQ(log.FileName(), name);
    // The constructor opens nothing; the file appears only with the first Write.
    EXPECT_FALSE(fs::exists(name)) << "created with the first line";
    ASSERT_TRUE(log.Write("first line 0123"));  // 16 bytes
    EXPECT_EQ(mode(name), 0600u);
    ASSERT_TRUE(log.Write("second line 012"));  // 32 would pass 30: rotated first
    EXPECT_EQ(read(name + ".1"), "first line 0123\n");
    EXPECT_EQ(read(name), "second line 012\n");
    ASSERT_TRUE(log.Write("third"));
    ASSERT_TRUE(log.Write("fourth line 012"));
    EXPECT_EQ(read(name + ".1"), "second line 012\nthird\n") << "the older one is replaced";
    EXPECT_EQ(read(name), "fourth line 012\n");
    EXPECT_EQ(mode(name), 0600u);
    EXPECT_FALSE(fs::exists(name + ".2"));
}

TEST_F(TrafficLogTest, EarlierFileIsContinuedAndMadePrivate) {
    // The temporary ofstream is flushed and closed at the end of this statement, before chmod
    // runs.
    std::ofstream(name) << "old\n";
    ::chmod(name.c_str(), 0644);
    // The file is opened with 4 bytes already in it, so the limit counts from there.
    TTrafficLogFile log(dir, 1000);
    ASSERT_TRUE(log.Write("new"));
    EXPECT_EQ(read(name), "old\nnew\n");
    EXPECT_EQ(mode(name), 0600u);
}

// O_NOFOLLOW makes the open fail on the link, so Write returns false and the target stays empty.
TEST_F(TrafficLogTest, SymbolicLinkIsNotFollowed) {
    const std::string target = dir + "elsewhere";
    std::ofstream(target) << "";
    fs::create_symlink(target, name);
    TTrafficLogFile log(dir, 1000);
    EXPECT_FALSE(log.Write("line"));
    EXPECT_EQ(read(target), "");
}

}  // namespace
