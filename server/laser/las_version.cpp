// TLas: the version reply, the boot-mode announcement, the release replies (V, T), the warm-up
// time reply (Z) and the energy-monitor data reply (P) applied to the state as their decoders
// (replies.h) read them; the release number parser.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "server/laser/conversions.h"
#include "server/laser/las.h"

namespace Laser {

namespace {

// A raw text field up to its first zero byte.
std::string_view cstr(std::string_view s) {
    return s.substr(0, std::min(s.find('\0'), s.size()));
}

// At most N-1 characters and a zero after them; what lies behind the zero stays.
template <std::size_t N>
void copytext(std::array<char, N>& dest, std::string_view s) {
    const std::size_t n = std::min(s.size(), N - 1);
    std::memcpy(dest.data(), s.data(), n);
    dest[n] = '\0';
}

constexpr double kMsPerDay = 86400000.0;

}  // namespace

float TLas::ConvertNewVersion(std::string_view text) {
    text = cstr(text);
    double number = 0;
    double divisor = 1;
    bool separator = false;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (separator) divisor *= 10;
        } else if (c == '.' || c == ',') {
            separator = true;
            divisor = 1;
        } else {
            return 0.0f;
        }
    }
    const float result =
        separator ? static_cast<float>(number) / static_cast<float>(divisor) + 0.0001f : 0.0f;
    setreleasenumber(result);
    if (result >= 2.57f && result < 2.58f && text.starts_with("R-")) setreleasenumber(2.5801f);
    return result;
}

void TLas::setrelease(std::string_view text) {
    text = cstr(text);
    S.Release.assign(text);
    copytext(S.VerText, text);
}

void TLas::setlastype(std::string_view text) {
    text = cstr(text);
    S.Typetxt.assign(text);
    copytext(S.LasTypeText, text);
}

// ---- version reply and boot mode ----

bool TLas::getver(std::string_view line, std::uint8_t data) {
    const TVersionFields f = DecodeVersion(line, data);
    setversion(f.version);
    if (!C.knownVersion) {
        S.Releasebyte = 0;
        S.Release.assign("Old Rel");
        S.Typetxt.clear();
        S.Type1 = S.Type2 = 0;
        S.EnergyRel = S.HVRel = S.ControlRel = S.NewFillRel = S.SparkGapRel = S.ShutterRel = false;
        FAttenuationReleased = false;
    }
    bFlashMode = false;
    setStatusFlag(maskN_FlashMode, false);
    if (C.serialNumber)
        want(KGETALLS);
    else
        S.SerialNumber = 0;
    if (C.crcRequest)
        want(KGETALLP);
    else
        S.CRC16 = S.CRC16Ref = 0;
    fwantrelease = true;
    S.ProzMode = f.procMode;
    fire(OnGetVersion);
    return f.err;
}

void TLas::SetFlashmode(std::string_view line) {
    bFlashMode = true;
    setStatusFlag(maskN_FlashMode, true);
    // the boot loader's release text: up to 8 characters from offset 3, not past the CR
    const std::string_view body = line.substr(0, line.size() - 1);
    const std::string_view text =
        (body.size() >= 3 ? body.substr(3) : body.substr(0, 0)).substr(0, 8);
    setrelease(text);
    S.fVersion = ConvertNewVersion(text);
}

// ---- release replies ----

// Applied field by field in the order of the reply: a faulty reply keeps what came before its
// first bad field, and only a good one sets the option bits and notifies.
bool TLas::getrelease(std::string_view line) {
    const TReleaseFields f = DecodeRelease(line);
    if (!f.version) return true;
    setversion(*f.version);
    if (!f.options) return true;
    const std::uint8_t o = *f.options;
    S.Releasebyte = o;
    S.EnergyRel = o & 0x40, S.HVRel = o & 0x08, S.ControlRel = o & 0x04;
    S.SparkGapRel = S.ShutterRel = false;
    if (!C.attenuatorOption) {
        S.NewFillRel = o & 0x02;
        FAttenuationReleased = false;
    } else {
        FAttenuationReleased = o & 0x02;
    }
    bool faulty = false;
    if (C.generation189)
        faulty = release189(f);
    else if (C.wordEnergies)
        faulty = release186(f);
    else if (C.energyClassInType)
        faulty = release178(f);
    else
        faulty = releaseold(f);
    if (faulty) return true;
    setStatusFlag(maskN_hvrel, S.HVRel);
    setStatusFlag(maskN_Energyrel, S.EnergyRel);
    setStatusFlag(maskN_ShutterRel, S.ShutterRel);
    setStatusFlag(maskN_AttenuationRel, FAttenuationReleased);
    fire(OnGetRelease);
    return false;
}

// The type bytes, each kept where it was good; false unless both were.
bool TLas::releasetypes(const TReleaseFields& f) {
    if (f.type1) S.Type1 = S.LaserType1 = *f.type1;
    if (f.type2) S.Type2 = S.LaserType2 = *f.type2;
    return f.type2.has_value();
}

// 189 on: types, release text, type text; the energies are in joules, the factor is the
// laser's own. The answers below are true for a faulty reply.
bool TLas::release189(const TReleaseFields& f) {
    S.ShutterRel = !(S.Releasebyte & 0x01);
    if (!releasetypes(f)) return true;
    MyJouleUse = true;
    S.Energycorrfact = 1.0f;
    S.GasTypeIdx = S.ServiceIdx = 0;
    S.NewFillCycles = 0;
    if (!f.release) return true;
    bTestSoftware = f.release->starts_with("TP");
    setrelease(*f.release);
    S.fVersion = ConvertNewVersion(*f.release);
    if (!f.typeText) return true;
    setlastype(*f.typeText);
    want(KGETALLS);
    return false;
}

// 186..188: types, the correction factor word, fill cycles, service and gas indexes; the
// texts follow in the release text reply.
bool TLas::release186(const TReleaseFields& f) {
    S.ShutterRel = !(S.Releasebyte & 0x01);
    S.SparkGapRel = S.Releasebyte & 0x80;
    releasetypes(f);
    if (!f.corrFactor || !f.fillCycles) return true;
    S.NewFillCycles = *f.fillCycles;
    setreleasenumber(0);
    if (!f.serviceIdx) return true;
    S.ServiceIdx = *f.serviceIdx;
    if (!f.gasTypeIdx) return true;
    S.GasTypeIdx = *f.gasTypeIdx;
    if (EnergyClass(S.Type1) <= 3) {
        S.Energycorrfact = static_cast<float>(*f.corrFactor) / wEnKorrBaseOpt;
        MyJouleUse = false;
    } else {
        S.Energycorrfact = static_cast<float>(*f.corrFactor) / wEnKorrBaseZrl;
        MyJouleUse = true;
    }
    want(KGETRELTXT);
    return false;
}

// 178..185: release text, types, type text.
bool TLas::release178(const TReleaseFields& f) {
    if (!f.release) return true;
    setrelease(*f.release);
    if (!releasetypes(f)) return true;
    if (!f.typeText) return true;
    setlastype(*f.typeText);
    S.Gastxt.clear();
    S.NewFillCycles = 0;
    setreleasenumber(0);
    return false;
}

// Below 178: the release text alone (the published text stays as it was).
bool TLas::releaseold(const TReleaseFields& f) {
    if (!f.release) return true;
    S.Release.assign(cstr(*f.release));
    S.Typetxt.clear();
    S.Gastxt.clear();
    S.Type1 = S.Type2 = 0;
    S.NewFillCycles = 0;
    setreleasenumber(0);
    return false;
}

bool TLas::getRelTxt(std::string_view line) {
    const TRelTextFields f = DecodeRelText(line);
    if (!f.release) return true;
    setrelease(*f.release);
    if (!f.typeText) return true;
    setlastype(*f.typeText);
    if (!f.gas) return true;
    S.Gastxt.assign(cstr(*f.gas));
    if (!C.releaseNumber) {
        setreleasenumber(0);
        S.fVersion = 0;
    } else {
        S.fVersion = ConvertNewVersion(*f.release);
    }
    fire(OnGetRelease);
    return false;
}

// ---- warm-up time ----

bool TLas::gettime(std::string_view line) {
    const std::optional<TTimeFields> f = DecodeTime(line, C);
    if (!f) return true;
    S.RemainTime = static_cast<std::uint16_t>(5 * f->remain);
    const std::uint32_t t = f->period == 0 ? 120 : f->period;
    const double progress = std::nearbyint(120.0 * f->remain / t);
    S.Time = static_cast<std::uint8_t>(std::min(progress, 120.0));
    fire(OnGetTime);
    return false;
}

// ---- energy-monitor data ----

// The readings go to the energy monitor's area of the shared block (bulk data, written in
// place) and, in the data mode, into the statistics.
bool TLas::getPemData(std::string_view line) {
    const TPemFields f = DecodePemData(line);
    const std::uint8_t a = f.held.value_or(0), n = f.sent.value_or(0);
    if (f.held && n > 0) {
        tPemDataRec& rec = pemrec();
        constexpr std::size_t kSlots = std::size(tPemDataRec{}.Data);
        // A zero repetition rate gives no pulse period: all values get the first time stamp.
        const double period = S.Frequency > 0 ? 1000.0 / S.Frequency : 0.0;
        // With a = 0 (no pulse announced) the age comes out up to one period below zero: the
        // first value is stamped that much after now, as the formula gives it.
        const double firstage = (a - 1.0) * period + 4.0 * n + 9.0;
        const double first = now() - firstage / kMsPerDay;
        for (std::size_t i = 0; i < f.count; ++i) {
            if (i < kSlots) rec.Data[i] = f.raw[i];
            const float energy = enerkonvlong(f.raw[i]);
            if (bGetPemDataMode) FStats.DataFeed(first + i * period / kMsPerDay, energy);
        }
        rec.AllCount = a;
        rec.Count = static_cast<std::uint8_t>(std::min(f.count, kSlots));
        if (!f.err) fire(OnGetPemData);
    }
    if (!f.err && bGetPemDataMode && a > n && GetPemDataCount < 5 && C.pemData) want(KGETPEMDATA);
    ++GetPemDataCount;
    return f.err;
}

}  // namespace Laser
