// The texts of the server's operator windows, shared by the windows and the headless log.
#pragma once

namespace KestranTexts {

inline constexpr const char* kAttentionCaption = "ATTENTION";
inline constexpr const char* kScrubber = "Please change halogen scrubber !";
inline constexpr const char* kHVHeading = "Attention! ";
inline constexpr const char* kHVCharging =
    "A HV CHARGING ERROR was registered!\r\nThe laser is still running.\r\nConsult the service !";
inline constexpr const char* kBootHeading = "Attention! ";
inline constexpr const char* kBootmode =
    "Laser is in bootmode !!!\r\nPlease flash the firmware first \r\nor consult the service !";
inline constexpr const char* kCalibrationCaption = "Calibrate Energy";

// Name of a log event kind, for the log.
const char* LogEventName(int kind);

}  // namespace KestranTexts
