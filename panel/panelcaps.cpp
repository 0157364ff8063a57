// Firmware capabilities of the panel by release number.
#include "panel/panelcaps.h"

namespace {

// A release number is published as a float converted from its text ("2.58"): compare with a
// margin well below the release step of 0.01.
constexpr float kMargin = 0.0005F;

bool atLeast(float release, float wanted) {
    return release + kMargin >= wanted;
}

}  // namespace

bool hasSecondTemperature(float release) {
    return atLeast(release, 2.5F);
}

bool hasPemDataMode(float release) {
    return atLeast(release, 2.58F);
}

TPanelCaps panelCaps(const TLaserStatus2& s) {
    TPanelCaps c;
    c.secondTemperature = hasSecondTemperature(s.fVersion);
    c.pemDataMode = hasPemDataMode(s.fVersion);
    return c;
}
