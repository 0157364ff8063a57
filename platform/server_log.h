// The log of a server that a client started: its standard output and error go to
// kestran32.log in the application-data folder (else in the runtime folder), a plain file of
// this user (0600) kept bounded: at kServerLogLimit it becomes kestran32.log.1 and a new one
// is begun.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace kx::platform {

inline constexpr const char* kServerLogName = "kestran32.log";
inline constexpr long long kServerLogLimit = 1 << 20;

// The log file's full name: `<application-data folder>/kestran32.log`, or
// `<runtime folder>/kestran32.log` when that folder cannot be made; creates the folder.
// Empty when neither can be made safe.
std::string serverLogPath();

// Opens `path` for appending, close-on-exec: only a plain file of this user, never through a
// symbolic link, created 0600 (an existing one is closed to others). Invalid on failure.
UniqueFd openServerLog(const std::string& path);

// When `fd` is the log `path` and has reached kServerLogLimit: renames it to `path`.1 (the
// older one goes) and puts a fresh log on `fd` and on every other standard descriptor that
// wrote to the old one. True when it did so.
bool boundServerLog(const std::string& path, int fd = 2);

}  // namespace kx::platform
