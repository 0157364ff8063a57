// TDyx: frame choice, reply judging, and the status, factor, position, version, service-data
// and data replies applied to the state as their decoders (dyx_replies.h) read them.
#include "server/dyemodule/dyx.h"

#include <cstring>

namespace Dyx {

using Wire::hexvalue;
using Wire::kHexDigits;

bool TDyx::BuildFrame(TFrame& out, char letter, std::string_view params) {
    // The zero fill ends the frame for the strlen in NextRequest. When the size check fails, the
    // frame stays all zero, and RequestSlot then never enables it.
    out.fill(0);
    // The parameters plus 8 bytes of fixed overhead must fit in dFrameSize.
    if (4 + params.size() + 3 + 1 > dFrameSize) return false;
    Wire::TFrameWriter w(out);
    w.start(wadr);
    w.put(letter);
    w.text(params);
    w.finish();
    return true;
}

// Builds the four standing frames, then enables version and factors so they are asked first.
TDyx::TDyx() {
    BuildFrame(sendcomand[kSendVersion], 'V', {});
    BuildFrame(sendcomand[kSendPositions], 'P', {});
    BuildFrame(sendcomand[kSendFactors], 'Q', {});
    BuildFrame(sendcomand[KSendStatus], 'S', {});
    RequestSlot(kSendVersion);
    RequestSlot(kSendFactors);
}

void TDyx::RequestSlot(TSendCom2 c) {
    if (c == kSendServiceData1) {
        // The service frame is rebuilt on each request with ServiceIndex as two hex digits, e.g.
        // 0x2A gives "2A".
        const char idx[3] = {kHexDigits[ServiceIndex >> 4], kHexDigits[ServiceIndex & 0xF], 0};
        BuildFrame(sendcomand[kSendServiceData1], 'd', std::string_view(idx, 2));
    }
    // Slot 0, slots out of range and slots without a built frame are ignored.
    if (c >= 1 && c < dSendCom2Count && sendcomand[c][0] != 0) sendenab[c] = true;
}

TSendResult TDyx::queuecommand(TSendCom2 c, const TFrame& frame, int p1, int p2,
                               TReceiveEvent rxevent, town own) {
    // One ring slot always stays empty so full differs from empty; the ring holds dQueueSize − 1
    // entries.
    const std::size_t next = (Qu1InIndex + 1) % dQueueSize;
    if (next == Qu1OutIndex) return TSendResult::busy;  // ring full: the command is not taken
    queueelement& e = commandqueue1[Qu1InIndex];
    e.command = c;
    e.sendtxt = frame;
    e.param1 = p1;
    e.param2 = p2;
    e.FOnReceive = std::move(rxevent);
    e.own = own;
    e.terms = TermsFor(own);
    Qu1InIndex = next;
    fPriority = true;
    return TSendResult::taken;
}

bool TDyx::takequeue(queueelement& e) {
    if (Qu1InIndex == Qu1OutIndex) return false;
    queueelement& src = commandqueue1[Qu1OutIndex];
    e.command = src.command;
    e.sendtxt = src.sendtxt;
    e.param1 = src.param1;
    e.param2 = src.param2;
    // The handler is moved out and the source is nulled, so one queued handler can never run
    // twice.
    e.FOnReceive = std::move(src.FOnReceive);
    src.FOnReceive = nullptr;
    e.own = src.own;
    e.terms = src.terms;
    Qu1OutIndex = (Qu1OutIndex + 1) % dQueueSize;
    fPriority = Qu1InIndex != Qu1OutIndex;
    return true;
}

bool TDyx::RequestPending() const {
    if (Qu1InIndex != Qu1OutIndex) return true;
    // Standing slots 1 through 46 count alongside the queue.
    for (std::size_t i = 1; i <= 46; ++i)
        if (sendenab[i]) return true;
    return false;
}

bool TDyx::ClientRequestPending() const {
    // Only queued entries with a non-zero owner handle count; standing slots never do.
    for (std::size_t at = Qu1OutIndex; at != Qu1InIndex; at = (at + 1) % dQueueSize)
        if (commandqueue1[at].own.handle != 0) return true;
    return false;
}

void TDyx::DropBoundRequests(std::uint32_t now, bool all) {
    // The survivors move up in their order; the ring's end follows them.
    std::size_t to = Qu1OutIndex;
    // `to` trails `at`. Example: out = 0, entries A (dropped), B, C give B at 0, C at 1, and
    // InIndex 2. Only client entries with bounded terms drop: all of them when `all` is set,
    // otherwise those whose send-by time has passed.
    for (std::size_t at = Qu1OutIndex; at != Qu1InIndex; at = (at + 1) % dQueueSize) {
        queueelement& e = commandqueue1[at];
        const bool drop = e.own.handle != 0 && e.terms.bounded &&
                          (all || Wire::SendByPassed(e.terms.sendby, now));
        if (drop) {
            const TSendCom2 kind = e.command;
            const town own = e.own;
            e = queueelement{};
            if (OnRequestDropped) OnRequestDropped(*this, kind, own);
            continue;
        }
        if (to != at) {
            commandqueue1[to] = std::move(e);
            e = queueelement{};
        }
        to = (to + 1) % dQueueSize;
    }
    Qu1InIndex = to;
    fPriority = Qu1InIndex != Qu1OutIndex;
}

Wire::TRequest TDyx::NextRequest(bool offline, bool pollonly) {
    Wire::TRequest req;
    town& own = req.own;
    if (offline) {
        RequestSlot(kSendVersion);
        RequestSlot(kSendFactors);
    }
    // A handler still waiting from the last request gets dErrPending before the new request takes
    // its place.
    if (FAktReceiveEvent) {
        TReceiveEvent pending = std::move(FAktReceiveEvent);
        FAktReceiveEvent = nullptr;
        pending(*this, dErrPending);
    }
    std::size_t i = 1;
    while (i <= 46 && !sendenab[i]) ++i;
    queueelement& e = fcurrent;
    TSendCom2 cmd;
    // A polling slot: the status poll; the FIFO and the standing requests wait.
    if (!pollonly && takequeue(e)) {
        // A NOCOM2 entry sends the status frame without a handler.
        if (e.command == NOCOM2) {
            cmd = KSendStatus;
            Ftxcom = sendcomand[KSendStatus];
            FAktReceiveEvent = nullptr;
        } else {
            cmd = e.command;
            Ftxcom = e.sendtxt;
            FAktReceiveEvent = std::move(e.FOnReceive);
            e.FOnReceive = nullptr;
        }
        own = e.own;
        req.once = e.own.handle != 0 && e.terms.once;
        req.bounded = e.own.handle != 0 && e.terms.bounded;
        req.sendby = e.terms.sendby;
        fPutAdr = e.param1;
        fPutSize = e.param2;
    } else if (!pollonly && i <= 46) {
        cmd = static_cast<TSendCom2>(i);
        Ftxcom = sendcomand[i];
        FAktReceiveEvent = std::move(EventArray[i]);
        EventArray[i] = nullptr;
        own = comowner[i];
        sendenab[i] = false;
        comowner[i] = town{0, 0, 0};
        // The put address and size are zero, so a 'g' reply to a standing request decodes against
        // zero.
        fPutAdr = fPutSize = 0;
    } else {
        cmd = KSendStatus;
        Ftxcom = sendcomand[KSendStatus];
        own = comowner[KSendStatus];
        comowner[KSendStatus] = town{0, 0, 0};
        FAktReceiveEvent = nullptr;
        // The status poll also enables service data and positions for the coming slots.
        if (bGetService) RequestSlot(kSendServiceData1);
        if (bGetPositions) RequestSlot(kSendPositions);
        fPutAdr = fPutSize = 0;
    }
    fsendcom = cmd;
    // Log text: label padded to 16 and ": " (":" alone after a label of 17 or more), the
    // frame, " :==: ".
    const std::string_view label = LogLabel(cmd);
    const std::string_view frame(Ftxcom.data(), std::strlen(Ftxcom.data()));
    std::size_t n = 0;
    auto put = [&](std::string_view s) {
        for (char c : s)
            if (n + 1 < dLogTextSize) Ftxtxt[n++] = c;
    };
    put(label);
    while (n < 16) Ftxtxt[n++] = ' ';
    put(label.size() >= 17 ? ":" : ": ");
    put(frame);
    put(" :==: ");
    Ftxtxt[n] = 0;
    req.frame = frame;
    req.logtext = std::string_view(Ftxtxt.data(), n);
    req.command = cmd;
    req.longwait = IsLongRequest(cmd);
    // Counts failed replies to this request only.
    FRxErrorCount = 0;
    return req;
}

bool TDyx::EvaluateReply(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t len = bytes.size();
    int code = dErrNone;
    // A reply must start with wsd2 or wcr.
    if (len == 0 || (p[0] != wsd2 && p[0] != wcr)) code = dErrFrame;
    if (len >= 2 && p[0] == wesc && p[1] == wesc) {
        // After two escapes, the third byte's hex digit is the error code, e.g. '5' gives 5. A
        // missing or non-hex digit gives dErrFrame.
        const int d = len >= 3 ? hexvalue(p[2]) : -1;
        code = d < 0 ? dErrFrame : d;
    } else if (len > 0 && p[0] == wsd2) {
        if (len < 2 || p[1] != wabs) code = dErrFrame;
        // Sum up to the byte two places before the CR; the two hex digits there must match.
        std::size_t i = 0;
        unsigned sum = 0;
        while (i + 2 < len && p[i + 2] != wcr) sum += static_cast<unsigned char>(p[i++]);
        const int hi = i + 1 < len ? hexvalue(p[i]) : -1;
        const int lo = i + 1 < len ? hexvalue(p[i + 1]) : -1;
        if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != (sum & 0xFFu))
            code = dErrFrame;
        if (code == dErrNone) {
            if (i < 4) {
                code = dErrFrame;  // no room for address and letter
            } else {
                // p[3] is the letter; the payload runs from byte 4 up to the checksum.
                code = applyreply(p[3], bytes.substr(4, i - 4));
                // The replies only report; the follow-up requests are chosen here.
                if (code == dErrNone) {
                    if (fDyeChanged) GetFactors(nullptr, town{0, 0, 0});
                    if (fBlock >= 0) blockdone(static_cast<TDyxTable>(fBlock));
                    if (fReport) fire(*fReport);
                }
                // These flags reset after every checked reply, so a failed reply carries no
                // follow-up into the next one.
                fDyeChanged = false;
                fReport = nullptr;
                fBlock = -1;
            }
        }
    }
    flastcode = code;
    if (code != dErrNone) {
        ++errorz;
        ++FRxErrorCount;
    } else {
        errorz = 0;
    }
    // errorz counts consecutive failures; the 11th in a row asks again for version and factors.
    if (errorz > 10) {
        errorz = 0;
        RequestSlot(kSendVersion);
        RequestSlot(kSendFactors);
    }
    // The handler runs on success or after the 4th failed reply to the same request; earlier
    // failures keep it waiting.
    if ((code == dErrNone || FRxErrorCount > 3) && FAktReceiveEvent) {
        TReceiveEvent h = std::move(FAktReceiveEvent);
        FAktReceiveEvent = nullptr;
        h(*this, code);
    }
    // A failed version reply asks for the version again.
    if (code != dErrNone && fsendcom == kSendVersion) RequestSlot(kSendVersion);
    return code != dErrNone;
}

int TDyx::applyreply(char letter, std::string_view payload) {
    switch (letter) {
        case 'S':
            return applystatus(DecodeStatus(payload, fcaps, D));
        case 'Q': {
            const TDyxDecoded x = DecodeFactors(payload, fcaps, D);
            // The decoded state is kept even when the reply fails.
            D = x.state;
            if (x.code == dErrNone) fReport = &OnGetStatus;
            return x.code;
        }
        case 'P':
            return applypositions(DecodePositions(payload, fcaps, D));
        case 'V':
            return applyversion(DecodeVersion(payload, D));
        case 'd': {
            const TDyxDecoded x = DecodeService(payload, D);
            D = x.state;
            if (x.code == dErrNone) fReport = &OnGetServiceData;
            return x.code;
        }
        case 'g': {
            // Decoded against the address and size of the request that asked for it.
            const TDyxData x = DecodeData(payload, fPutAdr, fPutSize);
            if (x.code != dErrNone) return x.code;
            fDyxDataArray = x.block;
            fReport = &OnGetData;
            return dErrNone;
        }
        default:
            break;
    }
    // Table letters come next; any other letter gives dErrLetter.
    switch (letter) {
        case 'a':
            return applytable(tShg, payload);
        case 'X':
            return applytable(tDyeNames, payload);
        case 'Y':
            return applytable(tDyeProps, payload);
        case 'Z':
            return applytable(tEnKorr, payload);
        default:
            return dErrLetter;
    }
}

// A new dye asks for its factors.
int TDyx::applystatus(const TDyxDecoded& x) {
    // The state is kept even on a failed reply. A dye change is judged against the last good
    // status only.
    D = x.state;
    if (x.code != dErrNone) return x.code;
    fDyeChanged = D.uc_DyeIdx != oldDyeIdx;
    oldDyeIdx = D.uc_DyeIdx;
    fReport = &OnGetStatus;
    return dErrNone;
}

// A set point commanded since the last position reply stays: the module reports it only
// after it took it.
int TDyx::applypositions(const TDyxDecoded& x) {
    // The set points are saved before the decoded state overwrites them.
    const std::int32_t kivset = D.ul_KIV_PosSet;
    const std::int16_t shgset = D.ui_SHG_PosSet;
    D = x.state;
    if (bSetKivPos) D.ul_KIV_PosSet = kivset;
    if (bsetShgPos) D.ui_SHG_PosSet = shgset;
    if (x.code != dErrNone) return x.code;
    bSetKivPos = false;
    bsetShgPos = false;
    fReport = &OnGetStatus;
    return dErrNone;
}

// The capabilities follow the version read, also from a faulty reply.
int TDyx::applyversion(const TDyxDecoded& x) {
    D = x.state;
    fcaps = DyxCaps(D.l_version);
    if (x.code != dErrNone) return x.code;
    fReport = &OnGetVersion;
    ActivCounter = 2;
    return dErrNone;
}

}  // namespace Dyx
