// The panel's options file.
#include "panel/paneloptions.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "platform/inifile.h"
#include "platform/paths.h"

namespace {

bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int validScale(long v) {
    return v == 150 || v == 200 ? static_cast<int>(v) : 100;
}

}  // namespace

TPanelOptionsFile::TPanelOptionsFile(std::string programDir, const std::string& programName)
    : fprogramDir(std::move(programDir)), ffileName(programName + ".INI") {
    fdataPath = kx::platform::applicationDataDir();
    if (fdataPath.empty()) fdataPath = fprogramDir;
}

TPanelOptions TPanelOptionsFile::read(bool& changed) const {
    TIniFile ini;
    if (isFile(path())) {
        ini.Load(path());
    } else {
        ini.Load(fprogramDir + ffileName);
        changed = true;
        std::error_code ec;
        std::filesystem::create_directories(fdataPath, ec);
    }
    TPanelOptions o;
    o.ShowHint = ini.ReadBool("Main", "ShowHint", true);
    if (o.ShowHint != ini.ReadBool("Main", "ShowHint", false)) changed = true;
    o.Xpos = static_cast<int>(ini.ReadInteger("WND", "Xpos", 0));
    o.Ypos = static_cast<int>(ini.ReadInteger("WND", "Ypos", 0));
    o.Scale = validScale(ini.ReadInteger("WND", "Scale", 100));
    return o;
}

bool TPanelOptionsFile::write(const TPanelOptions& o) const {
    TIniFile ini;
    ini.Load(path());
    ini.Write("Main", "ShowHint", o.ShowHint ? "1" : "0");
    ini.Write("WND", "Xpos", std::to_string(o.Xpos));
    ini.Write("WND", "Ypos", std::to_string(o.Ypos));
    ini.Write("WND", "Scale", std::to_string(validScale(o.Scale)));
    return ini.Save(path());
}

bool TPanelOptionsFile::writeScale(int percent) const {
    TIniFile ini;
    ini.Load(path());
    ini.Write("WND", "Scale", std::to_string(validScale(percent)));
    return ini.Save(path());
}
