// Run-time binding of the client library.
#include "server/app/kestlibbinding.h"

#include <dlfcn.h>
#include <unistd.h>

bool TKestlibBinding::Load(const std::string& programDir) {
    Unload();
    ferror.clear();
    for (const std::string& dir : {programDir, programDir + "../lib/"}) {
        const std::string path = dir + kLibraryName;
        if (::access(path.c_str(), F_OK) != 0) continue;
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* e = ::dlerror();
            ferror = e ? e : path;
            continue;
        }
        TKestlibEntries e;
        e.kxcommand = reinterpret_cast<decltype(e.kxcommand)>(::dlsym(h, "kxcommand"));
        e.registerkestran =
            reinterpret_cast<decltype(e.registerkestran)>(::dlsym(h, "registerkestran"));
        e.getstatuspointer =
            reinterpret_cast<decltype(e.getstatuspointer)>(::dlsym(h, "getstatuspointer"));
        if (!e.complete()) {
            ::dlclose(h);
            ferror = path + ": an entry point is missing";
            continue;
        }
        fhandle = h;
        fentries = e;
        fpath = path;
        return true;
    }
    if (ferror.empty()) ferror = std::string(kLibraryName) + " not found beside the program";
    return false;
}

void TKestlibBinding::Unload() {
    if (!fhandle) return;
    fentries = {};
    ::dlclose(fhandle);
    fhandle = nullptr;
}
