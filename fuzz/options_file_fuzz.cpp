// libFuzzer harness: the server's options-file reader. The input is written as
// kestran32.INI into a private folder and read as the server reads it at start; every value
// must be within its documented range, and writing the options back and reading them again
// must give the same values (the lines of other keys survive, ours are replaced); a file
// within the size bound is always read in full, so its save is never refused.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/app/options.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A private folder for the whole run, removed when the process ends normally. Its name is
// kept in a plain array, which outlives every exit handler. It lies in memory (/dev/shm)
// where there is one: every input writes and renames two files.
char gFolder[] = "/dev/shm/kx-fuzz-ini-XXXXXX";
char gFallbackFolder[] = "/tmp/kx-fuzz-ini-XXXXXX";
char* gMade = nullptr;

void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(gMade, ec);
}

std::string folder() {
    static const bool made = [] {
        gMade = ::mkdtemp(gFolder);
        if (!gMade) gMade = ::mkdtemp(gFallbackFolder);
        if (!gMade) std::abort();
        std::atexit(removeFolder);
        return true;
    }();
    (void)made;
    return std::string(gMade) + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string dir = folder();
    {
        std::ofstream out(dir + TServerOptions::kFileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TServerOptions o;
    o.Load(dir, dir);
    check(o.Com <= 59);
    check(o.SDInterval >= 1 && o.SDInterval <= 100000);
    check(o.EnergyCorrFactor >= 0.5 && o.EnergyCorrFactor <= 1.5);
    check(o.LogLines.size() <= 1);
    // Within the size bound every input is read in full and may be written back; a file
    // that was not read in full is never written over.
    check(size > TIniFile::kMaxFileSize || o.Saveable);
    if (o.Save() != IniResult::ok) {
        check(!o.Saveable && !o.SaveProblem.empty());
        return 0;
    }
    TServerOptions again;
    again.Load(dir, dir);
    check(again.Com == o.Com);
    check(again.AutoSave == o.AutoSave);
    check(again.SDInterval == o.SDInterval);
    return 0;
}
