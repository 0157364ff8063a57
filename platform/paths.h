// Names and folders of the system on this machine: the per-user runtime folder, the names of
// the shared-memory objects, the application-data folder.
//
// Three environment variables, read only here, let a test run use its own isolated set of
// names so that parallel or later runs never meet (they are not meant for production use):
//   KESTRAN_RUNTIME_DIR  absolute folder used instead of the per-user runtime folder
//   KESTRAN_SHM_PREFIX   text put in front of every shared-memory name; letters, digits,
//                        '-' and '_' only, at most 32 characters (anything else is ignored)
//   KESTRAN_SERVER_DIR   the only folder in which the server program is looked for
//                        (see server_start.h)
#pragma once

#include <string>
#include <string_view>

namespace kx::platform {

// Makes sure `path` is a directory owned by this user and closed to everybody else (0700):
// creates it when missing, tightens its mode when it is ours, refuses a symbolic link or a
// folder of another user. On refusal `problem` (when given) receives the reason in words:
// the exact path, its owner, what to remove and why.
bool ensurePrivateDir(const std::string& path, std::string* problem = nullptr);

// The runtime folder: $KESTRAN_RUNTIME_DIR, else defaultRuntimeDir(); created 0700. Empty
// when it cannot be made safe; then `problem` (when given) says why and what to remove.
std::string runtimeDir(std::string* problem = nullptr);

// The runtime folder's name without the test override: `xdgRuntimeDir` + "/kestran" when it
// is absolute; else `userRunDir` + "/kestran" when that is a folder of this user closed to
// everybody else (the login manager's /run/user/<uid>, which no other user can occupy); else
// /tmp/kestran-<uid>. Creates nothing.
std::string defaultRuntimeDir(const std::string& xdgRuntimeDir, const std::string& userRunDir);

// "user <name> (uid <n>)", or "user with uid <n>" when the name is unknown.
std::string userText(unsigned uid);

// Name of a POSIX shared-memory object: "/" + prefix + base + "." + uid, e.g.
// "/kestranmem.1000".
std::string shmName(std::string_view base);

// The prefix part of shmName (empty by default); also used for the lock files of the block.
std::string shmPrefix();

// The application-data folder: $XDG_CONFIG_HOME (default ~/.config) + "/KORAMI-LASER/",
// with the trailing slash; created 0700. Empty when no home folder is known or it cannot
// be created.
std::string applicationDataDir();
// The same folder's name without creating it (for a caller that creates it and reports a
// failure itself); empty when no home folder is known.
std::string applicationDataPath();

}  // namespace kx::platform
