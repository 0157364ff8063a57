// ReadPasswordFile (see passwordfile.h).
#include "tools/kestran-mqtt/passwordfile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/unique_fd.h"

namespace {

using kx::platform::UniqueFd;

// Keeps the permission bits plus setuid, setgid and sticky, and prints them as four octal digits,
// so a folder of mode 041777 shows as 1777, the form chmod takes.
std::string octal(mode_t m) {
    char b[16];
    std::snprintf(b, sizeof b, "%04o", static_cast<unsigned>(m & 07777));
    return b;
}

// Adds the account name only when getpwuid finds the uid, so a uid without a passwd entry still
// reads as "uid 1001".
std::string user(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return "uid " + std::to_string(uid) + (pw ? " (" + std::string(pw->pw_name) + ")" : "");
}

// Called only after S_ISREG has failed; the last return covers any type the tests above do not
// name.
const char* kind(mode_t m) {
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISDIR(m)) return "a folder";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

// Builds a refusal whose password stays empty; every message starts with the path, so the user
// sees which file is meant.
TPasswordFile fail(TPasswordFileResult r, const std::string& path, const std::string& what) {
    TPasswordFile f;
    f.result = r;
    f.message = "password file " + path + ": " + what;
    return f;
}

// The folder of an absolute real path ("/" for "/x").
std::string parentOf(const std::string& p) {
    // For example "/home/a/pw" gives "/home/a", and "/home" gives "/".
    const auto slash = p.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

}  // namespace

// The switch names every enumerator; "?" is returned only for a value outside them.
const char* PasswordFileResultName(TPasswordFileResult r) {
    switch (r) {
        case TPasswordFileResult::Ok:
            return "ok";
        case TPasswordFileResult::CannotOpen:
            return "cannot open";
        case TPasswordFileResult::SymbolicLink:
            return "symbolic link";
        case TPasswordFileResult::NotRegular:
            return "not a regular file";
        case TPasswordFileResult::NotOwner:
            return "not the owner";
        case TPasswordFileResult::TooOpen:
            return "too open";
        case TPasswordFileResult::LooseFolder:
            return "loose folder";
        case TPasswordFileResult::Empty:
            return "empty";
        case TPasswordFileResult::TooLong:
            return "too long";
        case TPasswordFileResult::BadText:
            return "bad text";
        case TPasswordFileResult::ReadError:
            return "read error";
    }
    return "?";
}

TPasswordFile ReadPasswordFile(const std::string& path, uid_t uid) {
    using R = TPasswordFileResult;
    // No symbolic link at the end, and no wait: a FIFO opens at once without a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // ELOOP comes from O_NOFOLLOW when the last part of the path is a symbolic link; any other
    // errno is reported through strerror.
    if (!fd.valid()) {
        if (errno == ELOOP)
            return fail(R::SymbolicLink, path, "is a symbolic link; give the file itself");
        return fail(R::CannotOpen, path, std::string("cannot open it: ") + std::strerror(errno));
    }
    struct stat st {};
    // fstat works on the opened descriptor rather than the path, so the checks below apply to the
    // very file that is read later, even if the name is swapped in between.
    if (::fstat(fd.get(), &st) != 0)
        return fail(R::CannotOpen, path,
                    std::string("cannot read its state: ") + std::strerror(errno));
    // Refused before any read, so a FIFO or device opened without blocking is never read from.
    if (!S_ISREG(st.st_mode))
        return fail(R::NotRegular, path,
                    std::string("is ") + kind(st.st_mode) + ", not a regular file");
    // The owner must be exactly `uid`; a file owned by root is refused unless `uid` is 0.
    if (st.st_uid != uid)
        return fail(R::NotOwner, path,
                    "belongs to " + user(st.st_uid) + ", not to " + user(uid) +
                        " who runs kestran-mqtt; use a file of your own");
    // 077 covers every group and other bit: 0600 and 0400 pass, while 0640 or 0604 are refused.
    if (st.st_mode & 077)
        return fail(R::TooOpen, path,
                    "mode " + octal(st.st_mode) +
                        " is too open: group or others may read or change it; chmod 600 " + path);

    // Every folder on its real path: another user who may write one could replace the file.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // realpath resolves links in the folder names, so the walk below checks the folders the file
    // really lies in.
    if (!real)
        return fail(R::CannotOpen, path,
                    std::string("cannot find its folder: ") + std::strerror(errno));
    // Walks from the file's folder up to "/": for /home/a/pw it checks /home/a, /home and /.
    for (std::string d = parentOf(real.get());; d = parentOf(d)) {
        struct stat ds {};
        if (::lstat(d.c_str(), &ds) != 0)
            return fail(R::CannotOpen, path,
                        "cannot read the state of the folder " + d + ": " + std::strerror(errno));
        // A folder owned by root is accepted as well as one owned by the user.
        if (ds.st_uid != uid && ds.st_uid != 0)
            return fail(R::LooseFolder, path,
                        "its folder " + d + " belongs to " + user(ds.st_uid) +
                            ", who could replace the file; keep it in a folder of your own");
        // 022 is group or other write; a sticky folder such as 1777 passes, since there only a
        // file's owner may rename or delete it.
        if ((ds.st_mode & 022) && !(ds.st_mode & S_ISVTX))
            return fail(R::LooseFolder, path,
                        "its folder " + d + " has mode " + octal(ds.st_mode) +
                            ": other users may replace the file; chmod go-w " + d +
                            ", or keep the file in a folder only you can write");
        // Tested after the checks, so "/" itself is checked too.
        if (d == "/") break;
    }

    // The first line; a regular file does not block.
    char buf[kMaxPassword + 2];
    std::size_t n = 0;
    // Reads until end of file or a full buffer of kMaxPassword + 2 bytes: 1024 characters plus
    // "\r\n" still fit, and a line of 1025 characters gives len 1025 and TooLong.
    while (n < sizeof buf) {
        const ssize_t r = ::read(fd.get(), buf + n, sizeof buf - n);
        if (r < 0 && errno == EINTR) continue;
        // The partial password is wiped on this path too before returning.
        if (r < 0) {
            ::explicit_bzero(buf, sizeof buf);
            return fail(R::ReadError, path, std::string("cannot read it: ") + std::strerror(errno));
        }
        if (r == 0) break;
        n += static_cast<std::size_t>(r);
    }
    // len stops at the first '\n' or '\r', so "secret\r\n" gives 6, and a file that starts with a
    // line end gives 0, which is refused as Empty.
    std::size_t len = 0;
    while (len < n && buf[len] != '\n' && buf[len] != '\r') ++len;
    TPasswordFile out;
    if (len == 0) {
        out = fail(R::Empty, path, "is empty: the password goes on its first line");
    } else if (len > kMaxPassword) {
        out = fail(R::TooLong, path,
                   "its first line is longer than " + std::to_string(kMaxPassword) + " characters");
    } else if (std::memchr(buf, '\0', len)) {
        out = fail(R::BadText, path, "its first line holds a NUL byte");
    } else {
        out.result = R::Ok;
        // Longer than a short string's inline buffer, so that a move hands over the heap block
        // and leaves no copy behind; the caller wipes that one.
        out.password.reserve(kMaxPassword + 1);
        out.password.assign(buf, len);
    }
    // Wipe the copy on the stack.
    ::explicit_bzero(buf, sizeof buf);
    return out;
}
