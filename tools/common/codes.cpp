// The tools' tables of command and event codes and the parsing of command values.
#include "tools/common/codes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr TCommandInfo kCommands[] = {
    {"kxcom_kestran_load", 0x1098, TParamKind::None},
    {"kxcom_Set_comport", 0x1000, TParamKind::B1},
    {"kxcom_tx_enable", 0x1005, TParamKind::B1},
    {"kxcom_Set_autosave", 0x1006, TParamKind::B1},
    {"kxcom_set_timer1", 0x1007, TParamKind::I1},
    {"kxcom_set_timer2", 0x1008, TParamKind::I1},
    {"kxcom_Energy_Calwindow", 0x1039, TParamKind::None},
    {"kxcom_HideBootmodeWarning", 0x1085, TParamKind::B1},
    {"kxcom_prot_open", 0x1094, TParamKind::None},
    {"kxcom_prot_close", 0x1095, TParamKind::None},
    {"kxcom_prot_clear", 0x1096, TParamKind::None},
    {"kxcom_prot_enable", 0x1097, TParamKind::B1},
    {"kxcom_close", 0x1099, TParamKind::None},
    {"kxcom_commcheck", 0x109A, TParamKind::B1},
    {"kxcom_prot_sys", 0x109B, TParamKind::B1},
    {"kxcom_sernocontrol", 0x1100, TParamKind::B1},
    {"kxcom_setdebug", 0x1200, TParamKind::B1B2},
    {"kxcom_set_testmode", 0x1456, TParamKind::None},
    {"kxcom_set_service_mode", 0x1463, TParamKind::B1},
    {"DyxCom_SetGetPositions", 0x810A, TParamKind::B1},
    {"DyxCom_SetGetService", 0x8150, TParamKind::B1},
    {"DyxCom_SetServiceIdx", 0x8151, TParamKind::B1},
    {"kxcom_SET_ENERGY_CORRFACT", 0x1029, TParamKind::R1},
    {"kxcom_ClearSD", 0x1040, TParamKind::None},
    {"kxcom_SetSDInterval", 0x1041, TParamKind::L1},
    {"kxcom_GetSDElement", 0x1042, TParamKind::B1},
    {"kxcom_ClearEnergyDeviation", 0x1045, TParamKind::None},
    {"kxcom_set_GetPemDataMode", 0x1050, TParamKind::B1},
    {"kxcom_GetRelease", 0x4000, TParamKind::None},
    {"kxcom_OpenSparkGapAdjustment", 0x1190, TParamKind::None},
    {"kxcom_ONLINE", 0x1010, TParamKind::None},
    {"kxcom_OFFLINE", 0x1011, TParamKind::None},
    {"kxcom_LASER_ON", 0x1012, TParamKind::None},
    {"kxcom_LASER_OFF", 0x1013, TParamKind::None},
    {"kxcom_BURST", 0x1014, TParamKind::None},
    {"kxcom_REPETITION", 0x1015, TParamKind::None},
    {"kxcom_OFF", 0x1016, TParamKind::None},
    {"kxcom_SEND_FREQUENCY", 0x1017, TParamKind::B1},
    {"kxcom_SetFrequency", 0x1017, TParamKind::B1},
    {"kxcom_SEND_QUANTITY", 0x1018, TParamKind::W1},
    {"kxcom_SetQuantity", 0x1018, TParamKind::W1},
    {"kxcom_WatchMode", 0x1019, TParamKind::None},
    {"kxcom_NEW_FILL", 0x1020, TParamKind::None},
    {"kxcom_send_counter", 0x1021, TParamKind::L1},
    {"kxcom_EXTTRIG", 0x1022, TParamKind::None},
    {"kxcom_GASMODE", 0x1023, TParamKind::B1B2},
    {"kxcom_ENERGY_ON", 0x1030, TParamKind::None},
    {"kxcom_ENERGY_OFF", 0x1031, TParamKind::None},
    {"kxcom_RESET_PEM_ERROR", 0x1032, TParamKind::None},
    {"kxcom_INC_HV", 0x1033, TParamKind::None},
    {"kxcom_DEC_HV", 0x1034, TParamKind::None},
    {"kxcom_SET_HV", 0x1035, TParamKind::B1},
    {"kxcom_INC_ENERGY", 0x1036, TParamKind::None},
    {"kxcom_DEC_ENERGY", 0x1037, TParamKind::None},
    {"kxcom_SET_ENERGY", 0x1038, TParamKind::R1},
    {"kxcom_OpenShutter", 0x103C, TParamKind::None},
    {"kxcom_CloseShutter", 0x103D, TParamKind::None},
    {"kxcom_RESET_ENERGY_CORRFACT", 0x1047, TParamKind::None},
    {"kxcom_BREAK1", 0x1090, TParamKind::None},
    {"kxcom_BREAK2", 0x1091, TParamKind::None},
    {"kxcom_BREAK3", 0x1092, TParamKind::None},
    {"kxcom_test", 0x1093, TParamKind::None},
    {"kxcom_TESTGASMODE", 0x1300, TParamKind::B2W2},
    {"kxcom_SET_HV_TM", 0x1470, TParamKind::B1},
    {"kxcom_BREAK4", 0x1500, TParamKind::None},
    {"kxcom_AttenuatorSetPos", 0x1850, TParamKind::W1},
    {"kxcom_AttenuatorSetRatio", 0x1851, TParamKind::R1},
    {"kxcom_AttenuatorSetEnergy", 0x1852, TParamKind::R1},
    {"kxcom_AttenuatorInit", 0x1855, TParamKind::W1},
    {"kxcom_ReadEE", 0x34AD, TParamKind::B1},
    {"kxcom_ReadEE2", 0x34AF, TParamKind::W1W2},
    {"kxcom_UpdateCounterEE", 0x35CE, TParamKind::B1},
    {"kxcom_ResetService", 0x394A, TParamKind::W1},
    {"kxcom_ResetNewFillCount", 0x3A92, TParamKind::W1},
    {"kxcom_GetEEBlock", 0x3C56, TParamKind::None},
    {"kxcom_GetEEBlock2", 0x3C58, TParamKind::W1},
    {"kxcom_SetGasSelect", 0x3DC7, TParamKind::W1B4},
    {"kxcom_WriteEE", 0x3E7F, TParamKind::B1B2W2},
    {"kxcom_SetEnergycorrfact", 0x4002, TParamKind::R1},
    {"ZrlCom_GetLoggerData", 0x4801, TParamKind::None},
    {"DyxCom_SetWaveLength", 0x8101, TParamKind::R1},
    {"DyxCom_SetShutter", 0x8102, TParamKind::B1},
    {"DyxCom_GetPositions", 0x810B, TParamKind::None},
    {"DyxCom_SetEnergyKorrfactor", 0x8110, TParamKind::R1},
    {"DyxCom_StoreShgPos", 0x8111, TParamKind::None},
    {"DyxCom_SetDyeIdx", 0x8112, TParamKind::B1},
    {"DyxCom_SetKivGridConstant", 0x8120, TParamKind::R1},
    {"DyxCom_SetKivCalibration", 0x8121, TParamKind::R1},
    {"DyxCom_SetPosKIV", 0x8122, TParamKind::L1},
    {"DyxCom_setPosSHG", 0x8123, TParamKind::L1},
    {"DyxCom_SetMode", 0x8124, TParamKind::B1},
    {"DyxCom_SetSHGScanMode", 0x8125, TParamKind::B1},
    {"DyxCom_StartSHGAutoScan", 0x8126, TParamKind::None},
    {"DyxCom_SetServiceMode", 0x8127, TParamKind::B1},
    {"DyxCom_SetSHGScanDir", 0x8128, TParamKind::B1},
    {"DyxCom_ClearShgArray", 0x812A, TParamKind::I1},
    {"DyxCom_SetKivGridKorFactor", 0x812B, TParamKind::R1},
    {"DyxCom_ResetEnKorArray", 0x812C, TParamKind::I1},
    {"DyxCom_SetKivCorrection", 0x812D, TParamKind::R1},
    {"DyxCom_SetConfiguration", 0x8130, TParamKind::L1},
    {"DyxCom_SetTrgFrequency", 0x8140, TParamKind::I1},
    {"DyxCom_SetTrgQuantity", 0x8141, TParamKind::L1},
    {"DyxCom_SetTrgRepetition", 0x8142, TParamKind::None},
    {"DyxCom_SetTrgBurst", 0x8143, TParamKind::None},
    {"DyxCom_SetTrgOff", 0x8144, TParamKind::None},
    {"DyxCom_SetServicePos", 0x8152, TParamKind::L1},
    {"DyxCom_SetServiceRegP", 0x8153, TParamKind::R1},
    {"DyxCom_SetServiceRegI", 0x8154, TParamKind::R1},
    {"DyxCom_SetServiceRegD", 0x8155, TParamKind::R1},
    {"DyxCom_SetServiceRegState", 0x8156, TParamKind::B1},
    {"DyxCom_SetBootMode", 0x8234, TParamKind::L1},
    {"DyxCom_ResetDyeList", 0x8338, TParamKind::I1},
    {"DyxCom_SetUPrg", 0x8376, TParamKind::I1W2},
    {"DyxCom_GetSHGArray", 0xB001, TParamKind::W1W2},
    {"DyxCom_GetData", 0xB080, TParamKind::I1W2},
    {"DyxCom_SHGArrayReload", 0xB100, TParamKind::W1},
    {"DyxCom_SetSHGArray", 0xC002, TParamKind::Block},
    {"DyxCom_SetDyeProperties", 0xC003, TParamKind::Block},
    {"DyxCom_SetDyeNameArray", 0xC004, TParamKind::Block},
    {"DyxCom_SetEnKorrArray", 0xC005, TParamKind::Block},
    {"DyxCom_SetData", 0xD002, TParamKind::Block},
    {"DyxCom_SetSerialNumber", 0xE001, TParamKind::Block},
    {"DyxCom_SetVersionString", 0xE002, TParamKind::Block},
    {"ZrlCom_SetEE", 0xE800, TParamKind::Block},
    {"ZrlCom_LoggerService", 0xE830, TParamKind::Block},
};

struct TEventInfo {
    uint8_t code;
    const char* name;
};

constexpr TEventInfo kEvents[] = {
    {48, "event_blink1"},
    {49, "event_blink2"},
    {50, "event_getWUtime"},
    {51, "event_getRelease"},
    {52, "event_getVersion"},
    {53, "event_Get_Kestran_status"},
    {54, "event_get_system_status"},
    {55, "event_getSerNo"},
    {56, "event_getcrc16"},
    {64, "event_TX_Flash_on"},
    {65, "event_TX_Flash_off"},
    {66, "event_RX_Flash_on"},
    {67, "event_RX_Flash_off"},
    {68, "event_RX_Timeout_on"},
    {69, "event_RX_Timeout_off"},
    {80, "event_RX_offline"},
    {81, "event_RX_online"},
    {82, "event_set_comport"},
    {96, "event_RX_OK"},
    {101, "event_syscommand_OK"},
    {102, "event_command_queued"},
    {112, "event_kestran_closed"},
    {117, "event_getEE"},
    {118, "event_getEE2"},
    {119, "event_getLoggerData"},
    {120, "event_getLoggerDataError"},
    {122, "event_getSD"},
    {123, "event_SDCleared"},
    {124, "event_getSDElement"},
    {125, "event_EnDevCleared"},
    {126, "event_getPemData"},
    {128, "event_RX_Error"},
    {129, "event_error_nosupport"},
    {130, "event_error_command_fail"},
    {131, "event_error_unknow_command"},
    {132, "event_error_command_busy"},
    {133, "event_error_command_queue"},
    {134, "event_error_getstatus"},
    {161, "event_Dyx_GetStatus"},
    {162, "event_Dyx_GetVersion"},
    {176, "event_Dyx_TX_Flash_on"},
    {177, "event_Dyx_TX_Flash_off"},
    {178, "event_Dyx_RX_Flash_on"},
    {179, "event_Dyx_RX_Flash_off"},
    {180, "event_Dyx_RX_Timeout_on"},
    {181, "event_Dyx_RX_Timeout_off"},
    {182, "event_Dyx_RX_offline"},
    {183, "event_Dyx_RX_online"},
    {184, "event_Dyx_RX_OK"},
    {185, "event_Dyx_Rx_Error"},
    {224, "event_Dyx_GetData"},
    {232, "event_Dyx_GetSHGArray"},
    {233, "event_Dyx_SHGArrayLoaded"},
    {234, "event_Dyx_DyeNameArrayLoaded"},
    {235, "event_Dyx_DyePropertiesArrayLoaded"},
    {236, "event_Dyx_EnergyKorrArrayLoaded"},
};

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view withoutPrefix(std::string_view n) {
    for (std::string_view p : {"kxcom_", "DyxCom_", "ZrlCom_"}) {
        if (n.size() > p.size() && sameText(n.substr(0, p.size()), p)) return n.substr(p.size());
    }
    return n;
}

std::optional<long long> parseInteger(std::string_view t) {
    std::string s(t);
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != 0) return std::nullopt;
    return v;
}

std::vector<std::string_view> splitCommas(std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t c = v.find(',', start);
        out.push_back(v.substr(start, c == std::string_view::npos ? v.size() - start : c - start));
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    return out;
}

}  // namespace

std::optional<TCommandInfo> FindCommand(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        auto v = parseInteger(text);
        if (!v || *v < 1 || *v > 0xFFFF) return std::nullopt;
        for (const auto& c : kCommands)
            if (c.code == *v) return c;
        return TCommandInfo{"", static_cast<uint16_t>(*v),
                            *v >= 0xC000 ? TParamKind::Block : TParamKind::L1};
    }
    const std::string_view want = withoutPrefix(text);
    for (const auto& c : kCommands)
        if (sameText(withoutPrefix(c.name), want)) return c;
    return std::nullopt;
}

std::string RegistrationText(uint16_t result) {
    const std::string code = " (" + std::to_string(result) + ")";
    switch (result) {
        case err_appl_register_full:
            return "the server's client table is full" + code;
        case err_appl_Mutextimeout:
            return "the shared block's mutex timed out" + code;
        case err_dll_no_init:
            return "no server: the library is not ready or kestran32 did not start" + code;
        default:
            return "registration failed" + code;
    }
}

std::string EventName(uint8_t code) {
    for (const auto& e : kEvents)
        if (e.code == code) return e.name;
    return "event_" + std::to_string(code);
}

const char* ParamKindText(TParamKind kind) {
    switch (kind) {
        case TParamKind::None:
            return "";
        case TParamKind::B1:
            return "B1 (0..255)";
        case TParamKind::W1:
            return "w1 (0..65535)";
        case TParamKind::I1:
            return "i1 (-32768..32767)";
        case TParamKind::L1:
            return "l1 (32-bit integer)";
        case TParamKind::R1:
            return "r1 (real)";
        case TParamKind::B1B2:
            return "B1,B2";
        case TParamKind::W1W2:
            return "w1,w2";
        case TParamKind::B1B2W2:
            return "B1,B2,w2";
        case TParamKind::W1B4:
            return "w1,B4";
        case TParamKind::B2W2:
            return "B2,w2";
        case TParamKind::I1W2:
            return "i1,w2";
        case TParamKind::Block:
            return "140-byte block (--block-file)";
    }
    return "";
}

std::optional<tparam> ParseParam(TParamKind kind, std::string_view value, std::string& error) {
    tparam p{};
    if (kind == TParamKind::None || kind == TParamKind::Block) {
        if (!value.empty()) {
            error = "this command takes no value";
            return std::nullopt;
        }
        return p;
    }
    if (value.empty()) {
        error = std::string("this command needs a value: ") + ParamKindText(kind);
        return std::nullopt;
    }
    if (kind == TParamKind::R1) {
        std::string s(value);
        char* end = nullptr;
        errno = 0;
        const float f = std::strtof(s.c_str(), &end);
        if (errno != 0 || end == s.c_str() || *end != 0 || !std::isfinite(f)) {
            error = "not a real number: " + s;
            return std::nullopt;
        }
        p.r1 = f;
        return p;
    }
    const auto parts = splitCommas(value);
    struct Field {
        long long lo, hi;
    };
    auto get = [&](std::size_t i, Field f, long long& out) {
        auto v = parseInteger(parts[i]);
        if (!v || *v < f.lo || *v > f.hi) {
            const std::string field = parts.size() > 1 ? " (field " + std::to_string(i + 1) +
                                                             " of " + std::string(value) + ")"
                                                       : "";
            error = (parts[i].empty() ? "empty value" : "value " + std::string(parts[i])) + field +
                    " does not fit " + ParamKindText(kind);
            return false;
        }
        out = *v;
        return true;
    };
    constexpr Field u8{0, 255}, u16{0, 65535}, s16{-32768, 32767}, s32{-2147483648LL, 4294967295LL};
    std::size_t want = 1;
    switch (kind) {
        case TParamKind::B1B2:
        case TParamKind::W1W2:
        case TParamKind::W1B4:
        case TParamKind::B2W2:
        case TParamKind::I1W2:
            want = 2;
            break;
        case TParamKind::B1B2W2:
            want = 3;
            break;
        default:
            break;
    }
    if (parts.size() != want) {
        error = "value " + std::string(value) + ": expected " + ParamKindText(kind);
        return std::nullopt;
    }
    long long a = 0, b = 0, c = 0;
    switch (kind) {
        case TParamKind::B1:
            if (!get(0, u8, a)) return std::nullopt;
            p.B1 = static_cast<uint8_t>(a);
            break;
        case TParamKind::W1:
            if (!get(0, u16, a)) return std::nullopt;
            p.w1 = static_cast<uint16_t>(a);
            break;
        case TParamKind::I1:
            if (!get(0, s16, a)) return std::nullopt;
            p.i1 = static_cast<int16_t>(a);
            break;
        case TParamKind::L1:
            if (!get(0, s32, a)) return std::nullopt;
            p.l1 = static_cast<int32_t>(static_cast<uint32_t>(a));
            break;
        case TParamKind::B1B2:
            if (!get(0, u8, a) || !get(1, u8, b)) return std::nullopt;
            p.B1 = static_cast<uint8_t>(a);
            p.B2 = static_cast<uint8_t>(b);
            break;
        case TParamKind::W1W2:
            if (!get(0, u16, a) || !get(1, u16, b)) return std::nullopt;
            p.w1 = static_cast<uint16_t>(a);
            p.w2 = static_cast<uint16_t>(b);
            break;
        case TParamKind::B1B2W2:
            if (!get(0, u8, a) || !get(1, u8, b) || !get(2, u16, c)) return std::nullopt;
            p.B1 = static_cast<uint8_t>(a);
            p.B2 = static_cast<uint8_t>(b);
            p.w2 = static_cast<uint16_t>(c);
            break;
        case TParamKind::W1B4:
            if (!get(0, u16, a) || !get(1, u8, b)) return std::nullopt;
            p.w1 = static_cast<uint16_t>(a);
            p.B4 = static_cast<uint8_t>(b);
            break;
        case TParamKind::B2W2:
            if (!get(0, u8, a) || !get(1, u16, b)) return std::nullopt;
            p.B2 = static_cast<uint8_t>(a);
            p.w2 = static_cast<uint16_t>(b);
            break;
        case TParamKind::I1W2:
            if (!get(0, s16, a) || !get(1, u16, b)) return std::nullopt;
            p.i1 = static_cast<int16_t>(a);
            p.w2 = static_cast<uint16_t>(b);
            break;
        default:
            break;
    }
    return p;
}

const TCommandInfo* Commands(std::size_t& count) {
    count = std::size(kCommands);
    return kCommands;
}

std::vector<const char*> FaultNames(const TKestranStatus& k) {
    struct F {
        uint8_t TKestranStatus::*flag;
        uint8_t mask;
        const char* name;
    };
    static constexpr F table[] = {
        {&TKestranStatus::FLAG4, mask_opererror, "operation time-out"},
        {&TKestranStatus::FLAG4, mask_presserror, "gas pressure"},
        {&TKestranStatus::FLAG4, mask_fillfail, "gas fill"},
        {&TKestranStatus::FLAG4, mask_HVcharfail, "HV charging"},
        {&TKestranStatus::FLAG4, mask_thyrafail, "heating"},
        {&TKestranStatus::FLAG4, mask_HVtoohigh, "HV too high"},
        {&TKestranStatus::FLAG4, mask_hvtempfail, "HV supply"},
        {&TKestranStatus::FLAG5, mask_staterror, "status check"},
        {&TKestranStatus::FLAG5, mask_houserror, "housing open"},
        {&TKestranStatus::FLAG5, mask_fronterror, "interlock loop"},
        {&TKestranStatus::FLAG5, mask_comperror, "temperature"},
        {&TKestranStatus::FLAG5, mask_presslow, "gas pressure low"},
        {&TKestranStatus::FLAG5, mask_pemerror, "energy monitor"},
        {&TKestranStatus::FLAG5, mask_gastempfail, "gas temperature"},
        {&TKestranStatus::FLAG5, mask_CPUerror, "controller CPU"},
        {&TKestranStatus::FLAG7, mask_temperror, "temperature error"},
        {&TKestranStatus::FLAG7, mask_eeerror, "EEPROM"},
    };
    std::vector<const char*> out;
    for (const F& f : table)
        if (k.*(f.flag) & f.mask) out.push_back(f.name);
    return out;
}
