// Field reader over one received reply line, shared by the TLas decoders. Fields are read at
// fixed character offsets; a field that is not valid hex or runs past the line sets the
// sticky error flag, after which every read gives 0 and the decoders store nothing more.
#pragma once

#include <string_view>

#include "server/laser/las.h"
#include "server/laser/replyparse.h"

namespace Laser {

class TReplyReader {
public:
    explicit TReplyReader(std::string_view line) : line_(line) {}

    std::uint8_t byte(std::size_t pos) { return getbyteparam(fieldat(line_, pos), err); }
    std::uint16_t word(std::size_t pos) { return getwordparam(fieldat(line_, pos), err); }
    std::uint32_t lng(std::size_t pos) { return getlongparam(fieldat(line_, pos), err); }
    float single(std::size_t pos) { return getFloatparam(line_, pos, err); }
    std::string_view lenstring(std::size_t& pos) { return getLenString(line_, pos, err); }
    // n raw characters at pos; running past the line end (its CR) is an error.
    std::string_view raw(std::size_t pos, std::size_t n) {
        if (line_.empty() || pos + n > line_.size() - 1) {
            err = true;
            return {};
        }
        return line_.substr(pos, n);
    }
    // The character at pos, 0 beyond the line.
    char at(std::size_t pos) const { return pos < line_.size() ? line_[pos] : '\0'; }
    std::string_view line() const { return line_; }

    // Sequential reading from `pos` on: each read advances pos by its field's width.
    std::uint8_t nextbyte() { return advance(byte(pos), 2); }
    std::uint16_t nextword() { return advance(word(pos), 4); }
    std::uint32_t nextlong() { return advance(lng(pos), 8); }
    float nextsingle() { return advance(single(pos), 8); }
    std::string_view nexttext() { return lenstring(pos); }
    std::size_t pos = 0;

    bool err = false;

private:
    template <typename T>
    T advance(T v, std::size_t width) {
        pos += width;
        return v;
    }
    std::string_view line_;
};

}  // namespace Laser
