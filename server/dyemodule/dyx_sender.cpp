// TDyx sender operations: one frame per client operation on the shared frame writer, queued
// with its requester, and the local effects of each (set points kept, follow-up requests,
// local text and table copies, table reloads).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "server/dyemodule/dyx.h"

namespace Dyx {

namespace {

// The requester given to the follow-up requests this file queues by itself, always together with a
// null handler, so their replies reach no client.
constexpr town nobody{0, 0, 0};

// Upper-case hex digits of v, `digits` wide, appended to s.
void hex(std::string& s, std::uint32_t v, int digits) {
    // Digits go most significant first, and bits above 4 * digits are dropped: hex(s, 0x2A, 4)
    // appends "002A", while hex(s, 0x1234, 2) appends "34".
    for (int i = digits - 1; i >= 0; --i) s += Wire::kHexDigits[(v >> (4 * i)) & 0xF];
}

void putbyte(std::string& s, std::uint8_t v) {
    hex(s, v, 2);
}
void putword(std::string& s, std::uint16_t v) {
    hex(s, v, 4);
}
void putlong(std::string& s, std::uint32_t v) {
    hex(s, v, 8);
}
// The float goes as its 32-bit pattern, not as a number in hex, so 1.0f is sent as 3F800000.
void putsingle(std::string& s, float v) {
    hex(s, std::bit_cast<std::uint32_t>(v), 8);
}

// Copies a name into a designator: at most dDyeNameMax characters, zero-terminated.
void setname(char (&designator)[32], std::string_view name) {
    // Zeroing first keeps the rest of the designator empty, and copying at most 31 of its 32
    // characters leaves it always terminated.
    std::memset(designator, 0, sizeof designator);
    std::memcpy(designator, name.data(), std::min(name.size(), dDyeNameMax));
}

}  // namespace

// Checks a block of count length-prefixed names and returns how many characters they take, or -1.
// Each name is two hex digits n (0..31) followed by n printable ASCII characters. Characters after
// the count-th name are not counted. For "03ABC00" with count 2, the first name takes positions
// 0..4 and the empty one 5..6, so the result is 7.
int DyeNameBlockLength(std::string_view block, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int n = Wire::hexbyte(block, at);
        // A negative value from Wire::hexbyte is taken as a bad length, and 32 or more is longer
        // than a designator holds.
        if (n < 0 || n >= 32) return -1;
        at += 2;
        // The name would run past the end of the block.
        if (at + static_cast<std::size_t>(n) > block.size()) return -1;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const auto c = static_cast<unsigned char>(block[at + i]);
            if (c < 0x20 || c > 0x7E) return -1;
        }
        at += static_cast<std::size_t>(n);
    }
    return static_cast<int>(at);
}

// Nothing is queued when BuildFrame fails. p1 and p2 carry the start and count of block requests,
// which the queue keeps with the command; the other callers leave them out.
TSendResult TDyx::send(TSendCom2 c, std::string_view params, TReceiveEvent rxevent, town own,
                       int p1, int p2) {
    if (!BuildFrame(buildcom, CommandLetter(c), params)) return TSendResult::refused;
    return queuecommand(c, buildcom, p1, p2, std::move(rxevent), own);
}

TSendResult TDyx::sendbyte(TSendCom2 c, std::uint8_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putbyte(s, v);
    return send(c, s, std::move(rxevent), own);
}

TSendResult TDyx::sendlong(TSendCom2 c, std::uint32_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putlong(s, v);
    return send(c, s, std::move(rxevent), own);
}

TSendResult TDyx::sendsingle(TSendCom2 c, float v, TReceiveEvent rxevent, town own) {
    std::string s;
    putsingle(s, v);
    return send(c, s, std::move(rxevent), own);
}

// The text's characters as two digits each, with 00 where it ends, at most 16 sent.
TSendResult TDyx::sendtext(TSendCom2 c, std::string_view text, TReceiveEvent rxevent, town own) {
    // At most dSentTextMax characters are sent, and the first NUL or the end of the text ends it
    // with 00: "AB" becomes "414200". A text of dSentTextMax or more characters goes without the
    // closing 00.
    std::string s;
    std::size_t i = 0;
    for (; i < dSentTextMax; ++i) {
        const char ch = i < text.size() ? text[i] : '\0';
        putbyte(s, static_cast<std::uint8_t>(ch));
        if (ch == '\0') break;
    }
    return send(c, s, std::move(rxevent), own);
}

TSendResult TDyx::WriteByte(std::uint16_t adr, std::uint16_t count, const std::uint8_t* data,
                            TReceiveEvent rxevent, town own) {
    // The clipped count is both sent and queued, so the reply's count is checked against it; data
    // must hold at least that many bytes. With a count of 200, bytes 0..127 are sent with count
    // 0080.
    count = static_cast<std::uint16_t>(std::min<std::size_t>(count, dDataBytes));
    std::string s;
    putword(s, adr);
    putword(s, count);
    for (std::size_t i = 0; i < count; ++i) putbyte(s, data[i]);
    return send(KSetData, s, std::move(rxevent), own, adr, count);
}

TSendResult TDyx::ReadBytes(std::uint16_t adr, std::uint16_t count, TReceiveEvent rxevent,
                            town own) {
    // The count is not clipped here; a reply count above dDataBytes decodes as dErrRange.
    std::string s;
    putword(s, adr);
    putword(s, count);
    return send(KSendData, s, std::move(rxevent), own, adr, count);
}

TSendResult TDyx::SetShutter(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetShutter, v, std::move(rxevent), own);
}
TSendResult TDyx::SetMode(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetMode, v, std::move(rxevent), own);
}

// The local value and the follow-ups happen only when the frame was taken; any other result
// returns at once with nothing changed.
TSendResult TDyx::SetConfiguration(std::int32_t v, TReceiveEvent rxevent, town own) {
    if (const TSendResult r =
            sendlong(kSetConfiguration, static_cast<std::uint32_t>(v), std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // The configuration is kept at once and stays until a version reply decodes it again.
    D.ul_Configuration = v;
    RequestSlot(kSendVersion);
    RequestSlot(kSendFactors);
    return TSendResult::taken;
}

TSendResult TDyx::SetSHGScanMode(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetShgScanMode, v, std::move(rxevent), own);
}
TSendResult TDyx::SetDyeIdx(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetDyeIdx, v, std::move(rxevent), own);
}

// The grating factors are read back at once.
TSendResult TDyx::SetKivGridConstant(float v, TReceiveEvent rxevent, town own) {
    const TSendResult r = sendsingle(kSetKivGridConstant, v, std::move(rxevent), own);
    // The follow-up's result is ignored: if it is refused, the factors stay as last decoded until
    // some later factors reply.
    if (r == TSendResult::taken) GetFactors(nullptr, nobody);
    return r;
}
TSendResult TDyx::SetKivGridKorFactor(float v, TReceiveEvent rxevent, town own) {
    const TSendResult r = sendsingle(kSetKivGridKorFact, v, std::move(rxevent), own);
    if (r == TSendResult::taken) GetFactors(nullptr, nobody);
    return r;
}
TSendResult TDyx::SetKivCalibration(float v, TReceiveEvent rxevent, town own) {
    const TSendResult r = sendsingle(kSetKivCalibration, v, std::move(rxevent), own);
    if (r == TSendResult::taken) GetFactors(nullptr, nobody);
    return r;
}
TSendResult TDyx::SetKivCorrection(float v, TReceiveEvent rxevent, town own) {
    const TSendResult r = sendsingle(kSetKivCorrection, v, std::move(rxevent), own);
    if (r == TSendResult::taken) GetFactors(nullptr, nobody);
    return r;
}

TSendResult TDyx::SetWaveLength(float v, TReceiveEvent rxevent, town own) {
    return sendsingle(kSetWaveLength, v, std::move(rxevent), own);
}

TSendResult TDyx::SetEnergyKorrfactor(float v, TReceiveEvent rxevent, town own) {
    if (const TSendResult r = sendsingle(kSetEnergyKorrfactor, v, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // Besides reading the factors back, the energy-correction table is passed to changed.
    GetFactors(nullptr, nobody);
    changed(tEnKorr);
    return TSendResult::taken;
}

TSendResult TDyx::SetServiceMode(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetServiceMode, v, std::move(rxevent), own);
}
TSendResult TDyx::StartSHGAutoScan(TReceiveEvent rxevent, town own) {
    return send(kStartSHGAutoScan, {}, std::move(rxevent), own);
}
TSendResult TDyx::SetSHGScanDir(std::uint8_t v, TReceiveEvent rxevent, town own) {
    return sendbyte(kSetSHGScanDir, v, std::move(rxevent), own);
}

// The trigger commands share the letter N and tell themselves apart by a sub-byte.
TSendResult TDyx::SetTrgFrequency(std::uint16_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    // Layout: sub-byte, then the value. Frequency 1000 gives the parameters "3103E8".
    putbyte(s, 0x31);
    putword(s, v);
    return send(kSetShgTrgFreq, s, std::move(rxevent), own);
}
TSendResult TDyx::SetTrgQuantity(std::int32_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putbyte(s, 0x32);
    // A signed count goes as its two's-complement bits, so -1 is sent as FFFFFFFF.
    putlong(s, static_cast<std::uint32_t>(v));
    return send(kSetShgTrgQuant, s, std::move(rxevent), own);
}
TSendResult TDyx::SetTrgRepetition(TReceiveEvent rxevent, town own) {
    return sendbyte(kSetShgTrgRepStart, 0x33, std::move(rxevent), own);
}
TSendResult TDyx::SetTrgBurst(TReceiveEvent rxevent, town own) {
    return sendbyte(kSetShgTrgBurstStart, 0x34, std::move(rxevent), own);
}
TSendResult TDyx::SetTrgOff(TReceiveEvent rxevent, town own) {
    return sendbyte(kSetShgTrgStop, 0x35, std::move(rxevent), own);
}

namespace {
// Motor byte, then the 32-bit set point. The callers use 0 for the grating, 1 for the SHG drive
// and ServiceIndex for the service motor.
std::string posparams(std::uint8_t motor, std::int32_t v) {
    std::string s;
    putbyte(s, motor);
    putlong(s, static_cast<std::uint32_t>(v));
    return s;
}
}  // namespace

// A commanded set point survives the next position reply.
TSendResult TDyx::SetPosKiv(std::int32_t v, TReceiveEvent rxevent, town own) {
    if (const TSendResult r = send(kSetPos, posparams(0, v), std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    D.ul_KIV_PosSet = v;
    // The flag marks that D.ul_KIV_PosSet holds a commanded value.
    bSetKivPos = true;
    return TSendResult::taken;
}
TSendResult TDyx::SetPosShg(std::int32_t v, TReceiveEvent rxevent, town own) {
    if (const TSendResult r = send(kSetPos, posparams(1, v), std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // All 32 bits are sent, but only the low 16 are kept locally: 70000 goes as 00011170 and is
    // kept as 4464.
    D.ui_SHG_PosSet = static_cast<std::int16_t>(v);
    bsetShgPos = true;
    return TSendResult::taken;
}
TSendResult TDyx::SetServicePos(std::int32_t v, TReceiveEvent rxevent, town own) {
    return send(kSetPos, posparams(ServiceIndex, v), std::move(rxevent), own);
}

namespace {
// Motor byte, then the regulator factor as its float bit pattern.
std::string regparams(std::uint8_t idx, float v) {
    std::string s;
    putbyte(s, idx);
    putsingle(s, v);
    return s;
}
}  // namespace

TSendResult TDyx::SetServiceRegP(float v, TReceiveEvent rxevent, town own) {
    return send(kSetRegP, regparams(ServiceIndex, v), std::move(rxevent), own);
}
TSendResult TDyx::SetServiceRegI(float v, TReceiveEvent rxevent, town own) {
    return send(kSetRegI, regparams(ServiceIndex, v), std::move(rxevent), own);
}
TSendResult TDyx::SetServiceRegD(float v, TReceiveEvent rxevent, town own) {
    return send(kSetRegD, regparams(ServiceIndex, v), std::move(rxevent), own);
}
TSendResult TDyx::SetServiceRegState(std::uint8_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    // A single word with the motor index in the high byte and the state in the low byte: index 2
    // with state 5 gives "0205".
    putword(s, static_cast<std::uint16_t>(ServiceIndex * 256 + v));
    return send(kSetRegState, s, std::move(rxevent), own);
}

TSendResult TDyx::SetBootMode(std::int32_t v, TReceiveEvent rxevent, town own) {
    return sendlong(kSetBootMode, static_cast<std::uint32_t>(v), std::move(rxevent), own);
}

TSendResult TDyx::ClearShgArray(std::uint16_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putword(s, v);
    if (const TSendResult r = send(kClearShgArray, s, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    T.DYX_SHG_DataArray.fill(0);  // the check marks stay
    // The table no longer counts as loaded, but no reload starts here because its watch is left as
    // it is.
    fload[tShg].filled = false;
    changed(tShg);
    fire(OnGetSHGArray);
    return TSendResult::taken;
}

TSendResult TDyx::ResetDyeList(std::uint16_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putword(s, v);
    if (const TSendResult r = send(kResetDyeList, s, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // Only the loaded marks are cleared; the local names and properties stay until the next load
    // replaces them.
    fload[tDyeNames].filled = false;
    fload[tDyeProps].filled = false;
    changed(tDyeNames);
    changed(tDyeProps);
    return TSendResult::taken;
}

TSendResult TDyx::SetSHGArray(std::uint16_t start, std::uint16_t count, const std::uint16_t* values,
                              TReceiveEvent rxevent, town own) {
    // The clipped count is sent and queued, and values must hold at least that many words.
    count = static_cast<std::uint16_t>(std::min<std::size_t>(count, dShgBlock));
    std::string s;
    putword(s, start);
    putword(s, count);
    for (std::size_t j = 0; j < count; ++j) putword(s, values[j]);
    if (const TSendResult r = send(kSetSHGArray, s, std::move(rxevent), own, start, count);
        r != TSendResult::taken)
        return r;
    changed(tShg);
    // Entry start - 400 + j (1-based) of the table; past its end the copy stops unannounced.
    for (std::size_t j = 1; j <= count; ++j) {
        const long idx = static_cast<long>(start) - dShgFirstWave + static_cast<long>(j);
        // Worked example: start 805 with count 10 fills entries 406..411 (805..810 nm). At j = 7
        // the index is 412, and the early return also skips fire(OnGetSHGArray), although
        // changed(tShg) already ran.
        if (idx > static_cast<long>(dShgEntries)) return TSendResult::taken;
        // Wavelengths below 400 are sent but not copied: with start 395, j = 6 is the first to
        // land, in entry 1 (400 nm).
        if (idx >= 1) T.DYX_SHG_DataArray[static_cast<std::size_t>(idx - 1)] = values[j - 1];
    }
    fire(OnGetSHGArray);
    return TSendResult::taken;
}

TSendResult TDyx::GetSHGArray(std::uint16_t start, std::uint16_t count, TReceiveEvent rxevent,
                              town own) {
    std::string s;
    putword(s, start);
    putword(s, count);
    return send(kGetSHGArray, s, std::move(rxevent), own, start, count);
}

TSendResult TDyx::SetDyeNames(std::uint8_t start, std::uint8_t count, std::string_view block,
                              TReceiveEvent rxevent, town own) {
    const int len = DyeNameBlockLength(block, count);
    if (len < 0) return TSendResult::refused;  // the shell refuses such a block first
    std::string s;
    putbyte(s, start);
    putbyte(s, count);
    // Anything in the block after the count-th name is left out of the frame.
    s.append(block.substr(0, static_cast<std::size_t>(len)));
    if (const TSendResult r = send(kSetDyeNameArray, s, std::move(rxevent), own, start, count);
        r != TSendResult::taken)
        return r;
    // The names into the designators of indexes start.. (only 1..50 exist).
    std::size_t at = 0;
    // The lengths read again here were already accepted by DyeNameBlockLength, so none is negative
    // or runs past the block. Indexes outside 1..50 are sent but not copied: start 49 with count 3
    // copies 49 and 50 only.
    for (std::size_t k = 0; k < count; ++k) {
        const auto n = static_cast<std::size_t>(Wire::hexbyte(block, at));
        at += 2;
        const std::size_t idx = start + k;
        if (idx >= 1 && idx <= dDyeEntries)
            setname(T.ax_DyeArray[idx - 1].Designator, block.substr(at, n));
        at += n;
    }
    changed(tDyeNames);
    fire(OnGetDyeNameArray);
    return TSendResult::taken;
}

TSendResult TDyx::GetDyeNameArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                                  town own) {
    std::string s;
    putbyte(s, start);
    putbyte(s, count);
    return send(kGetDyeNameArray, s, std::move(rxevent), own, start, count);
}

TSendResult TDyx::SetDyeProperties(std::uint8_t start, std::uint8_t count,
                                   const tx_DyeDescData* entries, TReceiveEvent rxevent, town own) {
    // Each entry takes one byte and five words, which makes 22 hex digits.
    count = static_cast<std::uint8_t>(std::min<std::size_t>(count, dPropBlock));
    std::string s;
    putbyte(s, start);
    putbyte(s, count);
    for (std::size_t j = 0; j < count; ++j) {
        const tx_DyeDescData& e = entries[j];
        putbyte(s, e.uc_Used);
        putword(s, e.ui_StartWave);
        putword(s, e.ui_EndWave);
        putword(s, e.ui_PeakWave);
        putword(s, e.ui_SHGStartWave);
        putword(s, e.ui_SHGEndWave);
    }
    if (const TSendResult r = send(kSetDyePropArray, s, std::move(rxevent), own, start, count);
        r != TSendResult::taken)
        return r;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t idx = start + j;
        if (idx >= 1 && idx <= dDyeEntries) T.ax_DyeArray[idx - 1].Data = entries[j];
    }
    changed(tDyeProps);
    fire(OnGetDyePropertiesArray);
    return TSendResult::taken;
}

TSendResult TDyx::GetDyePropertiesArray(std::uint8_t start, std::uint8_t count,
                                        TReceiveEvent rxevent, town own) {
    std::string s;
    putbyte(s, start);
    putbyte(s, count);
    return send(kGetDyePropArray, s, std::move(rxevent), own, start, count);
}

TSendResult TDyx::GetEnergyKorrArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                                     town own) {
    std::string s;
    putbyte(s, start);
    putbyte(s, count);
    return send(kGetEnKorrArray, s, std::move(rxevent), own, start, count);
}

TSendResult TDyx::StoreShgPos(TReceiveEvent rxevent, town own) {
    if (const TSendResult r = send(kStoreShgPos, {}, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // The SHG set point is stored under the set wavelength rounded to whole nanometres: 532.4
    // becomes 532, entry 132. Outside 400..810 nothing is stored, yet changed and fire still run.
    const float w = std::round(D.f_SetWaveLength);
    if (w >= dShgFirstWave && w <= dShgLastWave)
        T.DYX_SHG_DataArray[static_cast<std::size_t>(w) - dShgFirstWave] =
            static_cast<std::uint16_t>(D.ui_SHG_PosSet);
    changed(tShg);
    fire(OnGetSHGArray);
    return TSendResult::taken;
}

TSendResult TDyx::SetUPrg(std::uint16_t value1, std::uint8_t value2, TReceiveEvent rxevent,
                          town own) {
    std::string s;
    // One long, with dUPrgGuard in its upper 16 bits and value1 in its lower 16, then value2 as a
    // byte.
    putlong(s, static_cast<std::uint32_t>(dUPrgGuard) << 16 | value1);
    putbyte(s, value2);
    return send(kSetUPrg, s, std::move(rxevent), own);
}

TSendResult TDyx::ResetEnKorArray(std::uint16_t v, TReceiveEvent rxevent, town own) {
    std::string s;
    putword(s, v);
    if (const TSendResult r = send(kResetEnKorArray, s, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    // The factors are read back because they carry the energy correction, and the table is marked
    // as not loaded.
    GetFactors(nullptr, nobody);
    fload[tEnKorr].filled = false;
    changed(tEnKorr);
    return TSendResult::taken;
}

namespace {
// The text up to its terminator, at most 32 characters kept.
template <std::size_t N>
void settext(std::array<char, N>& dest, std::string_view text) {
    // Zeroing first, and copying at most N - 1 characters, leaves dest always terminated.
    dest.fill(0);
    const std::size_t n =
        std::min(text.find('\0') == std::string_view::npos ? text.size() : text.find('\0'), N - 1);
    std::memcpy(dest.data(), text.data(), n);
}
}  // namespace

TSendResult TDyx::SetSerialNumber(std::string_view text, TReceiveEvent rxevent, town own) {
    if (const TSendResult r = sendtext(kSetSerialNumber, text, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    RequestSlot(kSendVersion);
    // The local copy holds until the requested version reply decodes the serial text; before
    // firmware 2004 that decode sets it to "unknown".
    settext(D.auc_SerialNumberString, text);
    return TSendResult::taken;
}

TSendResult TDyx::SetVersionString(std::string_view text, TReceiveEvent rxevent, town own) {
    if (const TSendResult r = sendtext(kSetVersionString, text, std::move(rxevent), own);
        r != TSendResult::taken)
        return r;
    RequestSlot(kSendVersion);
    settext(D.auc_VersionsString, text);
    return TSendResult::taken;
}

TSendResult TDyx::GetFactors(TReceiveEvent rxevent, town own) {
    return send(kSendFactors, {}, std::move(rxevent), own);
}

TSendResult TDyx::GetPositions(TReceiveEvent rxevent, town own) {
    return send(kSendPositions, {}, std::move(rxevent), own);
}

// The values stay, but every check mark is cleared. Watch 1 makes the next active SecondTick count
// it to 0 and call StartLoading(tShg), which loads from 400 nm on.
void TDyx::SHGArrayReload() {
    T.DYX_CheckArray.fill(false);
    fload[tShg].filled = false;
    fload[tShg].watch = 1;
}

bool TDyx::Holds(town own) const {
    // The queue is a ring from Qu1OutIndex up to Qu1InIndex, wrapping at dQueueSize; when both are
    // equal it is empty and the answer is false. A requester matches on handle, msgnr and command,
    // so asking with nobody finds the follow-ups queued with it.
    for (std::size_t i = Qu1OutIndex; i != Qu1InIndex; i = (i + 1) % dQueueSize) {
        const town& o = commandqueue1[i].own;
        if (o.handle == own.handle && o.msgnr == own.msgnr && o.command == own.command) return true;
    }
    return false;
}

}  // namespace Dyx
