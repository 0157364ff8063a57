// The traffic log file.
#include "server/app/trafficlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Nothing is opened here; the first Write opens the file through open().
TTrafficLogFile::TTrafficLogFile(std::string folder, std::size_t limit)
    : fname(std::move(folder) + kFileName), flimit(limit) {}

bool TTrafficLogFile::open() {
    // Never through a symbolic link; a file of earlier runs is continued and made private.
    ffd.reset(::open(fname.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!ffd.valid()) return false;
    struct stat st {};
    // Refused: anything not a regular file, or owned by another user. Group and other bits are
    // cleared with fchmod, and a failure there closes the descriptor.
    if (::fstat(ffd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 0077) != 0 && ::fchmod(ffd.get(), 0600) != 0)) {
        ffd.reset();
        return false;
    }
    // The size carries over from earlier runs, so the limit includes their bytes.
    fsize = static_cast<std::size_t>(st.st_size);
    return true;
}

bool TTrafficLogFile::Write(std::string_view line) {
    if (!ffd.valid() && !open()) return false;
    std::string text(line);
    text += '\n';
    // fsize > 0 keeps an empty file from rotating. A line longer than the limit still goes into a
    // fresh file, and rotation does not repeat.
    if (fsize > 0 && fsize + text.size() > flimit) {
        ffd.reset();
        // ENOENT is tolerated: a log removed from outside simply starts anew.
        if (std::rename(fname.c_str(), (fname + ".1").c_str()) != 0 && errno != ENOENT)
            return false;
        if (!open()) return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    // The loop finishes partial writes and retries after EINTR. fsize grows only by the bytes
    // actually written.
    while (left > 0) {
        const ssize_t n = ::write(ffd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ffd.reset();  // opened afresh with the next line
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        fsize += static_cast<std::size_t>(n);
    }
    return true;
}
