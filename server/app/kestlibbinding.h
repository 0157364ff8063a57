// The client library bound at run time: libKestlib32.so opened by full path (beside the
// program, else in ../lib relative to it, never through the current folder or the loader's
// search path) and its three entry points looked up by name.
#pragma once

#include <cstdint>
#include <string>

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

    TKestlibBinding() = default;
    ~TKestlibBinding() { Unload(); }
    TKestlibBinding(const TKestlibBinding&) = delete;
    TKestlibBinding& operator=(const TKestlibBinding&) = delete;

    // Opens the library from `programDir` (with a trailing slash) or its ../lib; true when it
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
