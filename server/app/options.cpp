// The server's options file.
#include "server/app/options.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/paths.h"

namespace {

// Creates the folder (and its missing parents) closed to other users, or makes sure an
// existing one is a folder of ours: a symbolic link or another user's folder is not used.
bool makePrivateDir(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return kx::platform::ensurePrivateDir(path);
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
    Saveable = true;
    TIniFile ini;
    // A file that is there but cannot be read in full is told and never written over; the
    // program-folder copy is only ever read.
    auto load = [&](const std::string& path, bool saved) {
        const IniResult r = ini.Load(path);
        if (r == IniResult::ok || r == IniResult::missing) return r;
        Messages.push_back(ini.Describe(r, path));
        if (saved) Saveable = false;
        return r;
    };
    if (!dataDir.empty() && !makePrivateDir(InitDataPath)) {
        Messages.push_back("cannot create " + InitDataPath);
        IniFileName = programDir + kFileName;
        load(IniFileName, true);
        Changed = true;
    } else if (load(IniFileName, true) == IniResult::missing) {
        load(programDir + kFileName, false);
        Changed = true;
    }
    const bool a1 = ini.ReadBool("Main", "AutoSave", true);
    const bool a2 = ini.ReadBool("Main", "AutoSave", false);
    AutoSave = a1;
    if (a1 != a2) Changed = true;
    // A missing key or 0 as well: the file is written out complete at exit.
    const long com = ini.ReadInteger("Main", "Com", 0);
    if (com >= 1 && com <= 59) {
        Com = static_cast<uint8_t>(com);
    } else {
        Com = 0;
        Changed = true;
        // Anything but an explicit 0 is a mistake the operator should see beside "offline".
        const std::string text = ini.ReadString("Main", "Com", "");
        if (!text.empty() && ini.ReadInteger("Main", "Com", -1) != 0) {
            std::string shown;
            for (char ch : text.substr(0, 16)) shown += ch >= 0x20 && ch < 0x7f ? ch : '?';
            LogLines.push_back("Com=" + shown + " in " + kFileName +
                               " is out of range 1..59; no port opened");
        }
    }
    const long sd = ini.ReadInteger("Main", "SDInterval", 1000);
    // The statistics interval is accepted within the range clients may set.
    SDInterval = sd >= 1 && sd <= 100000 ? static_cast<int32_t>(sd) : 1000;
    const long serial = ini.ReadInteger("SYSTEM", "Serial", 0);
    Serial = serial >= INT32_MIN && serial <= INT32_MAX ? static_cast<int32_t>(serial) : 0;
    const long count = ini.ReadInteger("SYSTEM", "Count", 0);
    Count = count >= 0 && count <= 0xFFFF ? static_cast<uint16_t>(count) : 0;
    EnergyCorrFactor = 1.0;
    // Read as written, whatever the program's locale.
    const std::string f = ini.ReadString("SYSTEM", "EnergyCorrFactor", "1");
    double v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec == std::errc() && end == f.data() + f.size() && std::isfinite(v) && v >= 0.5 && v <= 1.5)
        EnergyCorrFactor = v;
    Laser::TLasAccessCodes d;
    AccessCodes.wPWEE1 = readCode<uint16_t>(ini, "PWEE1", d.wPWEE1);
    AccessCodes.wPWEE2 = readCode<uint16_t>(ini, "PWEE2", d.wPWEE2);
    AccessCodes.wPW_ServiceMode = readCode<uint16_t>(ini, "PWServiceMode", d.wPW_ServiceMode);
    AccessCodes.dpw_LoggerEE2 = readCode<uint16_t>(ini, "PWLoggerEE2", d.dpw_LoggerEE2);
    AccessCodes.wPWEEByte = readCode<uint8_t>(ini, "PWEEByte", d.wPWEEByte);
    AccessCodes.wPWServiceByte = readCode<uint8_t>(ini, "PWServiceByte", d.wPWServiceByte);
}

IniResult TServerOptions::Save() {
    SaveProblem.clear();
    TIniFile ini;
    if (!Saveable) {
        SaveProblem = ini.Describe(IniResult::notLoaded, IniFileName);
        return IniResult::notLoaded;
    }
    const IniResult loaded = ini.Load(IniFileName);
    if (loaded != IniResult::ok && loaded != IniResult::missing) {
        // Changed since the start (grown, replaced): told as it is, and left alone.
        SaveProblem = ini.Describe(loaded, IniFileName) + "; " +
                      ini.Describe(IniResult::notLoaded, IniFileName);
        return IniResult::notLoaded;
    }
    ini.Write("Main", "AutoSave", AutoSave ? "1" : "0");
    ini.Write("Main", "Com", std::to_string(Com));
    ini.Write("Main", "SDInterval", std::to_string(SDInterval));
    if (SaveEnergyCorrFactor) {
        char b[32];
        const auto r =
            std::to_chars(b, b + sizeof b, EnergyCorrFactor, std::chars_format::fixed, 3);
        ini.Write("SYSTEM", "EnergyCorrFactor", std::string(b, r.ptr));
    }
    const IniResult r = ini.Save(IniFileName);
    if (r != IniResult::ok) {
        SaveProblem = ini.Describe(r, IniFileName);
        return r;
    }
    Changed = false;
    return IniResult::ok;
}
