// The laser's reply decoders: a reply line (from its first character to its CR) and what the
// firmware offers in, the reply's fields out. Pure functions on the shared field reader: they
// keep no state and write nothing but their result. A field is present only when it and every
// field before it were good (the reader's sticky error), so a faulty reply yields what came
// before its first bad field, with `err` set. Texts are views of the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clientlib/lasdef/kxcaps.h"
#include "clientlib/lasdef/lasdef.h"

namespace Laser {

// An energy field: a byte code of the older formats or a word code.
struct TEnergyCode {
    std::uint16_t raw = 0;
    bool word = false;
    friend bool operator==(const TEnergyCode&, const TEnergyCode&) = default;
};

// A status reply (type U), every sub-type. Which fields a sub-type carries and where is the
// layout's; what they mean is the protocol object's.
struct TStatusFields {
    char kind = 0;  // sub-type letter at offset 4 (G I K M P S T U V; any other: the oldest)
    bool err = false;
    // the status word: format A (G, I, oldest), B (K, M), C (T, three bytes), D (U)
    std::optional<std::uint32_t> formatA, formatB, formatC;
    std::optional<std::uint16_t> formatD;
    std::optional<std::uint16_t> quantity;
    std::optional<std::uint8_t> frequency, pressure;
    std::optional<std::uint8_t> pressureStep;  // the step 0..5 its byte stands for
    std::optional<std::uint8_t> highVoltage;
    std::optional<std::uint8_t> laserVoltage, temperature2;  // U from 189 on
    bool noVoltage = false;  // U below 189: laser voltage and second temperature read 0
    std::optional<std::uint8_t> temperature;
    std::optional<TEnergyCode> energy, setpoint, direct;
    bool noDirect = false;  // K below 181: the direct energy code reads 0
    std::optional<std::uint16_t> burstCounter;
    std::optional<std::uint32_t> pulseCounter;
    // P: the firmware checksum and its reference
    std::optional<std::uint16_t> crc16, crc16Ref;
    // S: the controller's serial number; from 189 on also the energy monitor's
    std::optional<std::int32_t> serialNumber;
    std::optional<std::uint16_t> pemSerialNumber;
    // V: the attenuator; the ratio in half per cent
    std::optional<std::uint8_t> attenuatorStatus;
    std::optional<std::uint16_t> attenuatorSetPos, attenuatorActPos;
    std::optional<std::uint8_t> attenuatorRatio;
    bool noAttenuator = false;  // U before release 2.0: the attenuator fields read 0
    // follow-up requests the reply calls for (only a reply good up to its end)
    bool wantStatusU = false;  // after T
    bool wantStatusV = false;  // after U from release 2.0 on
    bool wantClock = false;    // after V from release 2.59 on
};
TStatusFields DecodeStatus(std::string_view line, const kx_laser_caps& caps);

// The version reply (short reply, selector 0x7E) with the version byte `data` and its optional
// extension (a byte, the process mode and their check).
struct TVersionFields {
    std::uint8_t version = 0;   // the version byte as counted (128 added up to 128)
    std::uint8_t procMode = 0;  // 0xFF without the extension, 0 with a faulty one
    bool err = false;           // the extension is faulty
};
TVersionFields DecodeVersion(std::string_view line, std::uint8_t data);

// The release reply (type V) in the layout of the version byte it carries.
struct TReleaseFields {
    bool err = false;
    std::optional<std::uint8_t> version;  // as counted, like the version reply's
    std::optional<std::uint8_t> options;
    std::optional<std::uint8_t> type1, type2;  // 178 on
    std::optional<std::string_view> release;   // 8 raw characters: below 186 and from 189 on
    std::optional<std::string_view> typeText;  // 178..185: 8 raw characters; 189 on: a length
                                               //   and the text
    // 186..188
    std::optional<std::uint16_t> corrFactor, fillCycles;
    std::optional<std::uint8_t> serviceIdx, gasTypeIdx;  // the gas index 0 when absent
};
TReleaseFields DecodeRelease(std::string_view line);

// The release text reply (type T): release, type and gas texts, raw.
struct TRelTextFields {
    bool err = false;
    std::optional<std::string_view> release, typeText, gas;
};
TRelTextFields DecodeRelText(std::string_view line);

// The warm-up time reply (type Z): the time left in 5-second steps and the warm-up period
// (120 when the reply carries none).
struct TTimeFields {
    std::uint8_t remain = 0;
    std::uint8_t period = 120;
};
std::optional<TTimeFields> DecodeTime(std::string_view line, const kx_laser_caps& caps);

// The energy-monitor data reply (type P): the readings the monitor holds and the raw readings
// sent, of which `count` were read good.
struct TPemFields {
    bool err = false;
    std::optional<std::uint8_t> held, sent;
    std::array<std::uint16_t, 255> raw{};
    std::size_t count = 0;
};
TPemFields DecodePemData(std::string_view line);

// The clock reply (type c, sub-type C): the flag byte (bit 1 clock error, bit 0 second EEPROM
// error), the date word (year, month, day in 6, 4 and 6 bits), the time and the logger's event
// count.
struct TClockFields {
    bool err = false;
    std::optional<std::uint8_t> flags;
    std::optional<std::uint16_t> date;
    std::optional<std::uint8_t> hour, minute, second;
    std::optional<std::uint16_t> events;
};
TClockFields DecodeClock(std::string_view line);

// The EEPROM replies (type a, sub-type `kind`): the word R (its address and value in `event`
// and `eventValue`), the range r, the whole block B in its two formats and the parts L, M, N
// of the three-part block, read into a copy of `image`: the image after the reply, the fields
// of a faulty reply up to its first bad one. Which fields a block carries follows the release
// capabilities (ee...); `newVersion` is the release number the image records.
struct TEEFields {
    char kind = 0;
    bool err = false;
    tZRL_EE_Daten1 image{};
    std::optional<std::uint8_t> event;  // the notification's address: the word's, 128 (range),
                                        //   1 or 2 (block format; 2 also after part N)
    std::uint16_t eventValue = 0;       // the word's value
    std::optional<std::uint16_t> pemSerialNumber;  // the monitor's serial number as read
    bool wantBlock2 = false, wantBlock3 = false;   // the next part after L, after M
    bool wantClock = false;                        // after N with the logger: the clock request
    bool noClock = false;                          // after N without it: the clock fields read 0
};
TEEFields DecodeEE(std::string_view line, const kx_laser_caps& caps, double newVersion,
                   const tZRL_EE_Daten1& image);

// A logger record reply (type c, sub-type D): the record's number in the read-out and its 16
// bytes, of which `count` were read good.
struct TLoggerRecordFields {
    bool err = false;
    std::optional<std::uint16_t> index;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t count = 0;
};
TLoggerRecordFields DecodeLoggerRecord(std::string_view line);

}  // namespace Laser
