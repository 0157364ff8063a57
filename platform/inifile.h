// A small ini file: sections of "key=value" lines, read leniently (a line that is neither a
// section, a key nor a comment is kept but never interpreted; LF, CRLF and CR line ends) and
// written back with every line it had, through a temporary file and a rename that keep the
// file's mode, its line ends and a symbolic link. A file that was not read in full (too large,
// unreadable, not a file) is never written over. Keys and sections compare without regard to
// case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Outcome of TIniFile::Load and TIniFile::Save; iniResultName gives its name.
enum class IniResult {
    ok,
    missing,        // Load: no file of that name (its folder may be missing too): empty content
    tooLarge,       // Load: larger than TIniFile::kMaxFileSize; not read
    unreadable,     // Load: cannot be opened or read (errno kept)
    notAFile,       // Load/Save: a folder, device, pipe or link loop has the name
    notLoaded,      // Save: the last Load did not read the file in full; nothing written
    createFailed,   // Save: no temporary file can be made in the file's folder (errno kept)
    writeFailed,    // Save: writing or flushing the temporary file failed, e.g. a full disk
    replaceFailed,  // Save: the temporary file cannot take the file's place (errno kept)
};

// "ok", "missing", "too large", ... (one word group per result).
const char* iniResultName(IniResult r);

class TIniFile {
public:
    // Larger files are not read (and so never written over).
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // Reads `path`: ok, or missing (empty content, saving allowed); on tooLarge, unreadable
    // or notAFile the content is empty and Save refuses to write.
    IniResult Load(const std::string& path);
    // Writes the lines to `path`: a temporary file made exclusively in the folder of the
    // file (of the link's final target when `path` is a symbolic link), flushed to disk, given
    // the mode (and, where allowed, the owner) of the file it replaces (0600 for a new one),
    // then renamed over it. On any failure the old file is left as it was and the temporary
    // file removed. notLoaded when the last Load did not read its file in full.
    IniResult Save(const std::string& path) const;
    // Whether Save may write: no Load yet, or the last one gave ok or missing.
    bool Saveable() const { return fsaveable; }

    // One sentence for the operator about a result of Load or Save on `path` (with the
    // system's error text); empty for ok and missing.
    std::string Describe(IniResult r, const std::string& path) const;

    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal, or hexadecimal with 0x or $; the default when absent or not a number.
    long ReadInteger(const std::string& section, const std::string& key, long def) const;
    // "1"/"0", "true"/"false" (any case); the default otherwise.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    void Write(const std::string& section, const std::string& key, const std::string& value);

    const std::vector<std::string>& Lines() const { return flines; }
    // The line end written by Save: the first one of the loaded file, else CRLF.
    const std::string& LineEnd() const { return feol; }

private:
    // Index of the line of [section] or of key within it; npos when absent.
    std::size_t FindSection(const std::string& section) const;
    std::size_t FindKey(std::size_t sectionLine, const std::string& key) const;
    IniResult Fail(IniResult r, int err) const;
    std::vector<std::string> flines;
    std::string feol = "\r\n";
    bool fsaveable = true;
    // Details of the last failure, for Describe.
    mutable int ferror = 0;
    mutable long long fsize = 0;
    mutable std::string fwhere;  // the file or folder a failed Save worked on
};
