// Port names and the port probe on real pseudo-terminals: the ports/COM<n> link wins over the
// ttyS/ttyUSB/ttyACM rule, and the probe tells a free port, a port held by another open file
// and a missing one apart.
#include "platform/portname.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kx::platform {
namespace {

class PortNames : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kx-port-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        const char* old = ::getenv("XDG_CONFIG_HOME");
        if (old) oldCfg_ = old;
        hadCfg_ = old != nullptr;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        ports_ = dir_ + "/KORAMI-LASER/ports/";
        std::filesystem::create_directories(ports_);
        pty_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(pty_.valid());
        ASSERT_EQ(::grantpt(pty_.get()), 0);
        ASSERT_EQ(::unlockpt(pty_.get()), 0);
        std::filesystem::create_symlink(::ptsname(pty_.get()), ports_ + "COM3");
        std::filesystem::create_symlink(dir_ + "/nothing-here", ports_ + "COM4");
    }
    void TearDown() override {
        if (hadCfg_)
            ::setenv("XDG_CONFIG_HOME", oldCfg_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_, ports_, oldCfg_;
    bool hadCfg_ = false;
    UniqueFd pty_;
};

TEST_F(PortNames, DeviceNamesFollowTheLinkThenTheNumberRanges) {
    struct Case {
        int n;
        std::string want;
    };
    const Case cases[] = {
        {0, ""},
        {1, "/dev/ttyS0"},
        {3, ports_ + "COM3"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {48, "/dev/ttyUSB15"},
        {49, "/dev/ttyACM0"},
        {59, "/dev/ttyACM10"},
        {60, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.n), c.want) << "COM" << c.n;
}

TEST_F(PortNames, ProbeTellsFreeInUseAndAbsent) {
    EXPECT_EQ(probePort(3), PortProbe::free);
    // The probe leaves no lock behind: a second probe still finds the port free.
    EXPECT_EQ(probePort(3), PortProbe::free);
    {
        // Held the way the serial port holds it (another open file with the exclusive lock).
        UniqueFd holder(::open(PortDevicePath(3).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(holder.valid());
        ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(probePort(3), PortProbe::inUse);
    }
    EXPECT_EQ(probePort(3), PortProbe::free);
    EXPECT_EQ(probePort(4), PortProbe::absent);  // dangling link
    EXPECT_EQ(probePort(0), PortProbe::absent);
    EXPECT_EQ(probePort(60), PortProbe::absent);
    EXPECT_EQ(portProbeName(PortProbe::inUse), "in use");
}

}  // namespace
}  // namespace kx::platform
