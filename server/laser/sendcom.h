// The laser request kinds: one request slot per kind, the ordinal is the slot index, and the
// label each kind carries in the traffic log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Laser {

enum tsendcom : std::uint8_t {
    NOCOM,
    KSETLAS,
    KSETMODE,
    KGETLOG1,
    KGETLOG2,
    KGETVER,
    KGETREL,
    KGETREL2,
    KGETREL3,
    KGETDEBUG,
    KGETALLS,
    KGETALLP,
    KSETLINE,
    KSENDEKOR,
    KSENDEKOR2,
    KSENDQUA,
    KSENDFRE,
    KSENDCOUNT,
    KSETHV,
    KIDHV,
    KSETEN,
    KIDEN,
    KEDEN,
    KRESPEM,
    KSETSHUTTER,
    KATTPOS,
    KATTRATIO,
    KATTENERGY,
    KATTINIT,
    KEDG,
    KBR1,
    KBR2,
    KBR3,
    KTEST,
    KWREE,
    KRDEE,
    KUPCEE,
    KRESSERVICE,
    KGETPEMDATA,
    KGETEEBLOCK,
    KGETEEBLOCK1,
    KGETEEBLOCK2,
    KGETEEBLOCK3,
    KSENDEE2,
    KGETCLOCKDATA,
    KSENDLOGGER,
    KRESETCOUNTER,
    KGETCOUNTER,
    KStartSGS,
    KNEWFILL,
    KGETTIME,
    KGETRELTXT,
    KGETALLG,
    KGETALLV,
    KGETALLU,
    KGETALLT,
    KGETALLI,
    KGETALLK,
    KGETALLM,
    KGETALL,
};

inline constexpr std::size_t dSendComCount = 60;
static_assert(KGETALL + 1 == dSendComCount);

// Log label of a request kind (trailing blanks are part of the label). Out-of-range values
// give the label of NOCOM.
std::string_view sendtxt(tsendcom kind);

// A status-type request (status, version, release, time): the cyclic traffic that the
// traffic log may leave out.
bool IsStatusRequest(tsendcom kind);

}  // namespace Laser
