// The panel's options file VelmoraCtrl64.INI: where it lives (the application-data folder,
// else the program's folder), reading it with the fallback to the program's folder, and
// writing it. Keys: Main/ShowHint, WND/Xpos, WND/Ypos and WND/Scale (front-panel size in %).
#pragma once

#include <string>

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
    // is missing.
    TPanelOptions read(bool& changed) const;
    // Writes ShowHint, Xpos, Ypos and Scale, keeping every other line of the file.
    bool write(const TPanelOptions& o) const;
    // Writes only WND/Scale.
    bool writeScale(int percent) const;

private:
    std::string fprogramDir;
    std::string fdataPath;
    std::string ffileName;
};
