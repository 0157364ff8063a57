// The second status record (TLaserStatus2) built from the decoded laser state: what the shell
// publishes in the shared block once per refresh, beside the first record.
#include <cstring>

#include "server/laser/las.h"

namespace Laser {

namespace {

// All M characters are copied, including anything after a terminator. Bytes of dest past M keep
// their zeros from the value-initialised record.
template <std::size_t N, std::size_t M>
void copytext(char (&dest)[N], const std::array<char, M>& src) {
    static_assert(M <= N);
    std::memcpy(dest, src.data(), M);
}

}  // namespace

TLaserStatus2 Status2Of(const TLasState& s) {
    // Value-initialisation zeroes every field that is not assigned below.
    TLaserStatus2 r{};
    // Each attenuator value is written both to its O_ field and to the plain field.
    r.O_uc_AttenuatorStatus = r.uc_AttenuatorStatus = s.AttenuatorStatus;
    r.O_ui_AttenuatorSetPos = r.ui_AttenuatorSetPos = s.AttenuatorSetPos;
    r.O_ui_AttenuatorActPos = r.ui_AttenuatorActPos = s.AttenuatorActPos;
    r.O_f_AttenuatorRatio = r.f_AttenuatorRatio = s.AttenuatorRatio;
    r.fVersion = s.fVersion;
    copytext(r.ac_VerText, s.VerText);
    r.ul_SerialNumber = s.SerialNumber;
    r.ui_PEM_SerialNumber = s.PemSerialNumber;
    r.ul_StatusFlags1 = s.StatusFlags1;
    r.ul_ErrorFlags1 = s.ErrorFlags1;
    r.uc_LaserType1 = s.LaserType1;
    r.uc_LaserType2 = s.LaserType2;
    r.uc_ProzMode = s.ProzMode;
    r.ui_Frequency = s.Frequency;
    // The record's burst counter comes from WatchCount, and its quantity from the state's
    // quantity.
    r.ui_Quantity = s.quantity;
    r.ui_Burstcounter = s.WatchCount;
    r.ul_PulseCounter = s.PulseCounter;
    r.f_Energyreal = s.Energyreal;
    r.f_Energydirectreal = s.Energydirectreal;
    r.uc_HVperCent = s.HVvalue;
    r.f_LaserVoltage = s.LaserVoltage;
    r.f_Temperature1 = s.Temperaturereal;
    r.f_Temperature2 = s.Temperature2;
    copytext(r.ac_LasTypeText, s.LasTypeText);
    r.ui_LoggerEvents = s.LoggerEvents;
    r.ui_ActLogReadingCount = s.ActLogReadingCount;
    r.ui_ActYear = s.ActYear;
    r.ui_ActMon = s.ActMon;
    r.ui_ActDay = s.ActDay;
    r.uc_ActHour = s.ActHour;
    r.uc_ActMin = s.ActMin;
    r.uc_ActSec = s.ActSec;
    return r;
}

}  // namespace Laser
