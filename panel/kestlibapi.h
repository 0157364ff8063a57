// The client-library entry points the panel uses, as one table of function pointers: the
// program uses the linked libKestlib64.so (realKestlib), tests may put their own table in.
#pragma once

#include <cstdint>

#include "clientlib/kestlib.h"

struct TKestlibApi {
    std::uint16_t (*registerapplication)(std::uintptr_t hwnd) = nullptr;
    std::uint32_t (*getmessagenumber)() = nullptr;
    tstatusrec* (*getstatuspointer)() = nullptr;
    std::uint16_t (*putcommand)(const TCommandMsg* c) = nullptr;
    std::uint16_t (*releasedll)(std::uintptr_t hwnd) = nullptr;
    // The message port that stands for the main window's handle.
    int (*openmessageport)(std::uint32_t* handle) = nullptr;
    int (*readmessage)(int fd, std::uint32_t* msg, std::uint32_t* wparam,
                       std::uint32_t* lparam) = nullptr;
    void (*closemessageport)(int fd) = nullptr;
};

// The library the program is linked with.
TKestlibApi realKestlib();
