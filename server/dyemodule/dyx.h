// TDyx, the dye module's protocol object: request frames, the FIFO of one-off commands, the
// standing request slots and the status poll, and the judging and decoding of the module's
// replies. Pure logic: frames out, bytes in; the link controller owns the single instance and
// calls it on one thread.
//
// This stage carries what the link controller needs: the choice of the next frame
// (NextRequest, RequestPending), reply judging (EvaluateReply) with the status, factor, position,
// version and service-data replies, the offline watch, and the factor and position requests.
// The client sender operations and the table loaders (letters g, a, X, Y, Z) come with the
// full command set; until then those reply letters are judged as unknown (code 12).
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

inline constexpr std::size_t dFrameSize = 281;    // frame of at most 280 characters + NUL
inline constexpr std::size_t dLogTextSize = 301;  // log label + frame + " :==: "
inline constexpr std::size_t dQueueSize = 100;    // ring of the FIFO (holds 99)
inline constexpr std::size_t dTextSize = 33;      // version and serial texts with NUL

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

// What the module's firmware offers, worked out once from its version (major * 1000 + minor)
// whenever a version reply arrives, and read by name.
struct TDyxCaps {
    bool requestedDye = false;      // 1004..1999: the status carries the requested dye
    bool gridCorrection = false;    // above 1003: the factors carry the grid correction
    bool energyCorrection = false;  // above 1005: the status carries the energy correction
    bool generation2 = false;       // above 2000: trigger data and dye list in the status,
                                    //   32-bit positions
    bool serialNumber = false;      // 2004 on: the version reply carries the serial number
};
TDyxCaps DyxCaps(std::int32_t version);

struct queueelement {
    TSendCom2 command = NOCOM2;
    TReceiveEvent FOnReceive;
    int param1 = 0;
    int param2 = 0;
    town own{0, 0, 0};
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
    // Hands out the next frame, its log text and its requester. offline: the module does not
    // answer; version and factors are requested again.
    Wire::TRequest NextRequest(bool offline) override;
    // The FIFO holds commands or a standing request (ordinals 1..46) is set.
    bool RequestPending() const override;
    // Judges the bytes as the reply to the command in flight; true = bad reply.
    bool EvaluateReply(std::string_view bytes) override;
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

    // ---- requests available at this stage ----
    int GetFactors(TReceiveEvent rxevent, town own);
    int GetPositions(TReceiveEvent rxevent, town own);
    // Sets the standing request of a slot (kSendVersion, kSendServiceData1, kSendPositions,
    // kSendFactors); the service-data frame is rebuilt with the current ServiceIndex.
    void RequestSlot(TSendCom2 c);

    // Builds a command frame: header, parameter text, checksum, CR, NUL. False (and an
    // empty frame) when it would not fit.
    static bool BuildFrame(TFrame& out, char letter, std::string_view params);

    // ---- decoded state ----
    const TDyxState& State() const { return D; }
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
    // What the decoder of the reply being judged reported.
    bool fDyeChanged = false;               // the status names another dye: factors wanted
    const TNotifyEvent* fReport = nullptr;  // the notification to fire
};

}  // namespace Dyx
