// The ini file reader and writer of the options files of the server and the panel.
#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/unique_fd.h"

namespace {

using kx::platform::UniqueFd;

// Strips leading and trailing whitespace, e.g. "  a b \t" gives "a b" and an all-blank line gives
// empty; the cast to unsigned char keeps std::isspace defined for bytes above 127.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Case-insensitive equality for ASCII letters; the size check comes first, so std::equal never
// reads past the end of b.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "[name]" -> name; empty when the line is no section header.
std::string sectionName(const std::string& line) {
    const std::string t = trim(line);
    // "[ Net ]" gives "Net". "[]" and "[  ]" give empty, so such a line counts as no header:
    // FindSection skips it and FindKey does not stop at it.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return {};
    return trim(t.substr(1, t.size() - 2));
}

// "opts.ini" gives ".", "/x.ini" gives "/", and "a/b/c.ini" gives "a/b".
std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string nameOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The final target of `path` when it is a symbolic link (a relative link is taken from the
// link's folder), else `path` itself; empty (errno ELOOP) after too many links.
std::string finalTarget(std::string path) {
    // Follows at most 40 links. A path that lstat cannot see, such as the missing target of a
    // dangling link, is returned as it is, so Save can create the file there.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        // readlink adds no terminating NUL, so the returned length n builds the string.
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return path;
        std::string link(buf, static_cast<std::size_t>(n));
        // A relative link "../b.ini" read from "conf/a.ini" becomes "conf/../b.ini".
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// Loops over partial writes and retries on EINTR. A write of zero bytes is reported as EIO, so the
// caller always gets a meaningful errno.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string errorText(int err) {
    return std::generic_category().message(err);
}

}  // namespace

const char* iniResultName(IniResult r) {
    switch (r) {
        case IniResult::ok:
            return "ok";
        case IniResult::missing:
            return "missing";
        case IniResult::tooLarge:
            return "too large";
        case IniResult::unreadable:
            return "unreadable";
        case IniResult::notAFile:
            return "not a file";
        case IniResult::notLoaded:
            return "not read in full";
        case IniResult::createFailed:
            return "temporary file not created";
        case IniResult::writeFailed:
            return "write failed";
        case IniResult::replaceFailed:
            return "not replaced";
    }
    return "?";
}

// Keeps the errno for Describe. ferror is mutable, so the const Save can record it.
IniResult TIniFile::Fail(IniResult r, int err) const {
    ferror = err;
    return r;
}

// All state is reset first, so after a failure the content is empty and only missing leaves saving
// allowed.
IniResult TIniFile::Load(const std::string& path) {
    flines.clear();
    feol = "\r\n";
    fsaveable = false;
    ferror = 0;
    fsize = 0;
    // A folder, device or pipe of that name is neither opened (a device may react to an open)
    // nor written over.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        // ENOTDIR means a folder in the path is a file. It is treated like a missing file, so a
        // later Save reports the real error.
        if (e == ENOENT || e == ENOTDIR) {
            fsaveable = true;
            return IniResult::missing;
        }
        // A link loop is reported as notAFile, every other stat error as unreadable.
        return Fail(e == ELOOP ? IniResult::notAFile : IniResult::unreadable, e);
    }
    if (!S_ISREG(st.st_mode)) return Fail(IniResult::notAFile, 0);
    // O_NONBLOCK keeps an open of a FIFO swapped in after the stat from waiting for a writer.
    // fstat then checks the object actually opened, since the name may have changed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return Fail(IniResult::unreadable, errno);
    if (::fstat(fd.get(), &st) != 0) return Fail(IniResult::unreadable, errno);
    if (!S_ISREG(st.st_mode)) return Fail(IniResult::notAFile, 0);
    fsize = st.st_size;
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize)
        return Fail(IniResult::tooLarge, 0);
    // Read up to one byte past the bound: a file that grew meanwhile is still refused. The
    // buffer starts at the size seen and grows only for such a file.
    std::string text;
    // One spare byte means a file of unchanged size ends without a resize: for 100 bytes the
    // buffer holds 101, the read gets 100, and the next read returns 0.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            // Once more than kMaxFileSize bytes are in, reading stops and the file is refused.
            if (got > kMaxFileSize) break;
            // Grows to 2*got+4096, capped one byte past the bound; for example got 101 gives 4298.
            text.resize(std::min(2 * got + 4096, kMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(IniResult::unreadable, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxFileSize) {
        // The message shows the larger of the stat size and the bytes actually read.
        fsize = std::max<long long>(fsize, static_cast<long long>(got));
        return Fail(IniResult::tooLarge, 0);
    }
    text.resize(got);
    // Lines end with LF, CRLF or a lone CR; the first line end found is the file's own.
    bool eolSeen = false;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        flines.emplace_back(text, start, i - start);
        // CR followed by LF is one line end of two bytes. So "a\r\r\nb" gives the lines "a", ""
        // and "b".
        const std::size_t n = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        if (!eolSeen) {
            // Only the first line end is kept. Save writes every line with it, so mixed line ends
            // become uniform.
            feol = text.substr(i, n);
            eolSeen = true;
        }
        i += n;
        start = i;
    }
    // A last line without a line end is kept. A trailing line end adds no empty line, so "a=1\n"
    // gives ["a=1"], which Save writes back identically; an empty file has no lines.
    if (start < text.size()) flines.emplace_back(text, start);
    fsaveable = true;
    return IniResult::ok;
}

IniResult TIniFile::Save(const std::string& path) const {
    // Set before any check, so Describe shows the path even for notLoaded.
    fwhere = path;
    if (!fsaveable) return Fail(IniResult::notLoaded, 0);
    // Through a symbolic link: the target is replaced, the link stays.
    const std::string target = finalTarget(path);
    // finalTarget is empty only after too many links, with errno ELOOP.
    if (target.empty()) return Fail(IniResult::notAFile, errno);
    fwhere = target;
    struct stat st {};
    bool exists = false;
    mode_t mode = 0600;  // a new file: the options may hold access codes
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return Fail(IniResult::notAFile, 0);
        exists = true;
        // Keeps the permission, set-id and sticky bits and drops the file type bits.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        fwhere = folderOf(target);
        return Fail(IniResult::createFailed, errno);
    }
    const std::string folder = folderOf(target);
    // Made exclusively (O_EXCL, mode 0600) beside the file, so that the rename stays in one
    // file system and nobody else can have opened it.
    std::string tmp = folder + "/." + nameOf(target) + ".XXXXXX";
    // mkostemp replaces the XXXXXX in the writable buffer, so tmp afterwards holds the real name
    // needed for unlink and rename.
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        fwhere = folder;
        return Fail(IniResult::createFailed, errno);
    }
    // errno is passed as an argument at each call, so it is read before unlink can change it.
    auto discard = [&](IniResult r, int err) {
        ::unlink(tmp.c_str());
        return Fail(r, err);
    };
    std::string text;
    // Every line, the last included, is followed by feol.
    for (const auto& l : flines) {
        text += l;
        text += feol;
    }
    // The data reaches the disk before the rename makes it the file, so a crash leaves either the
    // old or the new content.
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return discard(IniResult::writeFailed, errno);
    // The owner only where allowed (root); the mode always, after the owner (a change of
    // owner clears set-id bits).
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // The result is ignored: without the right to give the file away, the new file keeps the
        // caller as owner and the save goes on.
        const int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);
        (void)ignored;
    }
    if (::fchmod(fd.get(), mode) != 0) return discard(IniResult::writeFailed, errno);
    // release hands the descriptor over so the UniqueFd does not close it again. An error reported
    // by close counts as a failed write.
    if (::close(fd.release()) != 0) return discard(IniResult::writeFailed, errno);
    // Both names share one folder, so the rename replaces the old file in a single step.
    if (::rename(tmp.c_str(), target.c_str()) != 0) return discard(IniResult::replaceFailed, errno);
    // The new name itself on disk too (a failure here loses nothing already written).
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is ignored: the file is already in place.
    if (dir.valid()) ::fsync(dir.get());
    return IniResult::ok;
}

std::string TIniFile::Describe(IniResult r, const std::string& path) const {
    // The error text is added only when a failure recorded an errno. The link note appears only
    // when Save worked on a name other than path.
    const std::string err = ferror != 0 ? " (" + errorText(ferror) + ")" : std::string();
    const std::string shown =
        fwhere.empty() || fwhere == path ? path : path + " (link to " + fwhere + ")";
    switch (r) {
        case IniResult::ok:
        case IniResult::missing:
            return {};
        case IniResult::tooLarge:
            // kMaxFileSize >> 20 turns 1 << 20 bytes into "1".
            return path + " is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB (" +
                   std::to_string(fsize) +
                   " bytes): it is not read, the defaults apply, and it is not written over";
        case IniResult::unreadable:
            return path + " cannot be read" + err +
                   ": the defaults apply, and it is not written over";
        case IniResult::notAFile:
            return shown + " is not a regular file" + err + ": it is not read and not written over";
        case IniResult::notLoaded:
            return path + " is not saved: it could not be read in full, so it is left as it is";
        case IniResult::createFailed:
            return path + " is not saved: no temporary file can be created in " + fwhere + err +
                   "; the old file is kept";
        case IniResult::writeFailed:
            return shown + " is not saved: writing failed" + err + "; the old file is kept";
        case IniResult::replaceFailed:
            return shown + " is not saved: it cannot be replaced" + err + "; the old file is kept";
    }
    // Reached only for a value outside the listed results.
    return path + ": " + iniResultName(r);
}

// The first matching header wins, so keys under a later header of the same name are never found.
std::size_t TIniFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < flines.size(); ++i) {
        const std::string n = sectionName(flines[i]);
        if (!n.empty() && sameText(n, section)) return i;
    }
    return std::string::npos;
}

std::size_t TIniFile::FindKey(std::size_t sectionLine, const std::string& key) const {
    // Stops at the next header. Lines without '=' are skipped, and keys are trimmed, so " Port =
    // 5" matches "port".
    for (std::size_t i = sectionLine + 1; i < flines.size(); ++i) {
        if (!sectionName(flines[i]).empty()) break;
        const auto eq = flines[i].find('=');
        if (eq == std::string::npos) continue;
        if (sameText(trim(flines[i].substr(0, eq)), key)) return i;
    }
    return std::string::npos;
}

std::optional<std::string> TIniFile::Read(const std::string& section,
                                          const std::string& key) const {
    const std::size_t s = FindSection(section);
    if (s == std::string::npos) return std::nullopt;
    const std::size_t k = FindKey(s, key);
    if (k == std::string::npos) return std::nullopt;
    // Everything after the first '=', trimmed: "a = b=c" gives "b=c" and "a=" gives an empty
    // string.
    return trim(flines[k].substr(flines[k].find('=') + 1));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    auto v = Read(section, key);
    return v ? *v : def;
}

long TIniFile::ReadInteger(const std::string& section, const std::string& key, long def) const {
    auto v = Read(section, key);
    if (!v || v->empty()) return def;
    std::string t = *v;
    int base = 10;
    // "0x1F" gives 31. "0x" alone is too short and is parsed in base 10, where the trailing x
    // makes it the default.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    } else if (t.size() > 1 && t[0] == '$') {
        t = t.substr(1);
        base = 16;
    }
    errno = 0;
    char* end = nullptr;
    const long r = std::strtol(t.c_str(), &end, base);
    // A value out of the range of long (ERANGE), no digits, or trailing text such as "12abc" gives
    // the default.
    if (errno != 0 || end == t.c_str() || *end != 0) return def;
    return r;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    auto v = Read(section, key);
    if (!v) return def;
    // Any other text, such as "yes", gives the default.
    if (*v == "1" || sameText(*v, "true")) return true;
    if (*v == "0" || sameText(*v, "false")) return false;
    return def;
}

void TIniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t s = FindSection(section);
    if (s == std::string::npos) {
        // A new section goes at the end, after an empty line when the last line is not blank. The
        // header uses the caller's spelling.
        if (!flines.empty() && !trim(flines.back()).empty()) flines.emplace_back();
        flines.push_back("[" + section + "]");
        flines.push_back(key + "=" + value);
        return;
    }
    const std::size_t k = FindKey(s, key);
    if (k != std::string::npos) {
        // The whole line is rewritten as key=value, dropping its original spacing and the stored
        // spelling of the key.
        flines[k] = key + "=" + value;
        return;
    }
    // After the section's last key line.
    std::size_t at = s + 1;
    // The key goes after the last non-blank line of the section, so blank lines before the next
    // header stay below it: ["[a]","x=1","","[b]"] with y=2 gives ["[a]","x=1","y=2","","[b]"].
    for (std::size_t i = s + 1; i < flines.size() && sectionName(flines[i]).empty(); ++i) {
        if (!trim(flines[i]).empty()) at = i + 1;
    }
    flines.insert(flines.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value);
}
