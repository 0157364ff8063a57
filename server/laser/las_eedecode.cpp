// TLas: the EEPROM replies (type a: single word, range, whole block in its two formats and the
// three-part block, read by DecodeEE) and the logger and clock replies (type c) applied. The
// EEPROM image and the logger records are bulk data of the shared block, written in place as
// they arrive (clients read them after the event that announces them); the clock goes to the
// state.
#include <algorithm>
#include <cstring>

#include "server/laser/las.h"
#include "server/wire/fields.h"

namespace Laser {

bool TLas::getEEdata(std::string_view line) {
    const TEEFields f = DecodeEE(line, C, FNewVersion, eeimage());
    // The image is bulk data of the shared block, written in place: only when the reply
    // changed it (the single word never does).
    tZRL_EE_Daten1& image = eeimage();
    if (std::memcmp(&image, &f.image, sizeof image) != 0) image = f.image;
    if (f.pemSerialNumber) S.PemSerialNumber = *f.pemSerialNumber;
    if (f.wantBlock2) bDoSendGetEEBLOCK2 = true;
    if (f.wantBlock3) bDoSendGetEEBLOCK3 = true;
    if (f.wantClock) bDoSendGetClockData = true;
    if (f.noClock) {
        // firmware without the clock: its fields read 0 and no clock fault
        setErrorFlag(maskN_ClockError, false);
        setErrorFlag(maskN_EE2Error, false);
        S.ActYear = S.ActMon = S.ActDay = 0;
        S.ActHour = S.ActMin = S.ActSec = 0;
        S.LoggerEvents = 0;
    }
    if (f.event && OnGetEE) OnGetEE(*this, *f.event, f.eventValue);
    return f.err;
}

// ---- logger and clock ----

bool TLas::getlogger(std::string_view line) {
    switch (line.size() > 4 ? line[4] : '\0') {
        case 'C':
            return getclock(line);
        case 'D':
            return getloggerrecord(line);
        default:
            return false;
    }
}

// The clock reply, applied field by field as DecodeClock read it.
bool TLas::getclock(std::string_view line) {
    const TClockFields f = DecodeClock(line);
    if (!f.flags) return true;
    setErrorFlag(maskN_ClockError, *f.flags & 0x02);
    setErrorFlag(maskN_EE2Error, *f.flags & 0x01);
    if (!f.date) return true;
    S.ActYear = static_cast<std::uint8_t>(*f.date >> 10);
    S.ActMon = static_cast<std::uint8_t>(*f.date >> 6 & 0xF);
    S.ActDay = static_cast<std::uint8_t>(*f.date & 0x3F);
    if (f.hour) S.ActHour = *f.hour;
    if (f.minute) S.ActMin = *f.minute;
    if (f.second) S.ActSec = *f.second;
    if (f.events) S.LoggerEvents = *f.events;
    return f.err;
}

// One logger record into the logger area of the shared block (bulk data, written in place):
// record k of the read-out behind the 16-bit record count.
bool TLas::getloggerrecord(std::string_view line) {
    const TLoggerRecordFields f = DecodeLoggerRecord(line);
    if (!f.index) return true;
    const std::uint16_t k = *f.index;
    const std::size_t rec =
        (k + dLoggerRecords - ui_ActLogReadingOffset % dLoggerRecords) % dLoggerRecords;
    std::uint8_t* area = logarea();
    std::uint8_t* dest = area + 2 + 16 * rec;
    static_assert(2 + 16 * dLoggerRecords <= dLoggerAreaSize);
    std::memcpy(dest, f.bytes.data(), f.count);  // a faulty record: the bytes before the bad one
    if (f.err) return true;
    const std::uint16_t count = static_cast<std::uint16_t>(rec + 1);
    std::memcpy(area, &count, sizeof count);
    ui_ActReadedIdx = static_cast<std::uint16_t>(k % dLoggerRecords);
    fire(OnGetLoggerDataEE);
    return false;
}

}  // namespace Laser
