// Isolated names for one test: a private temporary runtime folder, shared-memory prefix and
// configuration folder, so that tests running in parallel (or later) never meet the same
// block, ports or files.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace kx::testing {

class IsolatedNames {
public:
    IsolatedNames() {
        char tmpl[] = "/tmp/kx-test-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        dir_ = made ? made : "";
        // Through a stream: `"t" + std::string` (and even assigning "t") trips GCC 12's
        // -Wrestrict false positive in optimised builds.
        std::ostringstream prefix;
        prefix << 't' << ::getpid() << '-' << dir_.substr(dir_.size() - 6) << '-';
        prefix_ = prefix.str();
        ::setenv("KESTRAN_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        ::setenv("KESTRAN_SHM_PREFIX", prefix_.c_str(), 1);
        // Nothing may start a real server: look only in an empty folder of our own.
        std::filesystem::create_directories(dir_ + "/server");
        ::setenv("KESTRAN_SERVER_DIR", (dir_ + "/server").c_str(), 1);
        // The application-data folder (options, a started server's log) is ours too.
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
    }
    IsolatedNames(const IsolatedNames&) = delete;
    IsolatedNames& operator=(const IsolatedNames&) = delete;
    ~IsolatedNames() {
        const std::string uid = std::to_string(::geteuid());
        ::shm_unlink(("/" + prefix_ + "kestranmem." + uid).c_str());
        ::shm_unlink(("/" + prefix_ + "kestrandll32." + uid).c_str());
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    const std::string& dir() const { return dir_; }
    std::string runtimeDir() const { return dir_ + "/run"; }
    std::string serverDir() const { return dir_ + "/server"; }
    std::string serverLog() const { return dir_ + "/cfg/KORAMI-LASER/kestran32.log"; }
    const std::string& prefix() const { return prefix_; }
    std::string blockPath() const {
        return "/dev/shm/" + prefix_ + "kestranmem." + std::to_string(::geteuid());
    }

private:
    std::string dir_;
    std::string prefix_;
};

}  // namespace kx::testing
