// The shared request-frame builder (see frame.h).
#include "server/wire/frame.h"

#include <algorithm>

namespace Wire {

std::string_view frameview(std::span<const char> frame) {
    const auto end = std::find(frame.begin(), frame.end(), '\0');
    return {frame.data(), static_cast<std::size_t>(end - frame.begin())};
}

void TFrameWriter::put(char ch) {
    // Only a write that leaves one slot free for the terminator is made. A 5-byte buffer takes 4
    // characters, and later ones are dropped without being summed.
    if (pos_ + 1 < dest_.size()) {
        dest_[pos_++] = ch;
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(ch));
    }
}

void TFrameWriter::hex(std::uint32_t v, int digits) {
    int width = 1;
    while (width < 8 && (v >> (4 * width)) != 0) ++width;
    width = std::max(width, digits);
    // Digits are taken from the top of a field `width` digits wide. 0xABC with 2 digits has width
    // 3 and gives "AB"; 0x1F with 4 digits gives "001F".
    for (int i = 0; i < digits; ++i) put(kHexDigits[(v >> (4 * (width - 1 - i))) & 0xF]);
}

void TFrameWriter::finish() {
    // Saved before the two digits are put, because put adds them to the running sum.
    const std::uint8_t cs = sum_;
    put(kHexDigits[cs >> 4]);
    put(kHexDigits[cs & 0xF]);
    put(wcr);
    terminate();
}

void TFrameWriter::terminate() {
    if (!dest_.empty()) dest_[std::min(pos_, dest_.size() - 1)] = '\0';
}

}  // namespace Wire
