// TDyx: frame choice, reply judging and the decoders of this stage.
#include "server/dyemodule/dyx.h"

#include <cstring>
#include <type_traits>

namespace Dyx {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads the hex fields of a reply payload; any fault (a character that is no upper-case hex
// digit, or the end of the payload) sets the decoding error and yields 0.
class TDyx::TReader {
public:
    TReader(const char* p, std::size_t len) : fp(p), flen(len) {}
    bool bad = false;

    std::uint8_t Byte() {
        if (fpos + 2 > flen) {
            bad = true;
            fpos = flen;
            return 0;
        }
        int hi = HexDigit(fp[fpos]), lo = HexDigit(fp[fpos + 1]);
        fpos += 2;
        if (hi < 0 || lo < 0) {
            bad = true;
            return 0;
        }
        return static_cast<std::uint8_t>(hi * 16 + lo);
    }
    std::uint16_t Word() {
        std::uint16_t hi = Byte();
        return static_cast<std::uint16_t>(hi << 8 | Byte());
    }
    std::int32_t Long() {
        std::uint32_t hi = Word();
        return static_cast<std::int32_t>(hi << 16 | Word());
    }
    float Single() {
        const std::uint8_t first = Byte();
        std::uint32_t bits = static_cast<std::uint32_t>(first) << 24;
        bits |= static_cast<std::uint32_t>(Byte()) << 16;
        bits |= static_cast<std::uint32_t>(Byte()) << 8;
        bits |= Byte();
        if (first == 0xFF) return -9999999.0f;
        if (first == 0x7F) return 9999999.0f;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Up to 32 characters, each as a byte, ending early after a 00 byte.
    void Text(std::array<char, dTextSize>& out) {
        out.fill(0);
        for (std::size_t i = 0; i < dTextSize - 1; ++i) {
            std::uint8_t c = Byte();
            if (bad || c == 0) return;
            out[i] = static_cast<char>(c);
        }
    }

private:
    const char* fp;
    std::size_t flen;
    std::size_t fpos = 0;
};

bool TDyx::BuildFrame(TFrame& out, char letter, std::string_view params) {
    out.fill(0);
    if (4 + params.size() + 3 + 1 > dFrameSize) return false;
    std::size_t n = 0;
    unsigned sum = 0;
    auto put = [&](char c) {
        out[n++] = c;
        sum += static_cast<unsigned char>(c);
    };
    put(wsd1);
    put(wadr);
    put(wabs);
    put(letter);
    for (char c : params) put(c);
    out[n++] = kHex[(sum >> 4) & 0xF];
    out[n++] = kHex[sum & 0xF];
    out[n++] = wcr;
    out[n] = 0;
    return true;
}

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
        const char idx[3] = {kHex[ServiceIndex >> 4], kHex[ServiceIndex & 0xF], 0};
        BuildFrame(sendcomand[kSendServiceData1], 'd', std::string_view(idx, 2));
    }
    if (c >= 1 && c < dSendCom2Count && sendcomand[c][0] != 0) sendenab[c] = true;
}

int TDyx::queuecommand(TSendCom2 c, const TFrame& frame, int p1, int p2, TReceiveEvent rxevent,
                       town own) {
    const std::size_t next = (Qu1InIndex + 1) % dQueueSize;
    if (next == Qu1OutIndex) return 0;  // ring full: the command is dropped
    queueelement& e = commandqueue1[Qu1InIndex];
    e.command = c;
    e.sendtxt = frame;
    e.param1 = p1;
    e.param2 = p2;
    e.FOnReceive = std::move(rxevent);
    e.own = own;
    Qu1InIndex = next;
    fPriority = true;
    return 0;
}

bool TDyx::takequeue(queueelement& e) {
    if (Qu1InIndex == Qu1OutIndex) return false;
    queueelement& src = commandqueue1[Qu1OutIndex];
    e.command = src.command;
    e.sendtxt = src.sendtxt;
    e.param1 = src.param1;
    e.param2 = src.param2;
    e.FOnReceive = std::move(src.FOnReceive);
    src.FOnReceive = nullptr;
    e.own = src.own;
    Qu1OutIndex = (Qu1OutIndex + 1) % dQueueSize;
    fPriority = Qu1InIndex != Qu1OutIndex;
    return true;
}

int TDyx::GetFactors(TReceiveEvent rxevent, town own) {
    BuildFrame(buildcom, 'Q', {});
    return queuecommand(kSendFactors, buildcom, 0, 0, std::move(rxevent), own);
}

int TDyx::GetPositions(TReceiveEvent rxevent, town own) {
    BuildFrame(buildcom, 'P', {});
    return queuecommand(kSendPositions, buildcom, 0, 0, std::move(rxevent), own);
}

bool TDyx::checkpipe() const {
    if (Qu1InIndex != Qu1OutIndex) return true;
    for (std::size_t i = 1; i <= 46; ++i)
        if (sendenab[i]) return true;
    return false;
}

void TDyx::getsender(std::string_view& com, std::string_view& stxt, bool offline, town& own) {
    if (offline) {
        RequestSlot(kSendVersion);
        RequestSlot(kSendFactors);
    }
    if (FAktReceiveEvent) {
        TReceiveEvent pending = std::move(FAktReceiveEvent);
        FAktReceiveEvent = nullptr;
        pending(*this, dErrPending);
    }
    std::size_t i = 1;
    while (i <= 46 && !sendenab[i]) ++i;
    queueelement& e = fcurrent;
    TSendCom2 cmd;
    if (takequeue(e)) {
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
        fPutAdr = e.param1;
        fPutSize = e.param2;
    } else if (i <= 46) {
        cmd = static_cast<TSendCom2>(i);
        Ftxcom = sendcomand[i];
        FAktReceiveEvent = std::move(EventArray[i]);
        EventArray[i] = nullptr;
        own = comowner[i];
        sendenab[i] = false;
        comowner[i] = town{0, 0, 0};
        fPutAdr = fPutSize = 0;
    } else {
        cmd = KSendStatus;
        Ftxcom = sendcomand[KSendStatus];
        own = comowner[KSendStatus];
        comowner[KSendStatus] = town{0, 0, 0};
        FAktReceiveEvent = nullptr;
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
    com = frame;
    stxt = std::string_view(Ftxtxt.data(), n);
    FRxErrorCount = 0;
}

bool TDyx::GetEvaluateRX(const char* p, std::uint16_t len) {
    int code = dErrNone;
    if (!p || len == 0 || (p[0] != wsd2 && p[0] != wcr)) code = dErrFrame;
    if (p && len >= 2 && p[0] == wesc && p[1] == wesc) {
        const int d = len >= 3 ? HexDigit(p[2]) : -1;
        code = d < 0 ? dErrFrame : d;
    } else if (p && len > 0 && p[0] == wsd2) {
        if (len < 2 || p[1] != wabs) code = dErrFrame;
        // Sum up to the byte two places before the CR; the two hex digits there must match.
        std::size_t i = 0;
        unsigned sum = 0;
        while (i + 2 < len && p[i + 2] != wcr) sum += static_cast<unsigned char>(p[i++]);
        const int hi = i + 1 < len ? HexDigit(p[i]) : -1;
        const int lo = i + 1 < len ? HexDigit(p[i + 1]) : -1;
        if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != (sum & 0xFFu))
            code = dErrFrame;
        if (code == dErrNone) {
            if (i < 4) {
                code = dErrFrame;  // no room for address and letter
            } else {
                TReader r(p + 4, i - 4);
                switch (p[3]) {
                    case 'S':
                        code = decodeStatus(r);
                        break;
                    case 'Q':
                        code = decodeFactors(r);
                        break;
                    case 'P':
                        code = decodePositions(r);
                        break;
                    case 'V':
                        code = decodeVersion(r);
                        break;
                    case 'd':
                        code = decodeService(r);
                        break;
                    default:
                        code = dErrLetter;
                        break;
                }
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
    if (errorz > 10) {
        errorz = 0;
        RequestSlot(kSendVersion);
        RequestSlot(kSendFactors);
    }
    if ((code == dErrNone || FRxErrorCount > 3) && FAktReceiveEvent) {
        TReceiveEvent h = std::move(FAktReceiveEvent);
        FAktReceiveEvent = nullptr;
        h(*this, code);
    }
    if (code != dErrNone && fsendcom == kSendVersion) RequestSlot(kSendVersion);
    return code != dErrNone;
}

int TDyx::decodeStatus(TReader& r) {
    auto set = [&r](auto& field, auto v) {
        if (!r.bad) field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    set(uc_DyxMode, r.Byte());
    set(uc_DyeIdx, r.Byte());
    if (l_version > 1003 && l_version < 2000) set(uc_RequestedDyeIdx, r.Byte());
    set(ul_StatusFlags, r.Long());
    set(ul_ErrorFlags, r.Long());
    set(ul_WarningFlags, r.Long());
    set(f_EnergieAvg, r.Single());
    set(f_EnergieAct, r.Single());
    set(f_SetWaveLength, r.Single());
    if (l_version > 1005) set(f_EnergyKorrFact, r.Single());
    if (l_version > 2000) {
        set(uc_TRIGGER_Mode, r.Byte());
        set(ui_TRIGGER_Frequency, r.Word());
        set(ul_TRIGGER_Counts, r.Long());
        set(ul_TRIGGER_ActCounter, r.Long());
        for (auto& b : auc_DyeRequestList) set(b, r.Byte());
    } else {
        uc_TRIGGER_Mode = 0;
        ui_TRIGGER_Frequency = 1;
        ul_TRIGGER_Counts = 0;
        ul_TRIGGER_ActCounter = 0;
        auc_DyeRequestList[1] = auc_DyeRequestList[2] = auc_DyeRequestList[3] = 0;
    }
    if (r.bad) return dErrDecode;
    if (uc_DyeIdx != oldDyeIdx) GetFactors(nullptr, town{0, 0, 0});
    oldDyeIdx = uc_DyeIdx;
    fire(OnGetStatus);
    return dErrNone;
}

int TDyx::decodeFactors(TReader& r) {
    auto set = [&r](auto& field, auto v) {
        if (!r.bad) field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    set(f_KIVGridConstant, r.Single());
    set(f_KIVWaveToPosFactor, r.Single());
    set(f_KIVWaveOffset, r.Single());
    set(f_EnergyKorrFact, r.Single());
    if (l_version > 1003) set(f_KIVGridKorFactor, r.Single());
    if (r.bad) return dErrDecode;
    fire(OnGetStatus);
    return dErrNone;
}

int TDyx::decodePositions(TReader& r) {
    const bool wide = l_version > 2000;
    auto pos = [&]() -> std::int32_t {
        return wide ? r.Long() : static_cast<std::int16_t>(r.Word());
    };
    const std::int32_t kivset = pos();
    if (!r.bad && !bSetKivPos) ul_KIV_PosSet = kivset;
    const std::int32_t kivcnt = pos();
    if (!r.bad) ul_KIV_IGR_Counter = kivcnt;
    const auto shgset = static_cast<std::int16_t>(r.Word());
    if (!r.bad && !bsetShgPos) ui_SHG_PosSet = shgset;
    const auto shgcnt = static_cast<std::int16_t>(r.Word());
    if (!r.bad) ui_SHG_IGR_Counter = shgcnt;
    if (r.bad) return dErrDecode;
    bSetKivPos = false;
    bsetShgPos = false;
    fire(OnGetStatus);
    return dErrNone;
}

int TDyx::decodeVersion(TReader& r) {
    auto set = [&r](auto& field, auto v) {
        if (!r.bad) field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    set(uc_wVersion, r.Byte());
    set(uc_wSubVersion, r.Byte());
    set(ul_Configuration, r.Long());
    r.Text(auc_VersionsString);
    l_version = uc_wVersion * 1000 + uc_wSubVersion;
    if (l_version < 2004) {
        auc_SerialNumberString.fill(0);
        std::memcpy(auc_SerialNumberString.data(), "unknown", 7);
    } else {
        r.Text(auc_SerialNumberString);
    }
    if (r.bad) return dErrDecode;
    fire(OnGetVersion);
    ActivCounter = 2;
    return dErrNone;
}

int TDyx::decodeService(TReader& r) {
    auto set = [&r](auto& field, auto v) {
        if (!r.bad) field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    };
    set(uc_RegMotIdx, r.Byte());
    set(uc_RegMasterState, r.Byte());
    set(uc_RegMode, r.Byte());
    set(uc_RegStatus, r.Byte());
    set(l_RegIGR_Counter, r.Long());
    set(l_RegPosSet, r.Long());
    set(l_RegThetaSet, r.Long());
    for (float* f : {&f_RegOmegaAct, &f_RegOmegaMove, &f_RegKRegP, &f_RegKRegI, &f_RegKRegD,
                     &f_RegRegP, &f_RegRegI, &f_RegI, &f_RegU})
        set(*f, r.Single());
    set(ui_RegPwmOut, r.Word());
    for (auto& w : ui_Test) set(w, r.Word());
    if (r.bad) return dErrDecode;
    fire(OnGetServiceData);
    return dErrNone;
}

void TDyx::WatchTimer(bool activ) {
    if (activ) return;  // table loading joins with the table loaders
    if (ActivCounter > 0) {
        if (--ActivCounter == 0) RequestSlot(kSendVersion);
    }
}

}  // namespace Dyx
