// Log labels of the laser request kinds, indexed by tsendcom.
#include "server/laser/sendcom.h"

#include <array>

namespace Laser {

namespace {

// Entries follow the enum one for one; the size is dSendComCount, so one entry too few would leave
// an empty label instead of failing to compile.
constexpr std::array<std::string_view, dSendComCount> kSendTxt = {
    "*NOCOM*: ",   "SETLAS : ", "SETMODE: ",   "GETLOG1: ",   "GETLOG2: ", "GETVER : ",
    "GETREL : ",   "GETREL2: ", "GETREL3: ",   "GDB:     ",   "GETSERNR",  "GETCRC : ",
    "SETLINE: ",   "SENDEKOR:", "SENDEKOR2",   "SENDQUA: ",   "SENDFRE: ", "SETCOUNT:",
    "SETHV  : ",   "IDHV   : ", "SETEN  : ",   "IDEN   : ",   "EDEN   : ", "RESPEM : ",
    "SETSHUTTER:", "AttPos : ", "AttRatio:  ", "AttEnergy:",  "AttInit:",  "EDG    : ",
    "BR1    : ",   "BR2    : ", "BR3    : ",   "TEST   : ",   "WREE   : ", "RDEE   : ",
    "UPDCOUNT:",   "SERVICE: ", "PEMDATA: ",   "EEBLOCK: ",   "EEBLOCK1:", "EEBLOCK2:",
    "EEBLOCK3:",   "SENDEE2: ", "GETCLOCK:",   "SENDLOGGER:", "RESCOUNT:", "GETCOUNT:",
    "StartSGS:",   "NEWFILL: ", "GETTIME: ",   "GETRELTXT: ", "GETALLG: ", "GETALLV: ",
    "GETALLU: ",   "GETALLT: ", "GETALLI: ",   "GETALLK: ",   "GETALLM: ", "GETALL : ",
};

}  // namespace

std::string_view sendtxt(tsendcom kind) {
    // The underlying type is a byte, so values up to 255 can arrive; any value past the table gets
    // the NOCOM label.
    const std::size_t i = kind;
    return i < kSendTxt.size() ? kSendTxt[i] : kSendTxt[0];
}

bool IsStatusRequest(tsendcom kind) {
    // KGETALLV is not in this list, so attenuator status requests return false.
    switch (kind) {
        case KGETVER:
        case KGETREL:
        case KGETTIME:
        case KGETALLG:
        case KGETALLU:
        case KGETALLT:
        case KGETALLI:
        case KGETALLK:
        case KGETALLM:
        case KGETALL:
            return true;
        default:
            return false;
    }
}

}  // namespace Laser
