// The ini file reader and writer of the options files of the server and the panel.
#include "platform/inifile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "[name]" -> name; empty when the line is no section header.
std::string sectionName(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return {};
    return trim(t.substr(1, t.size() - 2));
}

}  // namespace

bool TIniFile::Load(const std::string& path) {
    flines.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::size_t>(st.st_size) > kMaxFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    std::size_t total = 0;
    while (std::getline(in, line)) {
        total += line.size() + 1;
        if (total > kMaxFileSize) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        flines.push_back(line);
    }
    return true;
}

bool TIniFile::Save(const std::string& path) const {
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const auto& l : flines) out << l << "\r\n";
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::size_t TIniFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < flines.size(); ++i) {
        const std::string n = sectionName(flines[i]);
        if (!n.empty() && sameText(n, section)) return i;
    }
    return std::string::npos;
}

std::size_t TIniFile::FindKey(std::size_t sectionLine, const std::string& key) const {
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
    if (errno != 0 || end == t.c_str() || *end != 0) return def;
    return r;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    auto v = Read(section, key);
    if (!v) return def;
    if (*v == "1" || sameText(*v, "true")) return true;
    if (*v == "0" || sameText(*v, "false")) return false;
    return def;
}

void TIniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t s = FindSection(section);
    if (s == std::string::npos) {
        if (!flines.empty() && !trim(flines.back()).empty()) flines.emplace_back();
        flines.push_back("[" + section + "]");
        flines.push_back(key + "=" + value);
        return;
    }
    const std::size_t k = FindKey(s, key);
    if (k != std::string::npos) {
        flines[k] = key + "=" + value;
        return;
    }
    // After the section's last key line.
    std::size_t at = s + 1;
    for (std::size_t i = s + 1; i < flines.size() && sectionName(flines[i]).empty(); ++i) {
        if (!trim(flines[i]).empty()) at = i + 1;
    }
    flines.insert(flines.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value);
}
