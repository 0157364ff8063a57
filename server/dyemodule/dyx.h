// TDyx, the dye module's protocol object: request frames, the FIFO of one-off commands, the
// standing request slots and the status poll, and the judging and decoding of the module's
// replies. Pure logic: frames out, bytes in; the link controller owns the single instance and
// calls it on one thread.
//
// The client sender operations queue one frame each (with their local effects on the
// tables); the four tables (SHG positions, dye names, dye properties, energy-correction
// factors) are loaded block by block and watched once per second (SecondTick).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"
#include "server/dyemodule/sendcom2.h"
#include "server/wire/device.h"
#include "server/wire/fields.h"
#include "server/wire/frame.h"

namespace Dyx {

class TDyx;

using TNotifyEvent = std::function<void(TDyx& Sender)>;
// Reply handler of a request: param is the error code, 0 = success.
using TReceiveEvent = std::function<void(TDyx& Sender, int param)>;
// A client's command dropped from the FIFO unsent: its kind, its requester.
using TOnRequestDropped = std::function<void(TDyx& Sender, TSendCom2 kind, town own)>;

inline constexpr std::size_t dFrameSize = 281;    // frame of at most 280 characters + NUL
inline constexpr std::size_t dLogTextSize = 301;  // log label + frame + " :==: "
inline constexpr std::size_t dQueueSize = 100;    // ring of the FIFO (holds 99)
inline constexpr std::size_t dTextSize = 33;      // version and serial texts with NUL
inline constexpr std::size_t dSentTextMax = 16;   // characters of a serial/version text sent

// The high 16 bits of kSetUPrg's long parameter: the module runs a U program only when it
// finds this word there (value1 rides in the low 16 bits).
inline constexpr std::uint16_t dUPrgGuard = 0x5AA5;

// The tables: SHG positions for 400..810 nm, 50 dyes, 53 energy-correction factors.
inline constexpr int dShgFirstWave = 400;
inline constexpr int dShgLastWave = 810;
inline constexpr std::size_t dShgEntries = 411;
inline constexpr std::size_t dDyeEntries = 50;
inline constexpr std::size_t dEnKorrEntries = 53;
inline constexpr std::size_t dDataBytes = 128;   // most bytes of a data block
inline constexpr std::size_t dDyeNameMax = 31;   // characters of a dye name kept
inline constexpr std::size_t dShgBlock = 64;     // entries per SHG block
inline constexpr std::size_t dPropBlock = 10;    // entries per property block
inline constexpr std::size_t dNameBlock = 8;     // names per name block
inline constexpr std::size_t dEnKorrBlock = 32;  // factors per energy block
inline constexpr int dWatchStart = 3;            // seconds to the first load
inline constexpr int dWatchBlock = 5;            // seconds a load may stall
inline constexpr int dWatchReload = 2;           // seconds to the reload after a change

// Frame characters (shared with the laser) and the module's address.
using Wire::wabs;
using Wire::wcr;
using Wire::wsd1;
using Wire::wsd2;
inline constexpr char wadr = Wire::kDyeAddress;
inline constexpr char wesc = Wire::cESC;

// Error codes of reply evaluation.
enum : int {
    dErrNone = 0,
    dErrDecode = 6,
    dErrFrame = 10,
    dErrHeader = 11,
    dErrLetter = 12,
    dErrRange = 14,
    dErrPending = 20
};

using TFrame = std::array<char, dFrameSize>;

// The four tables of the module, in the order the watch serves them.
enum TDyxTable : std::uint8_t { tShg, tDyeNames, tDyeProps, tEnKorr };
inline constexpr std::size_t dTableCount = 4;

// The tables as the module reported them (index 0 is entry 1), each with its check marks
// (entry received).
struct TDyxTables {
    std::array<std::uint16_t, dShgEntries> DYX_SHG_DataArray{};  // [k] = wavelength 400 + k
    std::array<bool, dShgEntries> DYX_CheckArray{};
    std::array<tx_DyeDescription, dDyeEntries> ax_DyeArray{};
    std::array<bool, dDyeEntries> DyeNameCheckArray{};
    std::array<bool, dDyeEntries> DyePropCheckArray{};
    std::array<float, dEnKorrEntries> EnergyKorrArray{};
    std::array<bool, dEnKorrEntries> EnKorrCheckArray{};
};

// Loader state of one table: next start, watch counter (seconds to the next load start;
// 0 = no load pending), filled flag.
struct TTableLoader {
    int next = 1;
    int watch = dWatchStart;
    bool filled = false;
};

// What the module's firmware offers, worked out once from its version (major * 1000 + minor)
// whenever a version reply arrives, and read by name.
struct TDyxCaps {
    bool requestedDye = false;      // 1004..1999: the status carries the requested dye
    bool gridCorrection = false;    // above 1003: the factors carry the grid correction
    bool energyCorrection = false;  // above 1005: the status carries the energy correction
    bool dyeTables = false;         // 2000 on: the dye-name, dye-property and energy tables
    bool generation2 = false;       // above 2000: trigger data and dye list in the status,
                                    //   32-bit positions
    bool serialNumber = false;      // 2004 on: the version reply carries the serial number
};
TDyxCaps DyxCaps(std::int32_t version);

// Checks a raw dye-name block of `count` names: each is two hex digits of a length below 32
// and that many characters 0x20..0x7E, all within `block`. The bytes the names take, or -1
// (a CR or NUL must never reach a frame, and decoding must never run past the block).
int DyeNameBlockLength(std::string_view block, std::size_t count);

struct queueelement {
    TSendCom2 command = NOCOM2;
    TReceiveEvent FOnReceive;
    int param1 = 0;
    int param2 = 0;
    town own{0, 0, 0};
    Wire::TRequestTerms terms;  // of a client's command
    TFrame sendtxt{};
};

// The decoded module state, published read-only (TDyx::State()).
struct TDyxState {
    std::uint8_t uc_DyxMode = 0, uc_DyeIdx = 0, uc_RequestedDyeIdx = 0;
    std::int32_t ul_StatusFlags = 0, ul_ErrorFlags = 0, ul_WarningFlags = 0;
    float f_EnergieAvg = 0, f_EnergieAct = 0, f_SetWaveLength = 0, f_EnergyKorrFact = 0;
    std::uint8_t uc_TRIGGER_Mode = 0;
    std::uint16_t ui_TRIGGER_Frequency = 1;
    std::int32_t ul_TRIGGER_Counts = 0, ul_TRIGGER_ActCounter = 0;
    std::array<std::uint8_t, 5> auc_DyeRequestList{};
    float f_KIVGridConstant = 0, f_KIVWaveToPosFactor = 0, f_KIVWaveOffset = 0;
    float f_KIVGridKorFactor = 0;
    std::int32_t ul_KIV_PosSet = 0, ul_KIV_IGR_Counter = 0;
    std::int16_t ui_SHG_PosSet = 0, ui_SHG_IGR_Counter = 0;
    std::uint8_t uc_RegMotIdx = 0, uc_RegMasterState = 0, uc_RegMode = 0, uc_RegStatus = 0;
    std::int32_t l_RegIGR_Counter = 0, l_RegPosSet = 0, l_RegThetaSet = 0;
    float f_RegOmegaAct = 0, f_RegOmegaMove = 0, f_RegKRegP = 0, f_RegKRegI = 0, f_RegKRegD = 0;
    float f_RegRegP = 0, f_RegRegI = 0, f_RegI = 0, f_RegU = 0;
    std::uint16_t ui_RegPwmOut = 0;
    std::array<std::uint16_t, 6> ui_Test{};
    std::uint8_t uc_wVersion = 0, uc_wSubVersion = 0;
    std::int32_t ul_Configuration = 0;
    std::array<char, dTextSize> auc_VersionsString{};
    std::array<char, dTextSize> auc_SerialNumberString{};
    std::int32_t l_version = 0;
};

class TDyx final : public Wire::TDeviceProtocol {
public:
    TDyx();
    TDyx(const TDyx&) = delete;
    TDyx& operator=(const TDyx&) = delete;

    // ---- the device face ----
    using Wire::TDeviceProtocol::NextRequest;
    // Hands out the next frame, its log text and its requester. offline: the module does not
    // answer; version and factors are requested again. pollonly: the status poll; the FIFO
    // and the standing requests wait.
    Wire::TRequest NextRequest(bool offline, bool pollonly) override;
    // Drops the client commands of the FIFO taken as bounded whose send-by time has passed
    // (all of them when `all`), each reported through OnRequestDropped.
    void DropBoundRequests(std::uint32_t now, bool all) override;
    // The FIFO holds commands or a standing request (ordinals 1..46) is set.
    bool RequestPending() const override;
    // The FIFO holds a client's command.
    bool ClientRequestPending() const override;
    // Judges the bytes as the reply to the command in flight; true = bad reply.
    bool EvaluateReply(std::string_view bytes);
    // The device face: a bad reply is Faulty (the module's final events do not tell a refusal
    // from a garbled reply).
    Wire::TExchangeOutcome JudgeReply(std::string_view bytes) override {
        return EvaluateReply(bytes) ? Wire::TExchangeOutcome::Faulty : Wire::TExchangeOutcome::Ok;
    }
    // Once per second (the offline watch); active: the module is enabled and online.
    void SecondTick(bool active) override;
    std::uint16_t RxErrorCount() const override { return FRxErrorCount; }
    TSendCom2 sendcommand() const { return fsendcom; }
    // What this firmware offers (from l_version).
    const TDyxCaps& Caps() const { return fcaps; }
    // The module's configuration says that it drives the laser itself (bit 0x40).
    bool DrivesLaser() const { return (D.ul_Configuration & 0x40) != 0; }
    // Error code of the last evaluated reply.
    int LastErrorCode() const { return flastcode; }

    // ---- sender operations: each queues one frame and answers 0, or -1 without any effect
    // when the FIFO is full (the caller tries again later); rxevent hears the reply's code,
    // own is the requester ----
    int WriteByte(std::uint16_t adr, std::uint16_t count, const std::uint8_t* data,
                  TReceiveEvent rxevent, town own);
    int ReadBytes(std::uint16_t adr, std::uint16_t count, TReceiveEvent rxevent, town own);
    int SetShutter(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetConfiguration(std::int32_t v, TReceiveEvent rxevent, town own);
    int SetSHGScanMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetDyeIdx(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetKivGridConstant(float v, TReceiveEvent rxevent, town own);
    int SetKivGridKorFactor(float v, TReceiveEvent rxevent, town own);
    int SetKivCalibration(float v, TReceiveEvent rxevent, town own);
    int SetKivCorrection(float v, TReceiveEvent rxevent, town own);
    int SetWaveLength(float v, TReceiveEvent rxevent, town own);
    int SetEnergyKorrfactor(float v, TReceiveEvent rxevent, town own);
    int SetServiceMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    int StartSHGAutoScan(TReceiveEvent rxevent, town own);
    int SetSHGScanDir(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetTrgFrequency(std::uint16_t v, TReceiveEvent rxevent, town own);
    int SetTrgQuantity(std::int32_t v, TReceiveEvent rxevent, town own);
    int SetTrgRepetition(TReceiveEvent rxevent, town own);
    int SetTrgBurst(TReceiveEvent rxevent, town own);
    int SetTrgOff(TReceiveEvent rxevent, town own);
    int SetPosKiv(std::int32_t v, TReceiveEvent rxevent, town own);
    int SetPosShg(std::int32_t v, TReceiveEvent rxevent, town own);
    int SetServicePos(std::int32_t v, TReceiveEvent rxevent, town own);
    int SetServiceRegP(float v, TReceiveEvent rxevent, town own);
    int SetServiceRegI(float v, TReceiveEvent rxevent, town own);
    int SetServiceRegD(float v, TReceiveEvent rxevent, town own);
    int SetServiceRegState(std::uint8_t v, TReceiveEvent rxevent, town own);
    int SetBootMode(std::int32_t v, TReceiveEvent rxevent, town own);
    int ClearShgArray(std::uint16_t v, TReceiveEvent rxevent, town own);
    int ResetDyeList(std::uint16_t v, TReceiveEvent rxevent, town own);
    // count values (at most dShgBlock are sent) from wavelength start on.
    int SetSHGArray(std::uint16_t start, std::uint16_t count, const std::uint16_t* values,
                    TReceiveEvent rxevent, town own);
    int GetSHGArray(std::uint16_t start, std::uint16_t count, TReceiveEvent rxevent, town own);
    // block: count names, each as two hex digits of its length and its characters; the
    // caller has checked it (ParseDyeNames).
    int SetDyeNames(std::uint8_t start, std::uint8_t count, std::string_view block,
                    TReceiveEvent rxevent, town own);
    int GetDyeNameArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent, town own);
    // count entries (at most dPropBlock are sent) from dye index start on.
    int SetDyeProperties(std::uint8_t start, std::uint8_t count, const tx_DyeDescData* entries,
                         TReceiveEvent rxevent, town own);
    int GetDyePropertiesArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                              town own);
    int GetEnergyKorrArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent, town own);
    int StoreShgPos(TReceiveEvent rxevent, town own);
    // value1 in the low 16 bits of the long, dUPrgGuard in the high 16 bits, then value2.
    int SetUPrg(std::uint16_t value1, std::uint8_t value2, TReceiveEvent rxevent, town own);
    int ResetEnKorArray(std::uint16_t v, TReceiveEvent rxevent, town own);
    int SetSerialNumber(std::string_view text, TReceiveEvent rxevent, town own);
    int SetVersionString(std::string_view text, TReceiveEvent rxevent, town own);
    int GetFactors(TReceiveEvent rxevent, town own);
    int GetPositions(TReceiveEvent rxevent, town own);
    // Sends nothing: the SHG table is read again from the module after one second.
    void SHGArrayReload();
    // Whether the FIFO holds a command of this requester (not yet handed out).
    bool Holds(town own) const;
    // Sets the standing request of a slot (kSendVersion, kSendServiceData1, kSendPositions,
    // kSendFactors); the service-data frame is rebuilt with the current ServiceIndex.
    void RequestSlot(TSendCom2 c);

    // Builds a command frame: header, parameter text, checksum, CR, NUL. False (and an
    // empty frame) when it would not fit.
    static bool BuildFrame(TFrame& out, char letter, std::string_view params);

    // ---- decoded state ----
    const TDyxState& State() const { return D; }
    const TDyxTables& Tables() const { return T; }
    const TTableLoader& Loader(TDyxTable t) const { return fload[t]; }
    bool Filled(TDyxTable t) const { return fload[t].filled; }
    // The last data block read with ReadBytes (StartAdr, Count, Data).
    const TDyxDataArray& DataArray() const { return fDyxDataArray; }
    std::int32_t Configuration() const { return D.ul_Configuration; }

    // ---- set by the laser shell ----
    // Index of the service data asked for with kSendServiceData1.
    void SetServiceIndex(std::uint8_t idx) { ServiceIndex = idx; }
    // Poll the service data / the positions with every status poll.
    void SetPollService(bool on) { bGetService = on; }
    bool PollService() const { return bGetService; }
    void SetPollPositions(bool on) { bGetPositions = on; }

    // ---- notifications (an empty one is skipped) ----
    TNotifyEvent OnGetStatus, OnGetVersion, OnGetServiceData, OnGetData, OnGetSHGArray,
        OnGetDyeNameArray, OnGetDyePropertiesArray, OnGetEnergyKorrArray;
    TOnRequestDropped OnRequestDropped;

private:
    int queuecommand(TSendCom2 c, const TFrame& frame, int p1, int p2, TReceiveEvent rxevent,
                     town own);
    bool takequeue(queueelement& e);
    void fire(const TNotifyEvent& ev) {
        if (ev) ev(*this);
    }
    int decodeStatus(Wire::TFieldReader& r);
    int decodeFactors(Wire::TFieldReader& r);
    int decodePositions(Wire::TFieldReader& r);
    int decodeVersion(Wire::TFieldReader& r);
    int decodeService(Wire::TFieldReader& r);
    int decodeData(Wire::TFieldReader& r);
    int decodeTable(TDyxTable t, Wire::TFieldReader& r);
    // Frame of the operation c with the parameter text in buildcom, queued.
    int send(TSendCom2 c, std::string_view params, TReceiveEvent rxevent, town own, int p1 = 0,
             int p2 = 0);
    int sendbyte(TSendCom2 c, std::uint8_t v, TReceiveEvent rxevent, town own);
    int sendlong(TSendCom2 c, std::uint32_t v, TReceiveEvent rxevent, town own);
    int sendsingle(TSendCom2 c, float v, TReceiveEvent rxevent, town own);
    int sendtext(TSendCom2 c, std::string_view text, TReceiveEvent rxevent, town own);
    // Starts a load of table t when its watch counter is 0 or below.
    void StartLoading(TDyxTable t);
    // Requests the block of table t that starts at its next start.
    void requestblock(TDyxTable t);
    // A local change of table t: reload in dWatchReload seconds.
    void changed(TDyxTable t) { fload[t].watch = dWatchReload; }
    const TNotifyEvent& tablenotification(TDyxTable t) const;
    // After a whole block of table t: the next block, or the check of the finished table.
    void blockdone(TDyxTable t);

    std::array<bool, dSendCom2Count> sendenab{};
    std::array<town, dSendCom2Count> comowner{};
    std::array<TReceiveEvent, dSendCom2Count> EventArray{};
    std::array<TFrame, dSendCom2Count> sendcomand{};
    TFrame Ftxcom{};
    std::array<char, dLogTextSize> Ftxtxt{};
    TFrame buildcom{};
    std::array<queueelement, dQueueSize> commandqueue1{};
    std::size_t Qu1InIndex = 0, Qu1OutIndex = 0;
    queueelement fcurrent;  // the entry taken from the FIFO last
    TReceiveEvent FAktReceiveEvent;
    int fPutAdr = 0, fPutSize = 0;
    bool fPriority = false;
    TSendCom2 fsendcom = NOCOM2;
    std::uint16_t errorz = 0;
    std::uint16_t FRxErrorCount = 0;
    int flastcode = 0;
    int ActivCounter = 0;
    TDyxCaps fcaps;
    TDyxState D;
    // Set by the laser shell (bSetKivPos, bsetShgPos: a position was set, keep it).
    std::uint8_t ServiceIndex = 0;
    bool bGetService = false;
    bool bGetPositions = false;
    bool bSetKivPos = false;
    bool bsetShgPos = false;

    std::uint8_t oldDyeIdx = 0;
    TDyxTables T;
    std::array<TTableLoader, dTableCount> fload{};
    TDyxDataArray fDyxDataArray{};
    // What the decoder of the reply being judged reported.
    bool fDyeChanged = false;               // the status names another dye: factors wanted
    const TNotifyEvent* fReport = nullptr;  // the notification to fire
    int fBlock = -1;                        // the table whose block arrived whole
};

}  // namespace Dyx
