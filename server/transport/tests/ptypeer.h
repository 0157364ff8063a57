// Test helpers: a pseudo-terminal whose master side plays the device, and a private
// application-data folder whose ports/COM<n> symlink points at the pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

class TPtyPeer {
public:
    TPtyPeer() { Reopen(); }
    ~TPtyPeer() { CloseMaster(); }
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    // A fresh pseudo-terminal (the old one, if any, is closed first).
    void Reopen() {
        CloseMaster();
        int master = -1, slave = -1;
        char name[256] = {};
        // When openpty fails, the master stays closed and Ok() reports false.
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        fmaster.reset(master);
        // The slave descriptor is closed when Reopen returns; the terminal settings made on it
        // stay with the pseudo-terminal for whoever opens the slave by name later.
        const kx::platform::UniqueFd slaveside(slave);
        termios t{};
        tcgetattr(slave, &t);
        // Raw mode keeps the bytes unchanged in both directions: no CR/LF translation, no echo and
        // no line buffering. The CR-terminated frames read by ReadFrame rely on this.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // A non-blocking master lets Write and ReadFrame wait with poll under their own time
        // limits instead of blocking in read or write.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fslave = name;
    }
    void CloseMaster() { fmaster.reset(); }
    bool Ok() const { return fmaster.valid(); }
    int master() const { return fmaster.get(); }
    const std::string& SlaveName() const { return fslave; }

    // Writes until every byte is out; when a write takes nothing, it waits up to 5 s for room. If
    // that wait times out or fails, it returns silently, so only part of `s` may have been
    // written.
    void Write(std::string_view s) {
        std::size_t done = 0;
        while (done < s.size()) {
            ssize_t n = write(fmaster.get(), s.data() + done, s.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd p{fmaster.get(), POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) return;
        }
    }
    // Reads one frame up to and including CR; waits at most `timeoutMs` (real time) for it.
    // Empty when nothing complete came.
    std::string ReadFrame(int timeoutMs = 5000) {
        // The deadline is fixed once, so repeated short reads cannot stretch the total wait beyond
        // `timeoutMs`.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Frames already buffered are returned before anything new is read, and bytes after
            // the CR stay for the next call; for example, pending "A\rB" returns "A\r" and keeps
            // "B".
            auto cr = fpending.find('\r');
            if (cr != std::string::npos) {
                std::string f = fpending.substr(0, cr + 1);
                fpending.erase(0, cr + 1);
                return f;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return {};
            pollfd p{fmaster.get(), POLLIN, 0};
            // A timeout or interrupted poll loops back, so the deadline is checked again before
            // the next wait.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[512];
            ssize_t n = read(fmaster.get(), buf, sizeof buf);
            if (n > 0)
                fpending.append(buf, static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN)
                poll(nullptr, 0, 5);  // no slave open at the moment
        }
    }
    // Everything that has arrived within `ms` of real time.
    std::string Drain(int ms) {
        // Leftover bytes from an earlier ReadFrame come first. Each poll waits up to `ms` anew, so
        // a steady stream can keep this going past `ms`; it ends at the first quiet spell of `ms`
        // or at a read of nothing.
        std::string out = fpending;
        fpending.clear();
        pollfd p{fmaster.get(), POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            char buf[512];
            ssize_t n = read(fmaster.get(), buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    kx::platform::UniqueFd fmaster;
    std::string fslave;
    // Bytes read from the master but not yet handed out as a frame.
    std::string fpending;
};

// A private XDG_CONFIG_HOME for one test, with ports/COM<n> symlinks.
class TPortFolder {
public:
    TPortFolder() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/kx-transport-XXXXXX";
        const char* d = mkdtemp(tmpl);
        fdir = d ? d : "";
        // Records whether the variable existed at all, so the destructor can unset it rather than
        // set it to an empty value.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        fhadold = old != nullptr;
        if (old) fold = old;
        setenv("XDG_CONFIG_HOME", fdir.c_str(), 1);
        std::filesystem::create_directories(fdir + "/KORAMI-LASER/ports");
    }
    ~TPortFolder() {
        if (fhadold)
            setenv("XDG_CONFIG_HOME", fold.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        // The error_code overloads keep the destructor from throwing when removal fails.
        std::filesystem::remove_all(fdir, ec);
    }
    void Link(int n, const std::string& target) {
        const std::string link = fdir + "/KORAMI-LASER/ports/COM" + std::to_string(n);
        std::error_code ec;
        // create_symlink fails if the link already exists, so any old link is removed first; this
        // lets Link repoint COM<n>. Errors from both calls are ignored.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(target, link, ec);
    }

private:
    std::string fdir;
    std::string fold;
    bool fhadold = false;
};
