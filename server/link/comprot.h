// The traffic log of the serial line: one line per request with its reply appended, at most
// 151 lines (the oldest goes first), control characters shown as letters. The window that
// shows it belongs to the server program; it follows the log through OnLineAdded/OnCleared.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class TComprot {
public:
    static constexpr std::size_t kMaxLines = 151;

    TComprot();

    // Log text of raw line bytes: each byte masked to 7 bits; a value below 32 becomes the
    // character value + 96 (CR 'm', LF 'j', ACK 'f', STX 'b', ESC '{').
    static void Convert(std::string_view in, std::string& out);

    void show();
    void close();
    void clear();
    bool getvisible() const { return fvisible; }
    bool visible() const { return fvisible; }

    // Only while Enabled: convert and add to the line being assembled.
    void append(const char* text);
    void appendString(std::string_view text);
    // Writes the line being assembled (if any) as the new last line.
    void update();
    // update, then append / appendString: ends the previous line, starts a new one.
    void add(const char* text);
    void addString(std::string_view text);

    void SetEnabled(bool on) { Fenabled = on; }
    bool Enabled() const { return Fenabled; }

    std::size_t LineCount() const { return fcount; }
    // Line i, 0 = oldest.
    const std::string& Line(std::size_t i) const;
    // The line being assembled.
    const std::string& Pending() const { return TxtOut; }

    std::function<void(TComprot*, const std::string& line)> OnLineAdded;
    std::function<void(TComprot*)> OnCleared, OnShow, OnClose;

private:
    bool FUpdated = true;
    std::string TxtIn;
    std::string TxtOut;
    bool Fenabled = false;
    bool fvisible = false;
    // Ring of lines; the strings keep their capacity, so a running log does not allocate.
    std::array<std::string, kMaxLines> flines;
    std::size_t fhead = 0;
    std::size_t fcount = 0;
};
