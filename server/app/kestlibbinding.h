// The client library bound at run time: libKestlib32.so (by its SONAME file) opened by full
// path (beside the program, else in ../lib, else in ../lib/<multiarch> relative to it, never
// through the current folder or the loader's search path) and its three entry points looked
// up by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/lasdef/lasdef.h"

struct TKestlibEntries {
    int32_t (*kxcommand)(const Tkxmsg* m, void* buf) = nullptr;
    int32_t (*registerkestran)(int32_t key, uintptr_t hwnd) = nullptr;
    tstatusrec* (*getstatuspointer)() = nullptr;
    bool complete() const { return kxcommand && registerkestran && getstatuspointer; }
};

class TKestlibBinding {
public:
    static constexpr const char* kLibraryName = "libKestlib32.so";
    // The file opened: the SONAME, present in the build folder and in the installed layout
    // (the bare .so link belongs to the development files).
    static const char* const kLibraryFile;

    // The folders looked in, in order, for `programDir` (with a trailing slash).
    static std::vector<std::string> SearchDirs(const std::string& programDir);

    TKestlibBinding() = default;
    ~TKestlibBinding() { Unload(); }
    TKestlibBinding(const TKestlibBinding&) = delete;
    TKestlibBinding& operator=(const TKestlibBinding&) = delete;

    // Opens the library from the first of SearchDirs(programDir) that has it; true when it
    // and all three entry points were found. On failure nothing stays loaded and Error()
    // tells why.
    bool Load(const std::string& programDir);
    void Unload();
    bool Loaded() const { return fhandle != nullptr; }
    const TKestlibEntries& Entries() const { return fentries; }
    const std::string& Path() const { return fpath; }
    const std::string& Error() const { return ferror; }

private:
    void* fhandle = nullptr;
    TKestlibEntries fentries;
    std::string fpath;
    std::string ferror;
};
