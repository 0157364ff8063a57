// The server's options file kestran32.INI: where it lives, what is read from it at start
// and what is written back at exit.
//
//   [Main]    AutoSave (bool, default 1), Com (1..59, otherwise 0 and written back),
//             SDInterval (default 1000)
//   [SYSTEM]  Serial, EnergyCorrFactor (a real, accepted within 0.5..1.5), Count, and the
//             optional access codes of the laser protocol: PWEE1, PWEE2, PWServiceMode,
//             PWLoggerEE2 (words), PWEEByte, PWServiceByte (bytes); decimal or 0x-hex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "server/laser/accesscodes.h"

struct TServerOptions {
    static constexpr const char* kFileName = "kestran32.INI";

    bool AutoSave = true;
    uint8_t Com = 0;
    int32_t SDInterval = 1000;
    int32_t Serial = 0;
    double EnergyCorrFactor = 1.0;
    uint16_t Count = 0;
    Laser::TLasAccessCodes AccessCodes;

    std::string InitDataPath;  // folder of the options file, with a trailing slash
    std::string IniFileName;   // full name of the options file
    bool Changed = false;      // to be written at exit
    // SYSTEM/EnergyCorrFactor is written too (a factor the operator calibrated).
    bool SaveEnergyCorrFactor = false;
    // Operator messages raised while loading ("cannot create " + folder; an options file
    // that is too large, unreadable or not a file, in words).
    std::vector<std::string> Messages;
    // False when the options file could not be read in full at start: it is then never
    // written over in this run (the settings of this run stay in memory).
    bool Saveable = true;
    // The failed Save's words for the log; empty after a successful one.
    std::string SaveProblem;
    // Lines for the log raised while loading (an invalid Com).
    std::vector<std::string> LogLines;

    // Finds and reads the file: `dataDir` is the application-data folder (empty when it is
    // unknown; created here, closed to other users), `programDir` the program's own folder,
    // both with a trailing slash. When the folder cannot be created (or is not a private
    // folder of ours), Messages holds "cannot create " + folder and the file is the one in
    // the program's folder. A file that is there but cannot be read in full (too large,
    // unreadable, a folder) gives the defaults, a message, and Saveable false.
    void Load(const std::string& dataDir, const std::string& programDir);
    // Writes Main/AutoSave, Main/Com and Main/SDInterval, and SYSTEM/EnergyCorrFactor when
    // SaveEnergyCorrFactor is set, into the file as it is now (its other lines are kept);
    // clears Changed. Refused (notLoaded, nothing written) when the file could not be read in
    // full at start or now; on any failure SaveProblem holds the words and the old file stays.
    IniResult Save();
};
