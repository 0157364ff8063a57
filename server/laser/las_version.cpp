// TLas decoders of the version reply, the boot-mode announcement, the release replies (V, T),
// the warm-up time reply (Z) and the energy-monitor data reply (P); the release number parser
// and the energy-monitor data mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "server/laser/conversions.h"
#include "server/laser/las.h"
#include "server/wire/fields.h"

namespace Laser {

namespace {

// A raw text field up to its first zero byte.
std::string_view cstr(std::string_view s) {
    return s.substr(0, std::min(s.find('\0'), s.size()));
}

template <std::size_t N>
void copytext(char (&dest)[N], std::string_view s) {
    const std::size_t n = std::min(s.size(), N - 1);
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
}

std::uint8_t versionbyte(std::uint8_t b) {
    return b <= 128 ? static_cast<std::uint8_t>(b + 128) : b;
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
    copytext(ls2().ac_VerText, text);
}

void TLas::setlastype(std::string_view text) {
    text = cstr(text);
    S.Typetxt.assign(text);
    copytext(ls2().ac_LasTypeText, text);
}

// ---- version reply and boot mode ----

bool TLas::getver(std::string_view line, std::uint8_t data) {
    Wire::TFieldReader r(line);
    TLaserStatus2& st = ls2();
    setversion(versionbyte(data));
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
    st.ul_SerialNumber = S.SerialNumber;
    if (C.crcRequest)
        want(KGETALLP);
    else
        S.CRC16 = S.CRC16Ref = 0;
    fwantrelease = true;

    bool faulty = false;
    if (r.at(7) == wcr) {
        st.uc_ProzMode = 0xFF;
    } else {
        r.byte(7);
        const std::uint8_t mode = r.byte(9);
        const std::uint8_t check = r.byte(11);
        std::uint8_t sum = 0;
        for (std::size_t i = 7; i <= 10; ++i) sum = static_cast<std::uint8_t>(sum + r.at(i));
        if (!r.err && check == sum) {
            st.uc_ProzMode = mode;
        } else {
            st.uc_ProzMode = 0;
            faulty = true;
        }
    }
    fire(OnGetVersion);
    return faulty;
}

void TLas::SetFlashmode(std::string_view line) {
    bFlashMode = true;
    setStatusFlag(maskN_FlashMode, true);
    // the boot loader's release text: up to 8 characters from offset 3, not past the CR
    const std::string_view body = line.substr(0, line.size() - 1);
    const std::string_view text =
        (body.size() >= 3 ? body.substr(3) : body.substr(0, 0)).substr(0, 8);
    setrelease(text);
    ls2().fVersion = ConvertNewVersion(text);
}

// ---- release replies ----

bool TLas::getrelease(std::string_view line) {
    Wire::TFieldReader r(line);
    TLaserStatus2& st = ls2();
    const std::uint8_t vb = r.byte(4);
    if (r.err) return true;
    setversion(versionbyte(vb));
    const std::uint8_t o = r.byte(6);
    if (r.err) return true;
    S.Releasebyte = o;
    S.EnergyRel = o & 0x40, S.HVRel = o & 0x08, S.ControlRel = o & 0x04;
    S.SparkGapRel = S.ShutterRel = false;
    if (!C.attenuatorOption) {
        S.NewFillRel = o & 0x02;
        FAttenuationReleased = false;
    } else {
        FAttenuationReleased = o & 0x02;
    }

    auto settypes = [&](std::size_t p1, std::size_t p2) {
        const std::uint8_t t1 = r.byte(p1);
        if (r.err) return;
        S.Type1 = t1;
        st.uc_LaserType1 = t1;
        const std::uint8_t t2 = r.byte(p2);
        if (r.err) return;
        S.Type2 = t2;
        st.uc_LaserType2 = t2;
    };

    if (C.generation189) {
        S.ShutterRel = !(o & 0x01);
        settypes(8, 10);
        if (r.err) return true;
        MyJouleUse = true;
        S.Energycorrfact = 1.0f;
        S.GasTypeIdx = S.ServiceIdx = 0;
        S.NewFillCycles = 0;
        const std::string_view rel = r.raw(12, 8);
        if (r.err) return true;
        bTestSoftware = rel.starts_with("TP");
        setrelease(rel);
        st.fVersion = ConvertNewVersion(rel);
        std::size_t pos = 20;
        const std::string_view type = r.lenstring(pos);
        if (r.err) return true;
        setlastype(type);
        want(KGETALLS);
    } else if (C.wordEnergies) {
        S.ShutterRel = !(o & 0x01);
        S.SparkGapRel = o & 0x80;
        settypes(8, 10);
        const std::uint16_t w = r.word(12);
        if (r.err) return true;
        const std::uint16_t cycles = r.word(16);
        if (r.err) return true;
        S.NewFillCycles = cycles;
        setreleasenumber(0);
        const std::uint8_t service = r.byte(20);
        if (r.err) return true;
        S.ServiceIdx = service;
        if (r.at(24) == wcr) {
            S.GasTypeIdx = 0;
        } else {
            const std::uint8_t gas = r.byte(22);
            if (r.err) return true;
            S.GasTypeIdx = gas;
        }
        if (EnergyClass(S.Type1) <= 3) {
            S.Energycorrfact = static_cast<float>(w) / wEnKorrBaseOpt;
            MyJouleUse = false;
        } else {
            S.Energycorrfact = static_cast<float>(w) / wEnKorrBaseZrl;
            MyJouleUse = true;
        }
        want(KGETRELTXT);
    } else if (C.energyClassInType) {
        const std::string_view rel = r.raw(8, 8);
        if (r.err) return true;
        setrelease(rel);
        settypes(16, 18);
        if (r.err) return true;
        const std::string_view type = r.raw(20, 8);
        if (r.err) return true;
        setlastype(type);
        S.Gastxt.clear();
        S.NewFillCycles = 0;
        setreleasenumber(0);
    } else {
        const std::string_view rel = r.raw(8, 8);
        if (r.err) return true;
        S.Release.assign(cstr(rel));
        S.Typetxt.clear();
        S.Gastxt.clear();
        S.Type1 = S.Type2 = 0;
        S.NewFillCycles = 0;
        setreleasenumber(0);
    }
    setStatusFlag(maskN_hvrel, S.HVRel);
    setStatusFlag(maskN_Energyrel, S.EnergyRel);
    setStatusFlag(maskN_ShutterRel, S.ShutterRel);
    setStatusFlag(maskN_AttenuationRel, FAttenuationReleased);
    fire(OnGetRelease);
    return false;
}

bool TLas::getRelTxt(std::string_view line) {
    Wire::TFieldReader r(line);
    const std::string_view rel = r.raw(4, 8);
    if (r.err) return true;
    setrelease(rel);
    const std::string_view type = r.raw(12, 8);
    if (r.err) return true;
    setlastype(type);
    const std::string_view gas = r.raw(20, 4);
    if (r.err) return true;
    S.Gastxt.assign(cstr(gas));
    if (!C.releaseNumber) {
        setreleasenumber(0);
        ls2().fVersion = 0;
    } else {
        ls2().fVersion = ConvertNewVersion(rel);
    }
    fire(OnGetRelease);
    return false;
}

// ---- warm-up time ----

bool TLas::gettime(std::string_view line) {
    Wire::TFieldReader r(line);
    const std::uint8_t rem = r.byte(4);
    if (r.err) return true;
    std::uint32_t t = 120;
    if (C.timeWithPeriod && r.at(8) != wcr) {
        t = r.byte(6);
        if (r.err) return true;
    }
    S.RemainTime = static_cast<std::uint16_t>(5 * rem);
    if (t == 0) t = 120;
    const double progress = std::nearbyint(120.0 * rem / t);
    S.Time = static_cast<std::uint8_t>(std::min(progress, 120.0));
    fire(OnGetTime);
    return false;
}

// ---- energy-monitor data ----

bool TLas::getPemData(std::string_view line) {
    Wire::TFieldReader r(line);
    const std::uint8_t a = r.byte(4);
    const std::uint8_t n = r.byte(6);
    if (!r.err && n > 0) {
        tPemDataRec& rec = pemrec();
        constexpr std::size_t kSlots = std::size(tPemDataRec{}.Data);
        // A zero repetition rate gives no pulse period: all values get the first time stamp.
        const double period = S.Frequency > 0 ? 1000.0 / S.Frequency : 0.0;
        // With a = 0 (no pulse announced) the age comes out up to one period below zero: the
        // first value is stamped that much after now, as the formula gives it.
        const double firstage = (a - 1.0) * period + 4.0 * n + 9.0;
        const double first = now() - firstage / kMsPerDay;
        std::size_t stored = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t raw = r.word(8 + 4 * i);
            if (r.err) break;
            if (i < kSlots) rec.Data[i] = raw, stored = i + 1;
            const float energy = enerkonvlong(raw);
            if (bGetPemDataMode) FStats.DataFeed(first + i * period / kMsPerDay, energy);
        }
        rec.AllCount = a;
        rec.Count = static_cast<std::uint8_t>(stored);
        if (!r.err) fire(OnGetPemData);
    }
    if (!r.err && bGetPemDataMode && a > n && GetPemDataCount < 5 && C.pemData) want(KGETPEMDATA);
    ++GetPemDataCount;
    return r.err;
}

}  // namespace Laser
