// Frame log of the emulator: every request and reply on the line with a time stamp, and
// notes on injected faults, one line each, so that tests can check what went over the wire.
//
// Line format:  <seconds since start, 6 decimals> <REQ|REP|NOTE> <LAS|DYE|---> <bytes>
// Bytes are written as they are, except CR as \r, backslash as \\ and every other byte
// outside 0x20-0x7E as \xNN.
#pragma once

#include "Reply.h"

#include <cstdio>
#include <string_view>

namespace lasersim {

class FrameLog {
public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Opens (truncates) the file; false when it cannot be written.
    bool open(const char* path);
    bool isOpen() const { return file_ != nullptr; }

    void request(Micros t, const char* device, std::string_view bytes);
    void reply(Micros t, const char* device, std::string_view bytes);
    void note(Micros t, std::string_view text);

private:
    void line(Micros t, const char* kind, const char* device, std::string_view bytes, bool escape);
    std::FILE* file_ = nullptr;
};

}  // namespace lasersim
