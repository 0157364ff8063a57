// The panel's options file.
#include "panel/paneloptions.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/paths.h"

namespace {

// Any value other than 150 or 200 becomes 100; for example, 120 or a value that cannot be read
// gives 100, so Scale always holds one of the three sizes.
int validScale(long v) {
    return v == 150 || v == 200 ? static_cast<int>(v) : 100;
}

}  // namespace

TPanelOptionsFile::TPanelOptionsFile(std::string programDir, const std::string& programName)
    : onProblem([programName](const std::string& text) {
          std::fprintf(stderr, "%s: %s\n", programName.c_str(), text.c_str());
      }),
      fprogramDir(std::move(programDir)),
      ffileName(programName + ".INI") {
    fdataPath = kx::platform::applicationDataDir();
    // An empty application-data folder falls back to the program's folder.
    if (fdataPath.empty()) fdataPath = fprogramDir;
}

TPanelOptions TPanelOptionsFile::read(bool& changed) const {
    TIniFile ini;
    const IniResult r = ini.Load(path());
    // When the data folder has no file, the copy in the program's folder is read instead. A
    // missing copy is silent, other failures are reported, and changed is set so the caller writes
    // into the data folder, created here.
    if (r == IniResult::missing) {
        const IniResult copy = ini.Load(fprogramDir + ffileName);
        if (copy != IniResult::ok && copy != IniResult::missing && onProblem)
            onProblem(ini.Describe(copy, fprogramDir + ffileName));
        changed = true;
        std::error_code ec;
        std::filesystem::create_directories(fdataPath, ec);
    } else if (r != IniResult::ok) {
        // Any other load failure blocks every later save, so an unreadable file is never written
        // over.
        fblocked = true;
        if (onProblem) onProblem(ini.Describe(r, path()));
    }
    TPanelOptions o;
    o.ShowHint = ini.ReadBool("Main", "ShowHint", true);
    // The two reads use opposite defaults, so their results differ only when the key is absent;
    // that marks the file as changed.
    if (o.ShowHint != ini.ReadBool("Main", "ShowHint", false)) changed = true;
    o.Xpos = static_cast<int>(ini.ReadInteger("WND", "Xpos", 0));
    o.Ypos = static_cast<int>(ini.ReadInteger("WND", "Ypos", 0));
    o.Scale = validScale(ini.ReadInteger("WND", "Scale", 100));
    return o;
}

IniResult TPanelOptionsFile::save(const std::function<void(TIniFile&)>& change) const {
    TIniFile ini;
    IniResult r = IniResult::notLoaded;
    // Loading the current file first means change touches only its own keys and keeps every other
    // line. Any failure, including a blocked file (reported as notLoaded), reaches the report
    // below.
    if (!fblocked) {
        r = ini.Load(path());
        if (r == IniResult::ok || r == IniResult::missing) {
            change(ini);
            r = ini.Save(path());
            if (r == IniResult::ok) return r;
        } else {
            if (onProblem) onProblem(ini.Describe(r, path()));  // spoilt since the start
            r = IniResult::notLoaded;
        }
    }
    if (onProblem) onProblem(ini.Describe(r, path()));
    return r;
}

IniResult TPanelOptionsFile::write(const TPanelOptions& o) const {
    return save([&](TIniFile& ini) {
        ini.Write("Main", "ShowHint", o.ShowHint ? "1" : "0");
        ini.Write("WND", "Xpos", std::to_string(o.Xpos));
        ini.Write("WND", "Ypos", std::to_string(o.Ypos));
        ini.Write("WND", "Scale", std::to_string(validScale(o.Scale)));
    });
}

IniResult TPanelOptionsFile::writeScale(int percent) const {
    return save(
        [&](TIniFile& ini) { ini.Write("WND", "Scale", std::to_string(validScale(percent))); });
}
