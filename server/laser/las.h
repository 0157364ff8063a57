// TLas, the laser protocol object: one request slot per request kind with its frame and
// requester, the choice of the next request (NextRequest), the receive ring and the decoders
// of every laser reply, the version/release data, EEPROM and logger transfers and the energy
// statistics fed from the replies. Pure logic: bytes in, frames out. The link controller owns
// the single instance and calls it on one thread.
//
// Request operations return the slot index (ordinal of the request kind) when accepted and -1
// when refused (slot still pending or value out of range). Replies are handed in with
// EvaluateReply, which returns true for a faulty reply (JudgeReply on the device face). TLas is one
// of the devices behind the device face of server/wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"
#include "server/laser/accesscodes.h"
#include "server/laser/caps.h"
#include "server/laser/energystats.h"
#include "server/laser/frames.h"
#include "server/laser/sendcom.h"
#include "server/wire/device.h"

namespace Wire {
class TFieldReader;
}

namespace Laser {

class TLas;

using TNotifyEvent = std::function<void(TLas& Sender)>;
using TOnEEevent = std::function<void(TLas& Sender, std::uint8_t adr, std::uint16_t value)>;
// The current local date-time as days since 30 December 1899 plus the time of day as fraction.
using TDateTimeSource = std::function<double()>;
// A waiting request of a client dropped unsent (it never reached the wire): kind of the
// request, its requester.
using TOnRequestDropped = std::function<void(TLas& Sender, tsendcom kind, town own)>;

inline constexpr town nilown{0, 0, 0};

inline constexpr std::size_t dMaxRxBuffer = 10000;  // ring positions 0..9999
inline constexpr std::size_t dMaxRxUnread = 9999;   // unread characters the ring keeps
inline constexpr std::size_t dRxLineSize = 10003;   // one extracted line
inline constexpr std::size_t dLogTextSize = 300;    // log label + frame + " :==: "
inline constexpr std::uint16_t dLoggerActiveTimeOut = 30;
inline constexpr std::uint16_t dLoggerErrorActiveTimeOut = 50;
inline constexpr std::size_t dLoggerRecords = 4096;
inline constexpr std::size_t dLoggerAreaSize = 100001;
inline constexpr std::size_t dEEBufferSize = 100001;
inline constexpr std::size_t dEnergySeriesSize = TEnergyStatistics::kSeriesElements;
inline constexpr std::uint16_t wEnKorrBaseOpt = 6554;
inline constexpr std::uint16_t wEnKorrBaseZrl = 4096;

// Error-kind characters of an error reply (ESC ESC kind).
inline constexpr char wComLasErrorCheckSum = '1';
inline constexpr char wComLasErrorFormat = '2';
inline constexpr char wComLasErrorParameter = '3';
inline constexpr char wComLasErrorForbidden = '4';
inline constexpr char wComLasErrorBusy = '5';
inline constexpr char wComLasErrorTxBufferFull = '6';

// Areas of the shared block that TLas writes in place. A null pointer means the area is not
// published; the decoders then write a private stand-in (status, EEPROM image, logger area,
// energy-monitor record) or, for the energy series, record nothing.
struct TLasSharedAreas {
    TLaserStatus2* LaserStatus2 = nullptr;
    tPemDataRec* PemData = nullptr;       // start of status.InfoArray
    std::uint8_t* EEBuffer = nullptr;     // dEEBufferSize bytes, a tZRL_EE_Daten1 at its start
    tLogData* LogData = nullptr;          // dLoggerAreaSize bytes
    float* EnergyArray = nullptr;         // dEnergySeriesSize entries
    double* TimeLine = nullptr;           // dEnergySeriesSize entries
    std::int32_t* EnHistArray = nullptr;  // 256 entries
};

// The decoded laser state, published read-only (TLas::State()). Flags are true while the
// bit that carries them was 1 in the last reply that carried it.
struct TLasState {
    // status flags
    bool OnLine = false, MedReady = false, LasReady = false, MedCheck = false, NewFill = false;
    bool LasOn = false, Rep = false, Quant = false, WatchMode = false, ExtTrigEN = false;
    bool Laswork = false, ShutterOpen = false, Checkerror = false, TimeOut = false;
    bool Open = false, Loop = false, Temp = false, MedFail = false, Fillfail = false;
    bool Heizfail = false, Heizcheck = false, HVtoohigh = false, SKompFail = false;
    bool HVSupplyFail = false, CPUError = false, GasTempFail = false, RegEn = false;
    bool ERegAkt = false, GPre = false, GHV = false, GVp = false, Ginert = false;
    bool Disold = false, WatchRes = false, TestMode = false, MedLow = false, PemError = false;
    bool TempError = false, EEerror = false, FlowMode = false, StartFlowMode = false;
    bool Inspection = false, ChangeScrubber = false, StartSparkGapAdjusting = false;
    bool MedPressToLowForFlushing = false;
    // status values
    std::uint16_t quantity = 0;
    std::uint8_t Frequency = 0;
    std::uint16_t Pressure = 0;
    float Pressurereal = 0;
    std::uint8_t PressDig = 0;
    std::uint8_t HVvalue = 0;
    float HVvalueReal = 0;
    std::uint8_t Energy = 0;
    float Energyreal = 0;
    std::uint8_t Energydirect = 0;
    float Energydirectreal = 0;
    std::uint16_t EnergySoll = 0;
    float EnergySollReal = 0;
    std::uint8_t Temperature = 0;
    float Temperaturereal = 0;
    std::uint16_t WatchCount = 0;
    std::int32_t Counter = 0;
    std::uint8_t GWMode = 0;
    std::uint8_t Pemakt = 0;
    std::uint8_t Debugbyte = 0;
    std::int32_t SerialNumber = 0;
    std::uint16_t CRC16 = 0, CRC16Ref = 0;
    // version and release data
    std::uint8_t Version = 0;
    std::uint8_t Releasebyte = 0;
    std::string Release, Typetxt, Gastxt;
    std::uint8_t Type1 = 0, Type2 = 0;
    bool EnergyRel = false, HVRel = false, ControlRel = false, NewFillRel = false;
    bool SparkGapRel = false, ShutterRel = false;
    float Energycorrfact = 0;
    std::uint16_t NewFillCycles = 0;
    std::uint8_t ServiceIdx = 0, GasTypeIdx = 0;
    std::uint8_t Time = 0;
    std::uint16_t RemainTime = 0;
};

class TLas final : public Wire::TDeviceProtocol {
public:
    TLas();
    ~TLas() override;
    TLas(const TLas&) = delete;
    TLas& operator=(const TLas&) = delete;

    // ---- set-up ----
    void SetSharedAreas(const TLasSharedAreas& areas);
    void SetAccessCodes(const TLasAccessCodes& codes);
    const TLasAccessCodes& AccessCodes() const { return FAccess; }
    void SetDateTimeSource(TDateTimeSource source);
    // While the server's main window closes, good data replies are not decoded.
    void SetClosing(bool closing) { FClosing = closing; }

    // ---- published state ----
    const TLasState& State() const { return S; }
    std::uint8_t Version() const { return S.Version; }
    // The server's calibration sets the factor it just sent, until the release reply.
    void SetEnergycorrfact(float f) { S.Energycorrfact = f; }
    // Release number of the last release text, 0 until one was read.
    double ReleaseNumber() const { return FNewVersion; }
    // What this firmware offers, worked out from Version() and ReleaseNumber().
    const TLasCaps& Caps() const { return C; }
    tsendcom sendcommand() const { return fsendcom; }
    void setsendcommand(tsendcom kind) { fsendcom = kind; }
    std::uint8_t Debugadr() const { return Fdebugadr; }
    void SetDebugadr(std::uint8_t address);
    bool debugflag() const { return Fdebugflag; }
    void Setdebugflag(bool on) { Fdebugflag = on; }
    std::uint16_t RxErrorCount() const override { return FRxErrorCount; }
    char ErrorKind() const { return FErrorKind; }
    std::string_view Txcom() const { return frameview(Ftxcom); }
    std::string_view Txtxt() const { return frameview(Ftxtxt); }

    // ---- requests (operating the laser) ----
    int SendLaser(bool on, town own);
    int Sendmode(std::uint8_t mode, town own);
    int Sendline(bool online, town own);
    int SendQuantity(std::uint16_t quantity, town own);
    int SendFrequency(std::uint8_t frequency, town own);
    int SendCounter(std::int32_t counter, town own);
    int SendHV(std::uint8_t hv, town own);
    int SendIDHV(char x, town own);
    int SendEnergy(float energy, town own);
    int SendIDEnergy(bool raise, town own);
    int SendEnableEControl(bool on, town own);
    int SendResetPEM(town own);
    int SetShutter(bool open, town own);
    int AttenuatorSetPos(std::uint16_t position, town own);
    int AttenuatorSetRatio(float percent, town own);
    int AttenuatorSetEnergy(float energy, town own);
    int AttenuatorInit(std::uint16_t value, town own);
    int SendEnKorrFact(float Refvalue, float MessValue, town own);
    int ResetEnKorrFact(town own);
    int SendEnKorrFact2(float Refvalue, town own);
    int SendBreak(std::uint8_t kind, town own);
    int SendTest(town own);
    int SendNewFill(town own);
    int SendGasmode(std::uint8_t kind, std::uint8_t value, town own);
    int SendtestGasmode(std::uint8_t value, float press, town own);
    int StartSparkGapBreakSearch(std::uint16_t pw, town own);
    int EnableVerGet(town own = nilown);
    int EnableTimeGet(town own = nilown);
    int EnableReleaseGet(town own = nilown);
    int SetPemDataMode(std::uint8_t value, town own);

    // ---- requests (EEPROM, service counters, logger) ----
    int SendEE(std::uint8_t pw, std::uint8_t address, std::uint16_t value, town own);
    int ReadEE(std::uint8_t address, town own);
    int ReadEE2(std::uint16_t address, std::uint16_t count, town own);
    int UpdateEECounter(std::uint8_t pw, town own);
    int ResetServiceCount(std::uint16_t pw, town own);
    int ResetNewFillCount(std::uint16_t pw, town own);
    int SetGasSelect(std::uint16_t pw, std::uint8_t gas, town own);
    int GetEEBlock(town own);
    int GetEEBlock2(std::uint16_t pw, town own);
    int SendEE2(const tZRL_EE_SendData& data, town own);
    int SendLoggerService(const tZRL_EE_SendData& data, town own);
    int StartGetLoggerData(town own);

    // ---- request selection (the device face) ----
    using Wire::TDeviceProtocol::NextRequest;
    // Hands out the next request. offline: the laser does not answer; only the version
    // request is wanted: the waiting requests are dropped (laser on and mode too), except a
    // client's request that makes the laser safe, and a logger read-out ends with its error.
    // pollonly: the status cycle's next request; every other request waits.
    Wire::TRequest NextRequest(bool offline, bool pollonly) override;
    // A request of the operating range (line switch to release text) waits.
    bool RequestPending() const override;
    bool ClientRequestPending() const override;
    // Drops the waiting operating requests (line switch to new fill), except a client's
    // request that makes the laser safe (it waits for the line). Every dropped request of a
    // client is reported through OnRequestDropped, here, when NextRequest(true) drops them and
    // in DropBoundRequests, so that its requester gets its final answer.
    void DropRequests();
    void DropBoundRequests(std::uint32_t now, bool all) override;
    // Once per second: the test-mode check.
    void SecondTick(bool /*active*/) override { CheckServiceMode(); }
    bool getsendbusy(tsendcom kind, town& own) const;
    void CheckServiceMode();

    // ---- reception ----
    // Appends a received chunk and evaluates the oldest complete line; true = faulty reply.
    // A refused parameter (error reply of kind 3) counts as three faulty replies: it is not
    // repeated.
    bool EvaluateReply(std::string_view bytes);
    // The device face: a faulty reply that is the laser's error reply (ESC ESC kind) is its
    // refusal; any other faulty reply is none.
    Wire::TExchangeOutcome JudgeReply(std::string_view bytes) override {
        if (!EvaluateReply(bytes)) return Wire::TExchangeOutcome::Ok;
        return FErrorKind != 0 ? Wire::TExchangeOutcome::Faulty : Wire::TExchangeOutcome::Timeout;
    }
    // Appends the characters and copies the oldest complete line (with its CR) to dest;
    // returns its length, 0 when no complete line is in the ring.
    std::size_t TransferToRxBuffer(std::span<char> dest, std::string_view source);
    std::size_t RxInCount() const { return FRxInCount; }
    std::size_t RxInIdx() const { return FRxInIdx; }
    std::size_t RxOutIdx() const { return FRxOutIdx; }

    // Release number of a release text (stores FNewVersion, see the release reply).
    float ConvertNewVersion(std::string_view text);

    // ---- value conversions with this laser's classes ----
    float enerkonv(std::uint16_t raw) const;
    std::uint16_t enerkonvshort(std::uint16_t raw);
    float enerkonvlong(std::uint16_t raw) const;
    std::uint16_t enerrekonv(float energy) const;
    std::uint16_t enerrekonvlong(float energy) const;
    float presskonv(std::uint16_t raw) const;
    std::uint8_t pressrekonv(float pressure) const;
    float hvkonv(std::uint16_t raw) const;
    double Tempkonv(std::uint16_t raw) const;

    // ---- energy statistics (histogram, figures, series; EnScale lives there too) ----
    void CalcSD(double time, std::uint16_t eclass, float energy) {
        FStats.CalcSD(time, eclass, energy);
    }
    void ClearSD() { FStats.ClearSD(); }
    void ClearEnergyDev() { FStats.ClearEnergyDev(); }
    TEnergyStatistics& EnergyStats() { return FStats; }
    const TEnergyStatistics& EnergyStats() const { return FStats; }

    // ---- notifications (an empty one is skipped) ----
    TNotifyEvent OnGetStatus, OnGetVersion, OnGetRelease, OnGetTime, OnGetSerNumber, OnGetCRC16;
    TOnEEevent OnGetEE;
    TNotifyEvent OnGetLoggerDataEE, OnGetLoggerDataEe_Error;
    TNotifyEvent OngetSD, OnSDCleared, OnEnDevCleared, OnGetPemData;
    TOnRequestDropped OnRequestDropped;

    // ---- decoded modes ----
    bool FlashMode() const { return bFlashMode; }  // boot (firmware-loading) mode
    bool TestSoftware() const { return bTestSoftware; }
    bool PemDataMode() const { return bGetPemDataMode; }
    bool AttenuationReleased() const { return FAttenuationReleased; }
    bool JouleUnits() const { return MyJouleUse; }
    bool StepperError() const { return bStepperError; }
    bool LoggerTransferActive() const { return bLoggerDataActiv; }
    // Test (service) mode wanted by the clients; the second tick asks the laser for it.
    bool TestModeWanted() const { return fTestModeSetValue; }
    void SetTestModeWanted(bool on) { fTestModeSetValue = on; }

private:
    bool fTestModeSetValue = false;     // test (service) mode wanted by the clients
    bool bFlashMode = false;            // controller in boot (firmware-loading) mode
    bool bTestSoftware = false;         // controller runs test firmware
    bool bGetPemDataMode = false;       // energy-monitor data mode on
    bool FAttenuationReleased = false;  // attenuator option enabled
    bool MyJouleUse = false;            // energies in the unit of energy classes 4-7
    bool bStepperError = false;         // attenuator stepper error
    // logger read-out
    bool bLoggerDataActiv = false;
    std::uint16_t ui_ActLogSendIdx = 0;
    std::uint16_t ui_ActLogReadingOffset = 0;
    std::uint16_t ui_ActReadedIdx = 0;
    std::uint16_t ui_LoggerActiveTimeOutCounter = 0;

    struct TScratch;

    // slots
    bool accept(tsendcom kind) const { return !sendenab[kind]; }
    int commit(tsendcom kind, town own);
    void mark(tsendcom kind) { sendenab[kind] = true; }
    void dropslot(std::size_t k);
    // A decoder notes a follow-up request; schedulefollowups() sets it once decoding is done.
    void want(tsendcom kind) { fwanted[kind] = true; }
    void schedulefollowups();
    std::span<char> slot(tsendcom kind) { return sendcomand[kind]; }
    void clearstatistics();
    // Drops the pending slots first..last (a client's request that makes the laser safe
    // stays) and reports each client's request.
    void dropslots(int first, int last);
    // Ends a logger read-out: its requests are dropped.
    void stoplogger();
    int BuildGetLoggerCom1(town own);
    int BuildGetLoggerCom2(town own);
    void CheckLoggerDataCommand();
    void buildfixedframes();

    // shared areas
    TLaserStatus2& ls2();
    tZRL_EE_Daten1& eeimage();
    std::uint8_t* logarea();
    tPemDataRec& pemrec();
    static void setLongflag(std::int32_t& word, std::uint32_t mask, bool on);
    void setStatusFlag(std::uint32_t mask, bool on);
    void setErrorFlag(std::uint32_t mask, bool on);
    void fire(const TNotifyEvent& ev) {
        if (ev) ev(*this);
    }

    // reception and decoders
    bool evaluateshort(std::string_view line);
    bool evaluatedata(std::string_view line);
    void countreply(bool faulty);
    class TStatusReply;  // the field decoders and layouts of one status reply
    bool getstatus(std::string_view line);
    void statusformatA(std::uint32_t v);
    void statusformatB(std::uint32_t v);
    void statusformatC(std::uint32_t v);
    void statusformatD(std::uint16_t v);
    void setmode(std::uint8_t nibble);
    void afterstatus(bool faulty);
    bool getver(std::string_view line, std::uint8_t data);
    void SetFlashmode(std::string_view line);
    bool getrelease(std::string_view line);
    bool getRelTxt(std::string_view line);
    bool gettime(std::string_view line);
    bool getPemData(std::string_view line);
    bool getEEdata(std::string_view line);
    bool getEEblock(Wire::TFieldReader& r);
    bool eeblockformat1(Wire::TFieldReader& r);
    bool eeblockformat2(Wire::TFieldReader& r);
    bool getlogger(std::string_view line);
    void setrelease(std::string_view text);
    void setlastype(std::string_view text);
    double now() const;

    TLasAccessCodes FAccess;
    TLasSharedAreas FAreas;
    std::unique_ptr<TScratch> FScratch;
    TDateTimeSource FNow;
    bool FClosing = false;
    TLasState S;
    double FNewVersion = 0;        // release number, 0 until a release text was read
    TLasCaps C = LaserCaps(0, 0);  // worked out from S.Version and FNewVersion
    void setversion(std::uint8_t v) {
        S.Version = v;
        C = LaserCaps(S.Version, FNewVersion);
    }
    void setreleasenumber(double r) {
        FNewVersion = r;
        C = LaserCaps(S.Version, FNewVersion);
    }
    TEnergyStatistics FStats;

    // request slots
    std::array<bool, dSendComCount> sendenab{};
    std::array<bool, dSendComCount> fwanted{};  // follow-ups noted by the decoder of a reply
    bool fwantrelease = false;                  // the version decoder wants the release
    std::array<town, dSendComCount> comowner{};
    std::array<Wire::TRequestTerms, dSendComCount> fterms{};  // of each client request
    std::array<TFrameText, dSendComCount> sendcomand{};
    TFrameText Ftxcom{};
    std::array<char, dLogTextSize> Ftxtxt{};
    tsendcom fsendcom = NOCOM;
    std::uint8_t Fdebugadr = 0;
    bool Fdebugflag = false;

    // reception
    std::array<char, dMaxRxBuffer + 1> RxBuffer{};
    std::array<char, dRxLineSize> RxLine{};
    std::size_t FRxInIdx = 0, FRxOutIdx = 0, FRxInCount = 0;
    std::uint16_t FRxErrorCount = 0;
    char FErrorKind = 0;

    // counters of the reply evaluation and the follow-up requests
    int errorz = 0, statcount = 0, statcount2 = 0;
    int GetPemDataCount = 0;
    int ui_LoggerRecCount = 0;
    bool bDoSendGetEEBLOCK2 = false, bDoSendGetEEBLOCK3 = false, bDoSendGetClockData = false;
};

}  // namespace Laser
