// A small ini file: sections of "key=value" lines, read leniently (a line that is neither a
// section, a key nor a comment is kept but never interpreted; an oversized file is not
// read) and written back with every line it had, so that keys other programs or operators
// put there survive a save. Keys and sections compare without regard to case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TIniFile {
public:
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // Reads `path`; false when it does not exist, cannot be read or is too large (the
    // content is then empty).
    bool Load(const std::string& path);
    // Writes the lines to `path` through a temporary file and a rename; false on failure.
    bool Save(const std::string& path) const;

    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal, or hexadecimal with 0x or $; the default when absent or not a number.
    long ReadInteger(const std::string& section, const std::string& key, long def) const;
    // "1"/"0", "true"/"false" (any case); the default otherwise.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    void Write(const std::string& section, const std::string& key, const std::string& value);

    const std::vector<std::string>& Lines() const { return flines; }

private:
    // Index of the line of [section] or of key within it; npos when absent.
    std::size_t FindSection(const std::string& section) const;
    std::size_t FindKey(std::size_t sectionLine, const std::string& key) const;
    std::vector<std::string> flines;
};
