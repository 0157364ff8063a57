// Starting the server program `kestran32` as an independent process.
//
// It is looked for in the folder of the calling program, then in the folder of the library
// or program that contains this code, then, when that folder is an installed library folder
// (`<prefix>/lib` or `<prefix>/lib/<multiarch>`), in `<prefix>/bin`, then in the absolute
// folders of PATH; never in the
// current folder (relative PATH entries are skipped). When KESTRAN_SERVER_DIR is set (an
// absolute folder, for isolated test runs), that folder is the only place looked at. The
// program is started detached: in a session of its own and not as a child of the caller (no
// zombie is left behind), standard input from /dev/null, standard output and error into the
// server's log (server_log.h; /dev/null when it cannot be opened), no other descriptor of the
// caller, default signal handling. Only the caller's environment and current folder are kept.
#pragma once

#include <string>
#include <vector>

namespace kx::platform {

inline constexpr const char* kServerProgram = "kestran32";

enum class StartResult { started, notFound, failed };

// The program folder `<prefix>/bin` of an installed library folder `<prefix>/lib` or
// `<prefix>/lib/<multiarch>` (the multiarch name this was built for); empty for any other.
std::string installedBinDir(const std::string& libDir);

// Folders searched for the server program, in order.
std::vector<std::string> serverSearchDirs();

// Full path of the first executable `program` in the search folders; empty when none.
std::string findServerProgram(const char* program = kServerProgram);

// Finds and starts `program`; started means the program image was executed.
StartResult startServerProgram(const char* program = kServerProgram);

}  // namespace kx::platform
