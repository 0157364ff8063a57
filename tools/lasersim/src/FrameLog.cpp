// Frame log of the emulator (see FrameLog.h).
#include "FrameLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace lasersim {

// A state's lines are notes at the time of the state note offered; the empty text that ends a
// state is not written.
FrameLog::FrameLog()
    : states_{TRepeatFilter([this](std::string_view x) { stateNote(x); }),
              TRepeatFilter([this](std::string_view x) { stateNote(x); })} {}

void FrameLog::stateNote(std::string_view text) {
    if (!text.empty()) note(stateTime_, text);
}

FrameLog::~FrameLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FrameLog::open(const char* path) {
    // Created for the user only; the log may show access codes sent by the server.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    file_ = fdopen(fd, "w");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

void FrameLog::request(Micros t, const char* device, std::string_view bytes) {
    line(t, "REQ", device, bytes, true);
}

void FrameLog::reply(Micros t, const char* device, std::string_view bytes) {
    line(t, "REP", device, bytes, true);
}

void FrameLog::note(Micros t, std::string_view text) {
    line(t, "NOTE", "---", text, false);
}

void FrameLog::state(Micros t, State which, std::string_view text) {
    const auto i = static_cast<std::size_t>(which);
    stateTime_ = t;
    open_[i] = true;
    states_[i].Offer(text, t / 1000);
}

void FrameLog::endState(Micros t, State which) {
    const auto i = static_cast<std::size_t>(which);
    if (!open_[i]) return;
    open_[i] = false;
    stateTime_ = t;
    states_[i].Offer({}, t / 1000);  // the count, if any; the next state note is written again
}

void FrameLog::line(Micros t, const char* kind, const char* device, std::string_view bytes,
                    bool escape) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%lld.%06lld %s %s ", static_cast<long long>(t / 1000000),
                 static_cast<long long>(t % 1000000), kind, device);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (!escape) {
            std::fputc(c, file_);
        } else if (c == '\r') {
            std::fputs("\\r", file_);
        } else if (c == '\\') {
            std::fputs("\\\\", file_);
        } else if (c < 0x20 || c > 0x7E) {
            std::fprintf(file_, "\\x%02X", c);
        } else {
            std::fputc(c, file_);
        }
    }
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace lasersim
