// Frame log of the emulator: every request and reply on the line with a time stamp, and
// notes on injected faults, one line each, so that tests can check what went over the wire.
//
// Line format:  <seconds since start, 6 decimals> <REQ|REP|NOTE> <LAS|DYE|---> <bytes>
// Bytes are written as they are, except CR as \r, backslash as \\ and every other byte
// outside 0x20-0x7E as \xNN.
//
// A note on a lasting state that would repeat with every request (the line silent, an address
// nobody answers) is written once when the state begins; the count of its repeats follows when
// the state ends or once a minute while it lasts (platform's TRepeatFilter).
#pragma once

#include "Reply.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/repeat_filter.h"

namespace lasersim {

class FrameLog {
public:
    // The lasting states noted.
    enum class State { silent, noDevice };

    FrameLog();
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Opens (truncates) the file; false when it cannot be written.
    bool open(const char* path);
    bool isOpen() const { return file_ != nullptr; }

    void request(Micros t, const char* device, std::string_view bytes);
    void reply(Micros t, const char* device, std::string_view bytes);
    void note(Micros t, std::string_view text);
    // A lasting state seen again at t.
    void state(Micros t, State which, std::string_view text);
    // The state is over (the count of its repeats is written, if any).
    void endState(Micros t, State which);

private:
    void line(Micros t, const char* kind, const char* device, std::string_view bytes, bool escape);
    void stateNote(std::string_view text);
    std::FILE* file_ = nullptr;
    Micros stateTime_ = 0;                 // time of the state note being offered
    std::array<TRepeatFilter, 2> states_;  // one per State
    std::array<bool, 2> open_{};           // a state note was offered since its last end
};

}  // namespace lasersim
