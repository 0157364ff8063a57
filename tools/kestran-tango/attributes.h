// The device's attributes without TANGO: one row per attribute with its type, unit, format,
// the command that writes it (whose row in the protocol table gives the range), its event
// criteria, the status conditions that make its quality WARNING or ALARM, what it needs to be
// valid, and its value from a snapshot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "clientlib/lasdef/kxprotocol.h"
#include "tools/kestran-tango/laserview.h"

namespace kx::tango {

enum class TAttrType : uint8_t { Short, Long, Double, Boolean, String, State, DoubleSpectrum };

// The quality of a value (TANGO's AttrQuality names).
enum class TQuality : uint8_t { Valid, Invalid, Warning, Alarm };

// What a value needs to be valid.
enum TNeeds : uint8_t {
    kNeedsNothing = 0,
    kNeedsServer = 0x01,      // a running server (identity of the laser)
    kNeedsLine = 0x02,        // the laser online
    kNeedsShutter = 0x04,     // a shutter (released in the laser's options)
    kNeedsAttenuator = 0x08,  // an attenuator
    kNeedsDye = 0x10          // the dye module followed and online
};

// A bit of the published status that bears on an attribute.
struct TConditionBit {
    uint8_t word;  // kx_status_word
    uint32_t mask;
};

struct TAttrValue {
    TQuality quality = TQuality::Invalid;
    double number = 0;            // numbers, booleans (0/1) and states (TDevState)
    std::string text;             // strings
    std::span<const float> list;  // spectra (into the snapshot)
};

struct TAttrRow {
    const char* name;
    TAttrType type;
    uint16_t write;     // the command that writes the value (0: read-only)
    uint16_t writeOff;  // for a boolean: the command that writes false
    const char* unit;
    const char* format;
    const char* description;
    // Change and archive event criteria (absolute, relative in per cent); 0 is none.
    double changeAbs, changeRel, archiveAbs, archiveRel;
    uint8_t needs;                // TNeeds bits
    bool dyeModule;               // present only while the device follows the dye module
    TConditionBit conditions[4];  // mask 0 ends the list
    TAttrValue (*value)(const TLaserSnapshot&);
};

std::span<const TAttrRow> AttributeRows();
// Most values of a spectrum attribute.
inline constexpr int kSpectrumMax = static_cast<int>(kEnergyReadings);

// The row of the command that writes an attribute (for `on` false: its writeOff), or null.
const kx_command_row* WriteRow(const TAttrRow& a, bool on = true);
// The value range a write accepts: the first field's range of the writing command.
struct TRange {
    double lo, hi;
};
TRange WriteRange(const TAttrRow& a);

// Whether what the row needs is there.
bool Available(const TAttrRow& a, const TLaserSnapshot& s);
// The row's value with its quality: Invalid when something it needs is missing, else Alarm
// when one of its conditions is an active fault or interlock, Warning when one is an active
// warning, else Valid.
TAttrValue Value(const TAttrRow& a, const TLaserSnapshot& s);

// A number as TANGO's property text: whole numbers in plain digits, others in the shortest
// form that reads back the same.
std::string NumberText(double v);

}  // namespace kx::tango
