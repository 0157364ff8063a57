// The operator's commands: each button, display click, input and menu item becomes one
// command; the HV and attenuator steps keep local shadows until the next notification.
#include <algorithm>
#include <cmath>

#include "clientlib/lasdef/kxprotocol.h"
#include "panel/dialogs.h"
#include "panel/energywindow.h"
#include "panel/mainform.h"

namespace {

// Packs a 16-bit value into the first word field; every other field of the value-initialised
// parameter stays zero.
tparam word(std::uint16_t w) {
    tparam p{};
    p.w1 = w;
    return p;
}

// The same for a float in the first real field.
tparam real(float r) {
    tparam p{};
    p.r1 = r;
    return p;
}

}  // namespace

void TForm_main::btn_lasonClick() {
    // Arms the LASER ON wait only when stand-by is not on yet: blinkStep then lights the LED on
    // each of up to 15 on-phases, and the first status showing stand-by on ends the wait in
    // displayUpdate.
    if ((statusFlags() & maskN_LasOn) == 0) fhvwait = 15;
    lascommand(kxcom_LASER_ON);
}

void TForm_main::btn_lasoffClick() {
    // Clearing the wait lets the next display update darken the LASER ON LED as soon as the status
    // shows it off.
    fhvwait = 0;
    lascommand(kxcom_LASER_OFF);
}

void TForm_main::btn_repClick() {
    lascommand(kxcom_REPETITION);
}
void TForm_main::btn_quantClick() {
    lascommand(kxcom_BURST);
}
void TForm_main::btn_offClick() {
    lascommand(kxcom_OFF);
}
void TForm_main::btn_exttrigClick() {
    lascommand(kxcom_EXTTRIG);
}
void TForm_main::btn_hvuClick() {
    lascommand(kxcom_INC_HV);
}
void TForm_main::btn_hvdClick() {
    lascommand(kxcom_DEC_HV);
}
void TForm_main::led_pemerrorClick() {
    lascommand(kxcom_RESET_PEM_ERROR);
}
void TForm_main::Adjustenergy1Click() {
    lascommand(kxcom_Energy_Calwindow);
}

void TForm_main::sendHv(std::uint8_t percent) {
    lascommand(kxcom_SET_HV, word(percent));
    // The shadow is set after sending, and fkeepshadows makes the next displayUpdate keep it
    // instead of copying the status value; that update clears the flag, so later notifications
    // overwrite the shadow again.
    fhvshadow = percent;
    fkeepshadows = true;
}

void TForm_main::btn_hvuuClick() {
    // Steps by 10 capped at 100: 85 gives 95, 95 gives 100; at 100 it beeps and still sends 100.
    if (fhvshadow >= 100) {
        beep();
        sendHv(100);
        return;
    }
    sendHv(fhvshadow > 90 ? 100 : static_cast<std::uint8_t>(fhvshadow + 10));
}

void TForm_main::btn_hvddClick() {
    // Steps by 10 floored at 0: 30 gives 20, 5 gives 0; at 0 it beeps and still sends 0.
    if (fhvshadow == 0) {
        beep();
        sendHv(0);
        return;
    }
    sendHv(fhvshadow < 10 ? 0 : static_cast<std::uint8_t>(fhvshadow - 10));
}

void TForm_main::btn_shutterClick() {
    // The direction comes from the last status flags, not from the button's text.
    lascommand((statusFlags() & maskN_ShutterOpen) != 0 ? kxcom_CloseShutter : kxcom_OpenShutter);
}

void TForm_main::sendAtt(float ratio) {
    lascommand(kxcom_AttenuatorSetRatio, real(ratio));
    fattshadow = ratio;
    fkeepshadows = true;
}

void TForm_main::btn_attuClick() {
    const float a = fattshadow;
    // Up by 5 capped at 100, without a beep: 40 gives 45, 97 gives 100.
    sendAtt(a >= 100 ? 100 : (a <= 95 ? a + 5 : 100));
}

void TForm_main::btn_attdClick() {
    const float a = fattshadow;
    // Down by 5 floored at 0: 12 gives 7, 3 gives 0.
    sendAtt(a > 0 && a >= 5 ? a - 5 : 0);
}

void TForm_main::btn_attuuClick() {
    const float a = fattshadow;
    // Up by 10: 50 gives 60, 93 gives 100.
    sendAtt(a < 100 && a <= 90 ? a + 10 : 100);
}

void TForm_main::btn_attddClick() {
    const float a = fattshadow;
    // Down by 10: 25 gives 15, 8 gives 0.
    sendAtt(a > 0 && a >= 10 ? a - 10 : 0);
}

void TForm_main::lcd_attInput() {
    // Typed values bypass the shadows: fkeepshadows stays clear, so the next update takes the
    // ratio from the status.
    lascommand(kxcom_AttenuatorSetRatio, real(static_cast<float>(lcd_att->Value())));
}

void TForm_main::lcd_OutputEnergyInput() {
    lascommand(kxcom_AttenuatorSetEnergy, real(static_cast<float>(lcd_OutputEnergy->Value())));
}

// The accepted range of a command's value, from the protocol table.
TValueRange commandRange(std::uint16_t code) {
    const kx_command_row* row = kx_find_command(code);
    // An unknown code, or a layout without a field, yields the 0..0 default.
    if (row == nullptr || kx_layout_fields(row->layout) < 1) return {};
    return {row->lo[0], row->hi[0]};
}

// "<what> in <unit>, <lo> to <hi>" for the input box.
QString inputPrompt(const QString& what, const QString& unit, TValueRange r, int decimals) {
    QString t = what;
    if (!unit.isEmpty()) t += QStringLiteral(" in ") + unit;
    // For instance "Repetition rate", "Hz", a range of 1..100 and 0 decimals give "Repetition rate
    // in Hz, 1 to 100".
    return t + QStringLiteral(", %1 to %2").arg(r.lo, 0, 'f', decimals).arg(r.hi, 0, 'f', decimals);
}

void TForm_main::LCD_HzClick() {
    const TValueRange range = commandRange(kxcom_SEND_FREQUENCY);
    fInBox.setInbox_prompt(
        inputPrompt(QStringLiteral("Repetition rate"), QStringLiteral("Hz"), range, 0));
    const double v = fInBox.execute(QStringLiteral("Input repetition rate"),
                                    laserStatus2().ui_Frequency, 3, 0, intype::tword);
    // Cancel sends nothing.
    if (fInBox.fresult() != TInputBox::mrOk) return;
    // Rounded, then clamped into the table's range: 250.6 with a range of 1..100 becomes 251, then
    // 100; a 0..0 range always sends 0.
    const long r = std::clamp(std::lround(v), std::lround(range.lo), std::lround(range.hi));
    lascommand(kxcom_SEND_FREQUENCY, word(static_cast<std::uint16_t>(r)));
}

void TForm_main::LCD_quantClick() {
    const TValueRange range = commandRange(kxcom_SEND_QUANTITY);
    fInBox.setInbox_prompt(inputPrompt(QStringLiteral("Pulses per burst"), QString(), range, 0));
    const double v = fInBox.execute(QStringLiteral("Input quantity"), laserStatus2().ui_Quantity, 5,
                                    0, intype::tword);
    // Cancel sends nothing; otherwise the same rounding and clamping as the repetition rate.
    if (fInBox.fresult() != TInputBox::mrOk) return;
    const long r = std::clamp(std::lround(v), std::lround(range.lo), std::lround(range.hi));
    lascommand(kxcom_SEND_QUANTITY, word(static_cast<std::uint16_t>(r)));
}

void TForm_main::Options1Click() {
    // Does nothing while the dialog does not exist.
    if (fconfig) fconfig->execute();
}

void TForm_main::About1Click() {
    if (fabout) fabout->exec();
}

void TForm_main::Energy1Click() {
    fenergy->show();
    fenergy->raise();
}
