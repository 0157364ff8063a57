// The panel's options file VelmoraCtrl64.INI: where it lives (the application-data folder,
// else the program's folder), reading it with the fallback to the program's folder, and
// writing it. Keys: Main/ShowHint, WND/Xpos, WND/Ypos and WND/Scale (front-panel size in %).
#pragma once

#include <functional>
#include <string>

#include "platform/inifile.h"

struct TPanelOptions {
    bool ShowHint = true;
    int Xpos = 0;
    int Ypos = 0;
    int Scale = 100;  // 100, 150 or 200
};

class TPanelOptionsFile {
public:
    // `programDir` with a trailing '/', `programName` without folder (e.g. "VelmoraCtrl64").
    TPanelOptionsFile(std::string programDir, const std::string& programName);

    // The folder the file is written to, with a trailing '/'.
    const std::string& dataPath() const { return fdataPath; }
    const std::string& fileName() const { return ffileName; }
    std::string path() const { return fdataPath + ffileName; }

    // Reads the options. `changed` is set when the file was not in the data folder (it is
    // then read from the program's folder and the data folder is created) or when ShowHint
    // is missing. A file in the data folder that cannot be read in full (too large,
    // unreadable, a folder) gives the defaults, is reported, and is not written in this run.
    TPanelOptions read(bool& changed) const;
    // Writes ShowHint, Xpos, Ypos and Scale, keeping every other line of the file as it is
    // now. A failure (also a refusal, notLoaded) is reported and the old file stays.
    IniResult write(const TPanelOptions& o) const;
    // Writes only WND/Scale, the same way.
    IniResult writeScale(int percent) const;

    // Receives the words of every problem with the file (default: one line on stderr,
    // "<program>: <words>").
    std::function<void(const std::string&)> onProblem;

private:
    IniResult save(const std::function<void(TIniFile&)>& change) const;
    std::string fprogramDir;
    std::string fdataPath;
    std::string ffileName;
    // The data folder's file could not be read in full at start: never written over.
    mutable bool fblocked = false;
};
