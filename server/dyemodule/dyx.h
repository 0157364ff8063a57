// TDyx, the dye module's protocol object: request frames, the FIFO of one-off commands, the
// standing request slots and the status poll, and the judging and decoding of the module's
// replies. Pure logic: frames out, bytes in; the link controller owns the single instance and
// calls it on one thread.
//
// This stage carries what the link controller needs: the choice of the next frame
// (getsender, checkpipe), reply judging (GetEvaluateRX) with the status, factor, position,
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

namespace Dyx {

class TDyx;

using TNotifyEvent = std::function<void(TDyx& Sender)>;
// Reply handler of a request: param is the error code, 0 = success.
using TReceiveEvent = std::function<void(TDyx& Sender, int param)>;

inline constexpr std::size_t dFrameSize = 281;    // frame of at most 280 characters + NUL
inline constexpr std::size_t dLogTextSize = 301;  // log label + frame + " :==: "
inline constexpr std::size_t dQueueSize = 100;    // ring of the FIFO (holds 99)
inline constexpr std::size_t dTextSize = 33;      // version and serial texts with NUL

// Frame characters.
inline constexpr char wsd1 = '#';
inline constexpr char wsd2 = '<';
inline constexpr char wadr = '%';
inline constexpr char wabs = '@';
inline constexpr char wcr = '\r';
inline constexpr char wesc = 0x1B;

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

struct queueelement {
    TSendCom2 command = NOCOM2;
    TReceiveEvent FOnReceive;
    int param1 = 0;
    int param2 = 0;
    town own{0, 0, 0};
    TFrame sendtxt{};
};

class TDyx {
public:
    TDyx();
    TDyx(const TDyx&) = delete;
    TDyx& operator=(const TDyx&) = delete;

    // ---- link-controller interface ----
    // Hands out the next frame (com), its log text (stxt) and its requester (own).
    // offline: the module does not answer; version and factors are requested again.
    void getsender(std::string_view& com, std::string_view& stxt, bool offline, town& own);
    // The FIFO holds commands or a standing request (ordinals 1..46) is set.
    bool checkpipe() const;
    // Judges the bytes as the reply to the command in flight; true = bad reply.
    bool GetEvaluateRX(const char* p, std::uint16_t len);
    // Once per second; activ: the module is enabled and online.
    void WatchTimer(bool activ);
    std::uint16_t RxErrorCount() const { return FRxErrorCount; }
    void SetRxErrorCount(std::uint16_t n) { FRxErrorCount = n; }
    TSendCom2 sendcommand() const { return fsendcom; }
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

    // ---- decoded fields ----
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

    // Written by the laser shell.
    std::uint8_t ServiceIndex = 0;
    bool bGetService = false;
    bool bGetPositions = false;
    bool bSetKivPos = false;
    bool bsetShgPos = false;

    // ---- notifications (an empty one is skipped) ----
    TNotifyEvent OnGetStatus, OnGetVersion, OnGetServiceData, OnGetData, OnGetSHGArray,
        OnGetDyeNameArray, OnGetDyePropertiesArray, OnGetEnergyKorrArray;

private:
    class TReader;
    int queuecommand(TSendCom2 c, const TFrame& frame, int p1, int p2, TReceiveEvent rxevent,
                     town own);
    bool takequeue(queueelement& e);
    void fire(const TNotifyEvent& ev) {
        if (ev) ev(*this);
    }
    int decodeStatus(TReader& r);
    int decodeFactors(TReader& r);
    int decodePositions(TReader& r);
    int decodeVersion(TReader& r);
    int decodeService(TReader& r);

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
    std::uint8_t oldDyeIdx = 0;
};

}  // namespace Dyx
