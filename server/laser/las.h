// TLas, the laser protocol object: one request slot per request kind with its frame and
// requester, the choice of the next request (NextRequest), the receive ring and the decoders
// of every laser reply, the version/release data, EEPROM and logger transfers and the energy
// statistics fed from the replies. Pure logic: bytes in, frames out. The server shell owns the
// single instance and hands it to the link controller, which calls it on one thread.
//
// Request operations answer with a Wire::TSendResult (taken; busy while the slot is still
// pending; refused for a value the laser never takes). Replies are handed in with
// EvaluateReply, which returns true for a faulty reply (JudgeReply on the device face): the pure
// decoders of replies.h read them, TLas applies what they read to its state (State()). TLas writes
// no status record of the shared block: the shell publishes both status records from State()
// (Status2Of builds the second one). TLas is one of the devices behind the device face of
// server/wire.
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
#include "server/laser/replies.h"
#include "server/laser/sendcom.h"
#include "server/wire/device.h"
#include "server/wire/sendresult.h"

namespace Wire {
class TFieldReader;
}

namespace Laser {

using Wire::TSendResult;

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

// Areas of the shared block that TLas writes in place: bulk data that clients read after the
// event that announces it (the EEPROM image, the logger records, the energy monitor's readings,
// the energy series and histogram). A null pointer means the area is not published; TLas then
// writes a private stand-in (EEPROM image, logger area, energy-monitor record) or, for the
// energy series, records nothing.
struct TLasSharedAreas {
    // Not written by TLas: the shell publishes the second status record from State() (the
    // link controller still takes its address from here).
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
    // the second status record's own values (TLaserStatus2; Status2Of builds the record). Each
    // is changed only by the reply or request that carries it.
    std::int32_t StatusFlags1 = 0;  // maskN_ bits of ul_StatusFlags1 (not the line's offline bit)
    std::int32_t ErrorFlags1 = 0;   // maskN_ bits of ul_ErrorFlags1
    std::int32_t PulseCounter = 0;  // as the last status reply gave it (Counter also follows
                                    //   the counter request)
    float LaserVoltage = 0, Temperature2 = 0;
    std::uint8_t AttenuatorStatus = 0;  // bit 7: stepper error
    std::uint16_t AttenuatorSetPos = 0, AttenuatorActPos = 0;
    float AttenuatorRatio = 0;  // per cent
    std::uint16_t PemSerialNumber = 0;
    std::uint8_t ProzMode = 0;                    // of the version reply's extension
    std::uint8_t LaserType1 = 0, LaserType2 = 0;  // of the last release data that carried them
    float fVersion = 0;                           // the release number as the texts gave it
    std::array<char, 10> VerText{};               // the release text of the release replies
    std::array<char, 34> LasTypeText{};           // the type text of the release replies
    std::uint16_t LoggerEvents = 0;               // the logger's event count (clock reply)
    std::uint16_t ActLogReadingCount = 0;         // logger records still to request
    std::uint8_t ActYear = 0, ActMon = 0, ActDay = 0, ActHour = 0, ActMin = 0, ActSec = 0;
};

// The second status record (TLaserStatus2) as the state gives it. The link controller's offline
// bit and ul_StatusFlags2 are the shell's to add.
TLaserStatus2 Status2Of(const TLasState& s);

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
    bool RefusedForGood() const override { return FRefused; }
    char ErrorKind() const { return FErrorKind; }
    std::string_view Txcom() const { return frameview(Ftxcom); }
    std::string_view Txtxt() const { return frameview(Ftxtxt); }

    // ---- requests (operating the laser); SetPemDataMode has only its local effect ----
    TSendResult SendLaser(bool on, town own);
    TSendResult Sendmode(std::uint8_t mode, town own);
    TSendResult Sendline(bool online, town own);
    TSendResult SendQuantity(std::uint16_t quantity, town own);
    TSendResult SendFrequency(std::uint8_t frequency, town own);
    TSendResult SendCounter(std::int32_t counter, town own);
    TSendResult SendHV(std::uint8_t hv, town own);
    TSendResult SendIDHV(char x, town own);
    TSendResult SendEnergy(float energy, town own);
    TSendResult SendIDEnergy(bool raise, town own);
    TSendResult SendEnableEControl(bool on, town own);
    TSendResult SendResetPEM(town own);
    TSendResult SetShutter(bool open, town own);
    TSendResult AttenuatorSetPos(std::uint16_t position, town own);
    TSendResult AttenuatorSetRatio(float percent, town own);
    TSendResult AttenuatorSetEnergy(float energy, town own);
    TSendResult AttenuatorInit(std::uint16_t value, town own);
    TSendResult SendEnKorrFact(float Refvalue, float MessValue, town own);
    TSendResult ResetEnKorrFact(town own);
    TSendResult SendEnKorrFact2(float Refvalue, town own);
    TSendResult SendBreak(std::uint8_t kind, town own);
    TSendResult SendTest(town own);
    TSendResult SendNewFill(town own);
    TSendResult SendGasmode(std::uint8_t kind, std::uint8_t value, town own);
    TSendResult SendtestGasmode(std::uint8_t value, float press, town own);
    TSendResult StartSparkGapBreakSearch(std::uint16_t pw, town own);
    TSendResult EnableVerGet(town own = nilown);
    TSendResult EnableTimeGet(town own = nilown);
    TSendResult EnableReleaseGet(town own = nilown);
    TSendResult SetPemDataMode(std::uint8_t value, town own);

    // ---- requests (EEPROM, service counters, logger) ----
    TSendResult SendEE(std::uint8_t pw, std::uint8_t address, std::uint16_t value, town own);
    TSendResult ReadEE(std::uint8_t address, town own);
    TSendResult ReadEE2(std::uint16_t address, std::uint16_t count, town own);
    TSendResult UpdateEECounter(std::uint8_t pw, town own);
    TSendResult ResetServiceCount(std::uint16_t pw, town own);
    TSendResult ResetNewFillCount(std::uint16_t pw, town own);
    TSendResult SetGasSelect(std::uint16_t pw, std::uint8_t gas, town own);
    TSendResult GetEEBlock(town own);
    TSendResult GetEEBlock2(std::uint16_t pw, town own);
    TSendResult SendEE2(const tZRL_EE_SendData& data, town own);
    TSendResult SendLoggerService(const tZRL_EE_SendData& data, town own);
    TSendResult StartGetLoggerData(town own);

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
    void DropRequests() override;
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
    TSendResult commit(tsendcom kind, town own);
    void mark(tsendcom kind) { sendenab[kind] = true; }
    void dropslot(std::size_t k);
    // A reply calls for a follow-up request; schedulefollowups() sets it once the reply is
    // applied.
    void want(tsendcom kind) { fwanted[kind] = true; }
    void schedulefollowups();
    std::span<char> slot(tsendcom kind) { return sendcomand[kind]; }
    void clearstatistics();
    // Drops the pending slots first..last (a client's request that makes the laser safe
    // stays) and reports each client's request.
    void dropslots(int first, int last);
    // Ends a logger read-out: its requests are dropped.
    void stoplogger();
    TSendResult BuildGetLoggerCom1(town own);
    TSendResult BuildGetLoggerCom2(town own);
    void CheckLoggerDataCommand();
    void buildfixedframes();

    // shared areas (bulk data written in place) and the state's flag words
    tZRL_EE_Daten1& eeimage();
    std::uint8_t* logarea();
    tPemDataRec& pemrec();
    static void setLongflag(std::int32_t& word, std::uint32_t mask, bool on);
    void setStatusFlag(std::uint32_t mask, bool on);
    void setErrorFlag(std::uint32_t mask, bool on);
    void fire(const TNotifyEvent& ev) {
        if (ev) ev(*this);
    }

    // reception; each reply decoded (replies.h), then applied to the state
    bool evaluateshort(std::string_view line);
    bool evaluatedata(std::string_view line);
    void countreply(bool faulty);
    bool getstatus(std::string_view line);
    void applywords(const TStatusFields& f);
    void applyvalues(const TStatusFields& f);
    void applyenergies(const TStatusFields& f);
    void applyidentity(const TStatusFields& f);
    void applyattenuator(const TStatusFields& f);
    void statusformatA(std::uint32_t v);
    void statusformatB(std::uint32_t v);
    void statusformatC(std::uint32_t v);
    void statusformatD(std::uint16_t v);
    void setmode(std::uint8_t nibble);
    void afterstatus(bool faulty);
    bool getver(std::string_view line, std::uint8_t data);
    void SetFlashmode(std::string_view line);
    bool getrelease(std::string_view line);
    bool releasetypes(const TReleaseFields& f);
    bool release189(const TReleaseFields& f);
    bool release186(const TReleaseFields& f);
    bool release178(const TReleaseFields& f);
    bool releaseold(const TReleaseFields& f);
    bool getRelTxt(std::string_view line);
    bool gettime(std::string_view line);
    bool getPemData(std::string_view line);
    bool getEEdata(std::string_view line);
    bool getlogger(std::string_view line);
    bool getclock(std::string_view line);
    bool getloggerrecord(std::string_view line);
    void setrelease(std::string_view text);
    void setlastype(std::string_view text);
    double now() const;

    TLasAccessCodes FAccess;
    TLasSharedAreas FAreas;
    std::unique_ptr<TScratch> FScratch;
    TDateTimeSource FNow;
    bool FClosing = false;
    TLasState S;
    friend struct TLasTestPeer;    // tests preset the state's flag words through it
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
    bool FRefused = false;  // the last reply refused a parameter

    // counters of the reply evaluation and the follow-up requests
    int errorz = 0, statcount = 0, statcount2 = 0;
    int GetPemDataCount = 0;
    int ui_LoggerRecCount = 0;
    bool bDoSendGetEEBLOCK2 = false, bDoSendGetEEBLOCK3 = false, bDoSendGetClockData = false;
};

}  // namespace Laser
