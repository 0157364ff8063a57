// Command letters and log labels of the dye module's request kinds.
#include "server/dyemodule/sendcom2.h"

namespace Dyx {
namespace {

// The frame letter of a request kind and its label for the log.
struct TCommandInfo {
    char letter;
    std::string_view label;
};

// Indexed by the TSendCom2 value, so the rows must stay in the enum's order. Letter 0 (*NOCOM*,
// SetEnKorrArray) means no frame letter. The five trigger kinds share 'N' and differ only in their
// sub-byte.
constexpr TCommandInfo kCommands[dSendCom2Count] = {
    {0, "*NOCOM*"},
    {'s', "SetData"},
    {'g', "GetData"},
    {'V', "GetVersion"},
    {'U', "SetShutter"},
    {'M', "SetMode"},
    {'u', "SetConfiguration"},
    {'n', "SetSHGScanMode"},
    {'I', "SetDyeIdx"},
    {'G', "SetKivGridConstant"},
    {'h', "SetKivGridKorFact"},
    {'K', "SetKivCalibration"},
    {'L', "SetKivCorrection"},
    {'W', "SetWaveLength"},
    {'R', "SetEnergyKorrfactor"},
    {'t', "SetServiceMode"},
    {'o', "StartSHGAutoScan"},
    {'q', "SetSHGScanDir"},
    {'N', "SetShgTrgFreq"},
    {'N', "SetShgTrgQuant"},
    {'N', "ShgTrgRepStart"},
    {'N', "ShgTrgBurstStart"},
    {'N', "ShgTrgStop"},
    {'p', "SetPos"},
    {'x', "SetRegP"},
    {'y', "SetRegI"},
    {'z', "SetRegD"},
    {'m', "SetRegState"},
    {'[', "SetBootMode"},
    {'c', "ClearSHGArray"},
    {'l', "ResetDyeList"},
    {'b', "SetSHGArray"},
    {'a', "GetSHGArray"},
    {'v', "SetDyeNameArray"},
    {'X', "GetDyeNameArray"},
    {'w', "SetDyePropArray"},
    {'Y', "GetDyePropArray"},
    {0, "SetEnKorrArray"},
    {'Z', "GetEnKorrArray"},
    {'T', "StoreShgPos"},
    {']', "SetUPrg"},
    {'k', "ResetEnKorArray"},
    {'e', "SetSerialNumber"},
    {'f', "SetVersionString"},
    {'d', "GetService1"},
    {'P', "GetPositions"},
    {'Q', "GetFactors"},
    {'S', "GetStatus"},
};

}  // namespace

char CommandLetter(TSendCom2 c) {
    // Kinds past the table give letter 0, like those without a letter.
    return c < dSendCom2Count ? kCommands[c].letter : 0;
}

std::string_view LogLabel(TSendCom2 c) {
    return c < dSendCom2Count ? kCommands[c].label : std::string_view("*NOCOM*");
}

bool IsLongRequest(TSendCom2 c) {
    // These are the four kinds whose parameters start with a word start and a word count.
    return c == KSetData || c == KSendData || c == kSetSHGArray || c == kGetSHGArray;
}

}  // namespace Dyx
