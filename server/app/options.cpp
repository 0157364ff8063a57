// The server's options file.
#include "server/app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/inifile.h"

namespace {

bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates a folder with its missing parents (mode 0700).
bool makeDirs(const std::string& path) {
    std::string part;
    for (std::size_t i = 0; i < path.size(); ++i) {
        part += path[i];
        if ((path[i] == '/' || i + 1 == path.size()) && part.size() > 1) {
            if (!dirExists(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return dirExists(path);
}

template <typename T>
T readCode(const TIniFile& ini, const char* key, T def) {
    const long v = ini.ReadInteger("SYSTEM", key, def);
    if (v < 0 || v > static_cast<long>(static_cast<T>(~T{0}))) return def;
    return static_cast<T>(v);
}

}  // namespace

void TServerOptions::Load(const std::string& dataDir, const std::string& programDir) {
    InitDataPath = dataDir.empty() ? programDir : dataDir;
    IniFileName = InitDataPath + kFileName;
    TIniFile ini;
    if (fileExists(IniFileName)) {
        ini.Load(IniFileName);
    } else {
        ini.Load(programDir + kFileName);
        Changed = true;
        if (!dirExists(InitDataPath) && !makeDirs(InitDataPath)) {
            Messages.push_back("cannot create " + InitDataPath);
            IniFileName = programDir + kFileName;
        }
    }
    const bool a1 = ini.ReadBool("Main", "AutoSave", true);
    const bool a2 = ini.ReadBool("Main", "AutoSave", false);
    AutoSave = a1;
    if (a1 != a2) Changed = true;
    const long com = ini.ReadInteger("Main", "Com", 0);
    if (com >= 1 && com <= 59) {
        Com = static_cast<uint8_t>(com);
    } else {
        if (com != 0) Changed = true;
        Com = 0;
    }
    const long sd = ini.ReadInteger("Main", "SDInterval", 1000);
    // The statistics interval is accepted within the range clients may set.
    SDInterval = sd >= 1 && sd <= 100000 ? static_cast<int32_t>(sd) : 1000;
    const long serial = ini.ReadInteger("SYSTEM", "Serial", 0);
    Serial = serial >= INT32_MIN && serial <= INT32_MAX ? static_cast<int32_t>(serial) : 0;
    const long count = ini.ReadInteger("SYSTEM", "Count", 0);
    Count = count >= 0 && count <= 0xFFFF ? static_cast<uint16_t>(count) : 0;
    EnergyCorrFactor = 1.0;
    const std::string f = ini.ReadString("SYSTEM", "EnergyCorrFactor", "1");
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(f.c_str(), &end);
    if (errno == 0 && end != f.c_str() && *end == 0 && std::isfinite(v) && v >= 0.5 && v <= 1.5)
        EnergyCorrFactor = v;
    Laser::TLasAccessCodes d;
    AccessCodes.wPWEE1 = readCode<uint16_t>(ini, "PWEE1", d.wPWEE1);
    AccessCodes.wPWEE2 = readCode<uint16_t>(ini, "PWEE2", d.wPWEE2);
    AccessCodes.wPW_ServiceMode = readCode<uint16_t>(ini, "PWServiceMode", d.wPW_ServiceMode);
    AccessCodes.dpw_LoggerEE2 = readCode<uint16_t>(ini, "PWLoggerEE2", d.dpw_LoggerEE2);
    AccessCodes.wPWEEByte = readCode<uint8_t>(ini, "PWEEByte", d.wPWEEByte);
    AccessCodes.wPWServiceByte = readCode<uint8_t>(ini, "PWServiceByte", d.wPWServiceByte);
}

bool TServerOptions::Save() {
    TIniFile ini;
    ini.Load(IniFileName);
    ini.Write("Main", "AutoSave", AutoSave ? "1" : "0");
    ini.Write("Main", "Com", std::to_string(Com));
    ini.Write("Main", "SDInterval", std::to_string(SDInterval));
    if (!ini.Save(IniFileName)) return false;
    Changed = false;
    return true;
}
