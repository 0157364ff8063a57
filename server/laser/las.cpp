// TLas: creation, shared-area access, the state's flag words, value conversions with this
// laser's classes.
#include "server/laser/las.h"

#include <chrono>
#include <ctime>
#include <cstring>

#include "server/laser/conversions.h"

namespace Laser {

// Stand-ins written while no shared block is attached.
struct TLas::TScratch {
    tPemDataRec pem{};
    std::array<std::uint8_t, dEEBufferSize> ee{};
    tLogData log{};
};

namespace {

// Local wall-clock time as a date-time value.
double systemnow() {
    // The Unix seconds keep their fraction from the duration; the whole-second time_t is needed
    // only to look up the local UTC offset (tm_gmtoff, seconds east of UTC) that UnixToDateTime
    // receives.
    const auto t = std::chrono::system_clock::now();
    const double unixSeconds = std::chrono::duration<double>(t.time_since_epoch()).count();
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    return UnixToDateTime(unixSeconds, static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace

// The statistics' callbacks capture this, and copying is deleted. The fixed frames are built
// before KGETALL and KGETVER are marked pending, so those slots already hold their frames when
// first handed out; ClearSD runs after the callbacks are set.
TLas::TLas() : FScratch(std::make_unique<TScratch>()), FNow(systemnow) {
    FStats.OngetSD = [this] { fire(OngetSD); };
    FStats.OnSDCleared = [this] { fire(OnSDCleared); };
    FStats.OnEnDevCleared = [this] { fire(OnEnDevCleared); };
    FStats.OnGetNow = [this] { return now(); };
    S.Release.reserve(64);
    S.Typetxt.reserve(64);
    S.Gastxt.reserve(16);
    buildfixedframes();
    mark(KGETALL);
    mark(KGETVER);
    fsendcom = NOCOM;
    FStats.ClearSD();
}

TLas::~TLas() = default;

// Builds the frames that depend only on constants, the debug address and the clock access code;
// SetDebugadr and SetAccessCodes rebuild their own slot when those values change.
void TLas::buildfixedframes() {
    buildmemread(slot(KGETVER), 0x7E);
    buildmemread(slot(KGETDEBUG), Fdebugadr);
    buildkom1(slot(KGETREL), 'V');
    buildkomstr(slot(KGETREL2), "V2");
    buildkomstr(slot(KGETREL3), "V3");
    buildkomstr(slot(KGETALLS), "US");
    buildkomstr(slot(KGETALLP), "UP");
    buildkom1(slot(KGETPEMDATA), 'P');
    buildKomCharWord(slot(KGETCLOCKDATA), 'c', 'C', FAccess.dpw_LoggerEE2);
    buildkom1(slot(KGETTIME), 'Z');
    buildkom1(slot(KGETRELTXT), 'T');
    buildkomstr(slot(KGETALLG), "UG");
    buildkomstr(slot(KGETALLV), "UV");
    buildkomstr(slot(KGETALLU), "UU");
    buildkomstr(slot(KGETALLT), "UT");
    buildkomstr(slot(KGETALLI), "UI");
    buildkomstr(slot(KGETALLK), "UK");
    buildkomstr(slot(KGETALLM), "UM");
    buildkom1(slot(KGETALL), 'U');
}

// Both series spans are handed over only when EnergyArray and TimeLine are both present, so values
// and time stamps are kept together or not at all; an empty span means nothing is recorded. The
// histogram depends only on its own pointer.
void TLas::SetSharedAreas(const TLasSharedAreas& areas) {
    FAreas = areas;
    FStats.SetSharedArrays(
        areas.EnergyArray && areas.TimeLine ? std::span<float>(areas.EnergyArray, dEnergySeriesSize)
                                            : std::span<float>{},
        areas.EnergyArray && areas.TimeLine ? std::span<double>(areas.TimeLine, dEnergySeriesSize)
                                            : std::span<double>{},
        areas.EnHistArray ? std::span<std::int32_t>(areas.EnHistArray, TEnergyStatistics::kHistBins)
                          : std::span<std::int32_t>{});
}

void TLas::SetAccessCodes(const TLasAccessCodes& codes) {
    FAccess = codes;
    // The clock request is prebuilt with its code; the other coded frames are built on demand.
    buildKomCharWord(slot(KGETCLOCKDATA), 'c', 'C', FAccess.dpw_LoggerEE2);
}

void TLas::SetDateTimeSource(TDateTimeSource source) {
    FNow = std::move(source);
}

// Yields 0.0 when the source was replaced by an empty function.
double TLas::now() const {
    return FNow ? FNow() : 0.0;
}

void TLas::SetDebugadr(std::uint8_t address) {
    Fdebugadr = address;
    buildmemread(slot(KGETDEBUG), address);
}

tZRL_EE_Daten1& TLas::eeimage() {
    // The static_asserts keep the record inside the buffer and require alignment 1, so viewing the
    // byte buffer's start as the record needs no particular address.
    std::uint8_t* base = FAreas.EEBuffer ? FAreas.EEBuffer : FScratch->ee.data();
    static_assert(sizeof(tZRL_EE_Daten1) <= dEEBufferSize);
    static_assert(alignof(tZRL_EE_Daten1) == 1);
    return *reinterpret_cast<tZRL_EE_Daten1*>(base);
}

std::uint8_t* TLas::logarea() {
    static_assert(sizeof(tLogData) == dLoggerAreaSize);
    return (FAreas.LogData ? FAreas.LogData : &FScratch->log)->aub;
}

tPemDataRec& TLas::pemrec() {
    return FAreas.PemData ? *FAreas.PemData : FScratch->pem;
}

// Works on the unsigned bit pattern so masks that include bit 31 flip the sign bit without signed
// arithmetic; e.g. word 1, mask 0x80000000, on gives bits 0x80000001.
void TLas::setLongflag(std::int32_t& word, std::uint32_t mask, bool on) {
    const std::uint32_t w = static_cast<std::uint32_t>(word);
    word = static_cast<std::int32_t>(on ? (w | mask) : (w & ~mask));
}

void TLas::setStatusFlag(std::uint32_t mask, bool on) {
    setLongflag(S.StatusFlags1, mask, on);
}

void TLas::setErrorFlag(std::uint32_t mask, bool on) {
    setLongflag(S.ErrorFlags1, mask, on);
}

// ---- conversions ----

float TLas::enerkonv(std::uint16_t raw) const {
    // Each converter picks its class from the type bytes of the last release data, so results
    // change once a release reply updates Type1 or Type2.
    return ::enerkonv(raw, EnergyClass(S.Type1));
}

std::uint16_t TLas::enerkonvshort(std::uint16_t raw) {
    // Also passes the statistics' EnScale, which is why this one is not const.
    return ::enerkonvshort(raw, EnergyClass(S.Type1), FStats.EnScale);
}

float TLas::enerkonvlong(std::uint16_t raw) const {
    return ::enerkonvlong(raw, EnergyClass(S.Type1));
}

std::uint16_t TLas::enerrekonv(float energy) const {
    return ::enerrekonv(energy, EnergyClass(S.Type1));
}

std::uint16_t TLas::enerrekonvlong(float energy) const {
    return ::enerrekonvlong(energy, EnergyClass(S.Type1));
}

float TLas::presskonv(std::uint16_t raw) const {
    // The pressure class depends on the capabilities as well, so it follows version and release
    // changes.
    return ::presskonv(raw, PressureClass(S.Type1, C));
}

std::uint8_t TLas::pressrekonv(float pressure) const {
    return ::pressrekonv(pressure, PressureClass(S.Type1, C));
}

float TLas::hvkonv(std::uint16_t raw) const {
    return ::hvkonv(raw);
}

double TLas::Tempkonv(std::uint16_t raw) const {
    return ::Tempkonv(raw, TempClass(S.Type2));
}

}  // namespace Laser
