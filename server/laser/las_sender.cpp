// TLas request slots: the request operations that fill them, the choice of the next request
// (NextRequest) with the firmware-dependent status cycle, and the test-mode check.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "server/laser/las.h"

namespace Laser {

// The frame is already built in the slot. commit marks the slot pending and records the owner and
// the terms TermsFor gives. It always reports taken.
TSendResult TLas::commit(tsendcom kind, town own) {
    sendenab[kind] = true;
    comowner[kind] = own;
    fterms[kind] = TermsFor(own);
    return TSendResult::taken;
}

// Called by requests that change output (laser on, mode, frequency, HV, energy, correction), so
// the statistics never mix settings.
void TLas::clearstatistics() {
    ClearSD();
    ClearEnergyDev();
}

// A client's request dropped unsent is reported once; its slot forgets the requester.
void TLas::dropslot(std::size_t k) {
    // The slot is freed before the callback runs. Only a client request, one with a nonzero
    // handle, is reported.
    sendenab[k] = false;
    const town own = comowner[k];
    comowner[k] = nilown;
    fterms[k] = {};
    if (own.handle != 0 && OnRequestDropped) OnRequestDropped(*this, static_cast<tsendcom>(k), own);
}

// The range is inclusive. Internal requests are dropped silently. Client requests whose terms ask
// to keep stay pending.
void TLas::dropslots(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!sendenab[k]) continue;
        if (comowner[k].handle != 0 && fterms[k].keep) continue;  // waits for the line
        dropslot(k);
    }
}

// Only client-owned bounded slots from KSETLAS on are considered. all drops every one of them;
// otherwise only those whose sendby has passed at now are dropped.
void TLas::DropBoundRequests(std::uint32_t now, bool all) {
    for (std::size_t k = KSETLAS; k < dSendComCount; ++k) {
        if (!sendenab[k] || comowner[k].handle == 0 || !fterms[k].bounded) continue;
        if (all || Wire::SendByPassed(fterms[k].sendby, now)) dropslot(k);
    }
}

// ---- operating the laser ----

TSendResult TLas::SendLaser(bool on, town own) {
    // Each request follows one pattern: accept, build the frame, commit. A busy slot keeps its
    // earlier request untouched. 'g' switches the laser on and 'X' off.
    if (!accept(KSETLAS)) return TSendResult::busy;
    buildkom1(slot(KSETLAS), on ? 'g' : 'X');
    clearstatistics();
    return commit(KSETLAS, own);
}

TSendResult TLas::Sendmode(std::uint8_t mode, town own) {
    // Mode indices 0 to 4 map to these command characters. Higher indices are refused.
    static constexpr char kModeChar[] = {'i', 'j', 'h', 'v', 'u'};
    if (!accept(KSETMODE)) return TSendResult::busy;
    clearstatistics();
    if (mode >= std::size(kModeChar)) return TSendResult::refused;
    buildkom1(slot(KSETMODE), kModeChar[mode]);
    return commit(KSETMODE, own);
}

TSendResult TLas::Sendline(bool online, town own) {
    if (!accept(KSETLINE)) return TSendResult::busy;
    buildkom2(slot(KSETLINE), 'Y', online);
    return commit(KSETLINE, own);
}

TSendResult TLas::SendQuantity(std::uint16_t quantity, town own) {
    if (!accept(KSENDQUA)) return TSendResult::busy;
    buildkomword(slot(KSENDQUA), 'l', quantity);
    return commit(KSENDQUA, own);
}

TSendResult TLas::SendFrequency(std::uint8_t frequency, town own) {
    if (!accept(KSENDFRE)) return TSendResult::busy;
    buildkombyte(slot(KSENDFRE), 'm', frequency);
    clearstatistics();
    return commit(KSENDFRE, own);
}

TSendResult TLas::SendCounter(std::int32_t counter, town own) {
    if (!accept(KSENDCOUNT)) return TSendResult::busy;
    // The counter is cut to 24 bits, so -1 becomes 0xFFFFFF. S.Counter takes the value at once,
    // before any reply.
    const std::int32_t value = counter & 0xFFFFFF;
    buildkomword24(slot(KSENDCOUNT), 't', value);
    S.Counter = value;
    return commit(KSENDCOUNT, own);
}

TSendResult TLas::SendHV(std::uint8_t hv, town own) {
    if (!accept(KSETHV)) return TSendResult::busy;
    buildkombyte(slot(KSETHV), 'n', hv);
    clearstatistics();
    return commit(KSETHV, own);
}

TSendResult TLas::SendIDHV(char x, town own) {
    // This check comes before accept, so a refused character never touches the slot.
    if (!framesafe(x)) return TSendResult::refused;  // a CR or NUL would end the frame
    if (!accept(KIDHV)) return TSendResult::busy;
    buildkomChar(slot(KIDHV), 'o', x);
    clearstatistics();
    return commit(KIDHV, own);
}

TSendResult TLas::SendEnergy(float energy, town own) {
    if (!accept(KSETEN)) return TSendResult::busy;
    // Firmware without word energies takes byte command 'p'. Other firmware takes word command
    // 'w'.
    if (!C.wordEnergies)
        buildkombyte(slot(KSETEN), 'p', static_cast<std::uint8_t>(enerrekonv(energy)));
    else
        buildkomword(slot(KSETEN), 'w', enerrekonvlong(energy));
    clearstatistics();
    return commit(KSETEN, own);
}

TSendResult TLas::SendIDEnergy(bool raise, town own) {
    if (!accept(KIDEN)) return TSendResult::busy;
    buildkom2(slot(KIDEN), 'q', raise);
    clearstatistics();
    return commit(KIDEN, own);
}

TSendResult TLas::SendEnableEControl(bool on, town own) {
    if (!accept(KEDEN)) return TSendResult::busy;
    buildkom2(slot(KEDEN), 'r', on);
    clearstatistics();
    return commit(KEDEN, own);
}

TSendResult TLas::SendResetPEM(town own) {
    if (!accept(KRESPEM)) return TSendResult::busy;
    buildkom1(slot(KRESPEM), 's');
    return commit(KRESPEM, own);
}

TSendResult TLas::SetShutter(bool open, town own) {
    if (!accept(KSETSHUTTER)) return TSendResult::busy;
    buildkom2(slot(KSETSHUTTER), 'z', open);
    return commit(KSETSHUTTER, own);
}

TSendResult TLas::AttenuatorSetPos(std::uint16_t position, town own) {
    if (!accept(KATTPOS)) return TSendResult::busy;
    buildKomCharWord(slot(KATTPOS), 'O', '3', position);
    return commit(KATTPOS, own);
}

TSendResult TLas::AttenuatorSetRatio(float percent, town own) {
    if (!accept(KATTRATIO)) return TSendResult::busy;
    // Clamped to 0..100 (a NaN counts as 0), in half per cent, ties to even.
    const float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    // Under the default rounding mode, 37.26 gives 74.52, sent as 75. 37.25 gives 74.5, sent as
    // 74. 150 is clamped to 100 and sent as 200.
    const auto code = static_cast<std::uint8_t>(std::nearbyint(p * 2.0f));
    buildKomCharByte(slot(KATTRATIO), 'O', '4', code);
    return commit(KATTRATIO, own);
}

TSendResult TLas::AttenuatorSetEnergy(float energy, town own) {
    if (!accept(KATTENERGY)) return TSendResult::busy;
    buildKomCharWord(slot(KATTENERGY), 'O', '5', enerrekonvlong(energy));
    return commit(KATTENERGY, own);
}

TSendResult TLas::AttenuatorInit(std::uint16_t value, town own) {
    if (!accept(KATTINIT)) return TSendResult::busy;
    buildKomCharWord(slot(KATTINIT), 'O', '6', value);
    return commit(KATTINIT, own);
}

TSendResult TLas::SendEnKorrFact(float Refvalue, float MessValue, town own) {
    if (!accept(KSENDEKOR)) return TSendResult::busy;
    // The reference code fills the high 16 bits and the measured code the low 16. Codes 0x1234 and
    // 0x0567 give 0x12340567.
    const std::uint32_t v =
        static_cast<std::uint32_t>(enerrekonvlong(Refvalue)) << 16 | enerrekonvlong(MessValue);
    buildkomdword(slot(KSENDEKOR), 'x', static_cast<std::int32_t>(v));
    clearstatistics();
    return commit(KSENDEKOR, own);
}

TSendResult TLas::ResetEnKorrFact(town own) {
    if (!accept(KSENDEKOR2)) return TSendResult::busy;
    // The reset shares slot KSENDEKOR2 with SendEnKorrFact2, so only one of the two can be pending
    // at a time.
    buildkomstr(slot(KSENDEKOR2), "y1");
    clearstatistics();
    return commit(KSENDEKOR2, own);
}

TSendResult TLas::SendEnKorrFact2(float Refvalue, town own) {
    if (!accept(KSENDEKOR2)) return TSendResult::busy;
    buildKomCharWord(slot(KSENDEKOR2), 'y', '2', enerrekonvlong(Refvalue));
    clearstatistics();
    return commit(KSENDEKOR2, own);
}

// Kinds 1 to 4 select a break command; any other kind is refused before a slot is touched. Kind 4
// uses the KBR2 slot, as kind 2 does.
TSendResult TLas::SendBreak(std::uint8_t kind, town own) {
    tsendcom k;
    char c;
    switch (kind) {
        case 1:
            k = KBR1, c = '[';
            break;
        case 2:
            k = KBR2, c = '\\';
            break;
        case 3:
            k = KBR3, c = ']';
            break;
        case 4:
            k = KBR2, c = '_';
            break;
        default:
            return TSendResult::refused;
    }
    if (!accept(k)) return TSendResult::busy;
    buildkom1(slot(k), c);
    return commit(k, own);
}

// The request toggles test mode against the current S.TestMode. The frame takes one of three forms
// by firmware: bare '^'; '^' with a flag; or '^' with '1' or '0' and the service-mode password as
// a 4-wide field.
TSendResult TLas::SendTest(town own) {
    if (!accept(KTEST)) return TSendResult::busy;
    const bool enter = !S.TestMode;
    if (!C.attenuatorOption) {
        buildkom1(slot(KTEST), '^');
    } else if (!C.pemData) {
        buildkom2(slot(KTEST), '^', enter);
    } else {
        buildcharfields(slot(KTEST), '^', enter ? '1' : '0', {{FAccess.wPW_ServiceMode, 4}});
    }
    return commit(KTEST, own);
}

TSendResult TLas::SendNewFill(town own) {
    if (!accept(KNEWFILL)) return TSendResult::busy;
    buildkomstr(slot(KNEWFILL), "k1");
    return commit(KNEWFILL, own);
}

TSendResult TLas::SendGasmode(std::uint8_t kind, std::uint8_t value, town own) {
    std::uint8_t code;
    // Kind 2 takes 0 to 5 (0 to 6 with word energies) and sends 0x20 + value. Kind 3 takes 0 to 15
    // and sends 0x30 + value, so kind 3 with value 4 sends 0x34.
    if (kind == 2 && value <= (C.wordEnergies ? 6 : 5))
        code = static_cast<std::uint8_t>(value + 0x20);
    else if (kind == 3 && value <= 15)
        code = static_cast<std::uint8_t>(value + 0x30);
    else
        return TSendResult::refused;
    if (!accept(KNEWFILL)) return TSendResult::busy;
    buildkombyte(slot(KNEWFILL), 'k', code);
    return commit(KNEWFILL, own);
}

TSendResult TLas::SendtestGasmode(std::uint8_t value, float press, town own) {
    if (value < 8 || value > 11) return TSendResult::refused;
    if (!accept(KNEWFILL)) return TSendResult::busy;
    // Values 8 to 11 go into the high byte as 0x28 to 0x2B, with the pressure code in the low
    // byte.
    const auto code = static_cast<std::uint16_t>((value + 0x20) << 8 | pressrekonv(press));
    buildkomword(slot(KNEWFILL), 'k', code);
    return commit(KNEWFILL, own);
}

TSendResult TLas::StartSparkGapBreakSearch(std::uint16_t pw, town own) {
    if (!accept(KStartSGS)) return TSendResult::busy;
    buildkomword(slot(KStartSGS), 'y', pw);
    return commit(KStartSGS, own);
}

TSendResult TLas::EnableVerGet(town own) {
    // No frame is built here; the slot sends the frame already held in sendcomand for KGETVER.
    if (!accept(KGETVER)) return TSendResult::busy;
    return commit(KGETVER, own);
}

TSendResult TLas::EnableTimeGet(town own) {
    if (bFlashMode || !C.timeRequest) return TSendResult::notOffered;
    if (!accept(KGETTIME)) return TSendResult::busy;
    return commit(KGETTIME, own);
}

TSendResult TLas::EnableReleaseGet(town own) {
    if (bFlashMode) return TSendResult::notOffered;
    // The request kind depends on the firmware: KGETREL without word energies, KGETREL2 with them,
    // KGETREL3 for generation189.
    const tsendcom k = !C.wordEnergies ? KGETREL : (!C.generation189 ? KGETREL2 : KGETREL3);
    if (!accept(k)) return TSendResult::busy;
    return commit(k, own);
}

TSendResult TLas::SetPemDataMode(std::uint8_t value, town /*own*/) {
    // No request is queued; only the mode flag changes. Without C.pemData the flag is always off.
    bGetPemDataMode = C.pemData && value != 0;
    setStatusFlag(maskN_GetPemDataActiv, bGetPemDataMode);
    return TSendResult::taken;
}

// ---- request selection ----

Wire::TRequest TLas::NextRequest(bool offline, bool pollonly) {
    // Offline, the version request is marked and the listed ranges are dropped. A running logger
    // read-out is stopped and reported as failed.
    if (offline) {
        mark(KGETVER);
        // Nothing waits for a line that does not answer but what makes the laser safe: a
        // laser-on or a mode kept for later would go out whenever the line returns.
        dropslots(KSETLAS, KSETMODE);
        if (bLoggerDataActiv) {
            stoplogger();
            fire(OnGetLoggerDataEe_Error);
        }
        dropslots(KGETREL, KNEWFILL);
    }
    // Called both before and after the choice, around the slot selection.
    CheckLoggerDataCommand();

    tsendcom k = KGETALL;
    // The lowest pending index wins. pollonly starts the search at KGETALLG, skipping the slots
    // below it. With none pending, the firmware's status request is chosen, or the version request
    // in flash mode.
    for (std::size_t i = pollonly ? KGETALLG : KSETLAS; i < KGETALL; ++i) {
        if (sendenab[i]) {
            k = static_cast<tsendcom>(i);
            break;
        }
    }
    if (k == KGETALL) {
        if (C.statusCycleT)
            k = KGETALLT;
        else if (C.statusCycleK)
            k = KGETALLK;
        if (bFlashMode) k = KGETVER;
    }

    // The slot is consumed. Its owner and terms move into the request and are reset, so the same
    // kind can be accepted again at once.
    sendenab[k] = false;
    fsendcom = k;
    Wire::TRequest req;
    req.own = comowner[k];
    // once and bounded apply only to client-owned requests. sendby is copied for every request.
    req.once = req.own.handle != 0 && fterms[k].once;
    req.bounded = req.own.handle != 0 && fterms[k].bounded;
    req.sendby = fterms[k].sendby;
    comowner[k].handle = 0;
    comowner[k].msgnr = 0;
    fterms[k] = {};

    // The frame is copied into Ftxcom and NUL-terminated; Txcom hands it out.
    const std::string_view frame = frameview(sendcomand[k]);
    std::copy(frame.begin(), frame.end(), Ftxcom.begin());
    Ftxcom[frame.size()] = '\0';

    // Label, frame text with its CR, " :==: " (the buffer holds the longest combination).
    const std::string_view label = sendtxt(k);
    static constexpr std::string_view kTail = " :==: ";
    static_assert(11 + dSlotSize - 1 + kTail.size() < dLogTextSize);
    // The log text in Ftxtxt is the label, the frame with its CR, and " :==: ", NUL-terminated.
    auto out = std::copy(label.begin(), label.end(), Ftxtxt.begin());
    out = std::copy(frame.begin(), frame.end(), out);
    out = std::copy(kTail.begin(), kTail.end(), out);
    *out = '\0';

    req.frame = Txcom();
    req.logtext = Txtxt();
    req.command = static_cast<std::uint16_t>(k);
    req.statusrequest = IsStatusRequest(k);
    // The error count restarts with each request sent.
    FRxErrorCount = 0;
    CheckLoggerDataCommand();
    return req;
}

bool TLas::RequestPending() const {
    // Counts any pending slot from KSETLINE to KGETRELTXT inclusive, internal or client.
    // ClientRequestPending counts only client-owned ones.
    return std::any_of(sendenab.begin() + KSETLINE, sendenab.begin() + KGETRELTXT + 1,
                       [](bool b) { return b; });
}

bool TLas::ClientRequestPending() const {
    for (std::size_t i = KSETLINE; i <= KGETRELTXT; ++i)
        if (sendenab[i] && comowner[i].handle != 0) return true;
    return false;
}

void TLas::DropRequests() {
    // Drops every pending slot from KSETLINE to KNEWFILL, except client slots whose terms ask to
    // keep.
    dropslots(KSETLINE, KNEWFILL);
}

bool TLas::getsendbusy(tsendcom kind, town& own) const {
    const std::size_t i = kind;
    // NOCOM and out-of-range kinds report not busy and leave own untouched. Otherwise own receives
    // the slot's owner even when nothing is pending.
    if (i == NOCOM || i >= dSendComCount) return false;
    own = comowner[i];
    return sendenab[i];
}

void TLas::CheckServiceMode() {
    if (bFlashMode) return;
    // Whenever the actual test mode differs from the wanted one, a toggle goes out without an
    // owner. It is skipped in flash mode or while KTEST is busy.
    if (fTestModeSetValue != S.TestMode) SendTest(nilown);
}

}  // namespace Laser
