// The broker password from the first line of a file, taken only when nobody else could read
// or replace it (as ssh takes a private key and sshd an authorized_keys file): a regular file
// of the user's own, no access for group or others, in folders no other user may write.
#pragma once

#include <string>
#include <sys/types.h>

enum class TPasswordFileResult {
    Ok,
    CannotOpen,    // missing, no access, or another error of open(2)
    SymbolicLink,  // the path names a symbolic link
    NotRegular,    // a FIFO, a folder, a device, a socket
    NotOwner,      // owned by another user
    TooOpen,       // group or others have any access
    LooseFolder,   // a folder on its real path is owned by another user, or writable by group
                   // or others without the sticky bit
    Empty,         // no password on the first line
    TooLong,       // a first line longer than kMaxPassword
    BadText,       // a NUL byte in the password
    ReadError      // read(2) failed
};
const char* PasswordFileResultName(TPasswordFileResult r);

struct TPasswordFile {
    TPasswordFileResult result = TPasswordFileResult::CannotOpen;
    std::string password;  // Ok: the first line without its line end
    std::string message;   // not Ok: what is wrong and what to do, naming the file
};

inline constexpr std::size_t kMaxPassword = 1024;

// Reads the password for the user `uid` (the effective user). Never blocks: a FIFO or a
// device is refused without a read. The checks catch a loose setup; they do not race an
// attacker who can already write the folders.
TPasswordFile ReadPasswordFile(const std::string& path, uid_t uid);
