// TDyx, the dye module's protocol object: request frames, the FIFO of one-off commands, the
// standing request slots and the status poll, and the judging and decoding of the module's
// replies. Pure logic: frames out, bytes in; the link controller owns the single instance and
// calls it on one thread.
//
// The client sender operations queue one frame each (with their local effects on the
// tables) and answer with a Wire::TSendResult; the replies are read by the pure decoders of
// dyx_replies.h and applied here; the four tables (SHG positions, dye names, dye properties,
// energy-correction factors) are loaded block by block and watched once per second
// (SecondTick).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "clientlib/lasdef/lasdef.h"
#include "server/dyemodule/dyx_replies.h"
#include "server/dyemodule/sendcom2.h"
#include "server/wire/device.h"
#include "server/wire/fields.h"
#include "server/wire/frame.h"
#include "server/wire/sendresult.h"

namespace Dyx {

class TDyx;

using Wire::TSendResult;

using TNotifyEvent = std::function<void(TDyx& Sender)>;
// Reply handler of a request: param is the error code, 0 = success.
using TReceiveEvent = std::function<void(TDyx& Sender, int param)>;
// A client's command dropped from the FIFO unsent: its kind, its requester.
using TOnRequestDropped = std::function<void(TDyx& Sender, TSendCom2 kind, town own)>;

inline constexpr std::size_t dFrameSize = 281;    // frame of at most 280 characters + NUL
inline constexpr std::size_t dLogTextSize = 301;  // log label + frame + " :==: "
inline constexpr std::size_t dQueueSize = 100;    // ring of the FIFO (holds 99)
inline constexpr std::size_t dSentTextMax = 16;   // characters of a serial/version text sent

// The high 16 bits of kSetUPrg's long parameter: the module runs a U program only when it
// finds this word there (value1 rides in the low 16 bits).
inline constexpr std::uint16_t dUPrgGuard = 0x5AA5;

// The blocks the tables (dyx_replies.h) are loaded in.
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

using TFrame = std::array<char, dFrameSize>;

// Loader state of one table: next start, watch counter (seconds to the next load start;
// 0 = no load pending), filled flag.
struct TTableLoader {
    int next = 1;
    int watch = dWatchStart;
    bool filled = false;
};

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
    bool HoldsLine() const override { return DrivesLaser(); }
    // Error code of the last evaluated reply.
    int LastErrorCode() const { return flastcode; }

    // ---- sender operations: each queues one frame and answers taken, or busy without any
    // effect when the FIFO is full (the caller tries again later); rxevent hears the reply's
    // code, own is the requester ----
    TSendResult WriteByte(std::uint16_t adr, std::uint16_t count, const std::uint8_t* data,
                          TReceiveEvent rxevent, town own);
    TSendResult ReadBytes(std::uint16_t adr, std::uint16_t count, TReceiveEvent rxevent, town own);
    TSendResult SetShutter(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetConfiguration(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult SetSHGScanMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetDyeIdx(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetKivGridConstant(float v, TReceiveEvent rxevent, town own);
    TSendResult SetKivGridKorFactor(float v, TReceiveEvent rxevent, town own);
    TSendResult SetKivCalibration(float v, TReceiveEvent rxevent, town own);
    TSendResult SetKivCorrection(float v, TReceiveEvent rxevent, town own);
    TSendResult SetWaveLength(float v, TReceiveEvent rxevent, town own);
    TSendResult SetEnergyKorrfactor(float v, TReceiveEvent rxevent, town own);
    TSendResult SetServiceMode(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult StartSHGAutoScan(TReceiveEvent rxevent, town own);
    TSendResult SetSHGScanDir(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetTrgFrequency(std::uint16_t v, TReceiveEvent rxevent, town own);
    TSendResult SetTrgQuantity(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult SetTrgRepetition(TReceiveEvent rxevent, town own);
    TSendResult SetTrgBurst(TReceiveEvent rxevent, town own);
    TSendResult SetTrgOff(TReceiveEvent rxevent, town own);
    TSendResult SetPosKiv(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult SetPosShg(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult SetServicePos(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult SetServiceRegP(float v, TReceiveEvent rxevent, town own);
    TSendResult SetServiceRegI(float v, TReceiveEvent rxevent, town own);
    TSendResult SetServiceRegD(float v, TReceiveEvent rxevent, town own);
    TSendResult SetServiceRegState(std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult SetBootMode(std::int32_t v, TReceiveEvent rxevent, town own);
    TSendResult ClearShgArray(std::uint16_t v, TReceiveEvent rxevent, town own);
    TSendResult ResetDyeList(std::uint16_t v, TReceiveEvent rxevent, town own);
    // count values (at most dShgBlock are sent) from wavelength start on.
    TSendResult SetSHGArray(std::uint16_t start, std::uint16_t count, const std::uint16_t* values,
                            TReceiveEvent rxevent, town own);
    TSendResult GetSHGArray(std::uint16_t start, std::uint16_t count, TReceiveEvent rxevent,
                            town own);
    // block: count names, each as two hex digits of its length and its characters; the
    // caller has checked it (ParseDyeNames).
    TSendResult SetDyeNames(std::uint8_t start, std::uint8_t count, std::string_view block,
                            TReceiveEvent rxevent, town own);
    TSendResult GetDyeNameArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                                town own);
    // count entries (at most dPropBlock are sent) from dye index start on.
    TSendResult SetDyeProperties(std::uint8_t start, std::uint8_t count,
                                 const tx_DyeDescData* entries, TReceiveEvent rxevent, town own);
    TSendResult GetDyePropertiesArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                                      town own);
    TSendResult GetEnergyKorrArray(std::uint8_t start, std::uint8_t count, TReceiveEvent rxevent,
                                   town own);
    TSendResult StoreShgPos(TReceiveEvent rxevent, town own);
    // value1 in the low 16 bits of the long, dUPrgGuard in the high 16 bits, then value2.
    TSendResult SetUPrg(std::uint16_t value1, std::uint8_t value2, TReceiveEvent rxevent, town own);
    TSendResult ResetEnKorArray(std::uint16_t v, TReceiveEvent rxevent, town own);
    TSendResult SetSerialNumber(std::string_view text, TReceiveEvent rxevent, town own);
    TSendResult SetVersionString(std::string_view text, TReceiveEvent rxevent, town own);
    TSendResult GetFactors(TReceiveEvent rxevent, town own);
    TSendResult GetPositions(TReceiveEvent rxevent, town own);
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
    TSendResult queuecommand(TSendCom2 c, const TFrame& frame, int p1, int p2,
                             TReceiveEvent rxevent, town own);
    bool takequeue(queueelement& e);
    void fire(const TNotifyEvent& ev) {
        if (ev) ev(*this);
    }
    // The payload of a good frame decoded by its letter and applied; the code of the reply.
    int applyreply(char letter, std::string_view payload);
    int applystatus(const TDyxDecoded& x);
    int applypositions(const TDyxDecoded& x);
    int applyversion(const TDyxDecoded& x);
    // A table block decoded (DecodeTableBlock) and applied: the tables, the loader, the block.
    int applytable(TDyxTable t, std::string_view payload);
    // Frame of the operation c with the parameter text in buildcom, queued.
    TSendResult send(TSendCom2 c, std::string_view params, TReceiveEvent rxevent, town own,
                     int p1 = 0, int p2 = 0);
    TSendResult sendbyte(TSendCom2 c, std::uint8_t v, TReceiveEvent rxevent, town own);
    TSendResult sendlong(TSendCom2 c, std::uint32_t v, TReceiveEvent rxevent, town own);
    TSendResult sendsingle(TSendCom2 c, float v, TReceiveEvent rxevent, town own);
    TSendResult sendtext(TSendCom2 c, std::string_view text, TReceiveEvent rxevent, town own);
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
    // What the application of the reply being judged reported.
    bool fDyeChanged = false;               // the status names another dye: factors wanted
    const TNotifyEvent* fReport = nullptr;  // the notification to fire
    int fBlock = -1;                        // the table whose block arrived whole
};

}  // namespace Dyx
