// Run-time binding of the client library.
#include "server/app/kestlibbinding.h"

#include <dlfcn.h>
#include <unistd.h>

// The SONAME is the bare library name followed by the build's KESTLIB_SOVERSION suffix.
const char* const TKestlibBinding::kLibraryFile = "libKestlib32.so." KESTLIB_SOVERSION;

// For "/opt/k/bin" this yields "/opt/k/bin/", "/opt/k/bin/../lib/" and, with a multiarch name,
// "/opt/k/bin/../lib/<multiarch>/". An empty or relative folder yields no folder at all, so Load
// fails.
std::vector<std::string> TKestlibBinding::SearchDirs(const std::string& programDir) {
    std::vector<std::string> dirs;
    // Only absolute folders: a relative one would be resolved against the current folder.
    if (programDir.empty() || programDir.front() != '/') return dirs;
    std::string base = programDir;
    if (base.back() != '/') base += '/';
    dirs.push_back(base);
    dirs.push_back(base + "../lib/");
#ifdef KESTRAN_MULTIARCH
    dirs.push_back(base + "../lib/" KESTRAN_MULTIARCH "/");
#endif
    return dirs;
}

// Any library loaded earlier is released first. A folder without the file is skipped silently.
// When the file fails to open or lacks an entry point, the reason is recorded and the search
// continues, so Error() holds the last failure.
bool TKestlibBinding::Load(const std::string& programDir) {
    Unload();
    ferror.clear();
    for (const std::string& dir : SearchDirs(programDir)) {
        const std::string path = dir + kLibraryFile;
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
    // Only reached without a recorded reason, i.e. when no folder had the file at all.
    if (ferror.empty()) ferror = std::string(kLibraryName) + " not found beside the program";
    return false;
}

void TKestlibBinding::Unload() {
    if (!fhandle) return;
    fentries = {};
    ::dlclose(fhandle);
    fhandle = nullptr;
}
