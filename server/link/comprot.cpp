// Traffic log model.
#include "server/link/comprot.h"

#include <cstring>

TComprot::TComprot() {
    TxtIn.reserve(1024);
    TxtOut.reserve(1024);
}

void TComprot::Convert(std::string_view in, std::string& out) {
    out.clear();
    for (char c : in) {
        // A byte with the high bit set loses it first, so 0x8D and 0x0D both come out as 'm' (13 +
        // 96 = 109).
        unsigned v = static_cast<unsigned char>(c) & 0x7Fu;
        if (v < 32) v += 96;
        out.push_back(static_cast<char>(v));
    }
}

void TComprot::show() {
    fvisible = true;
    if (OnShow) OnShow(this);
}

void TComprot::close() {
    fvisible = false;
    if (OnClose) OnClose(this);
}

void TComprot::clear() {
    // Only the ring indices are reset: the stored strings keep their capacity, and the line being
    // assembled in TxtOut is kept.
    fhead = fcount = 0;
    if (OnCleared) OnCleared(this);
}

void TComprot::append(const char* text) {
    if (!Fenabled || !text) return;
    Convert(std::string_view(text, std::strlen(text)), TxtIn);
    TxtOut += TxtIn;
    // Marks a line as pending, so the next update commits it; an append while disabled leaves no
    // pending line.
    FUpdated = false;
}

void TComprot::appendString(std::string_view text) {
    if (!Fenabled) return;
    Convert(text, TxtIn);
    TxtOut += TxtIn;
    FUpdated = false;
}

void TComprot::update() {
    // Without an append since the last commit, nothing is written, so repeated update calls add no
    // empty lines.
    if (FUpdated) return;
    std::size_t slot;
    if (fcount < kMaxLines) {
        slot = (fhead + fcount) % kMaxLines;
        ++fcount;
    } else {
        // With all 151 slots full and fhead 0, slot 0 is overwritten and fhead becomes 1, so
        // Line(0) is then the former second line.
        slot = fhead;  // the oldest line gives way
        fhead = (fhead + 1) % kMaxLines;
    }
    flines[slot] = TxtOut;  // assignment reuses the slot's capacity
    TxtOut.clear();
    FUpdated = true;
    if (OnLineAdded) OnLineAdded(this, flines[slot]);
}

void TComprot::add(const char* text) {
    update();
    append(text);
}

void TComprot::addString(std::string_view text) {
    update();
    appendString(text);
}

const std::string& TComprot::Line(std::size_t i) const {
    static const std::string empty;
    // An index at or past LineCount yields a shared empty string.
    if (i >= fcount) return empty;
    return flines[(fhead + i) % kMaxLines];
}
