// The status display: the refresh of the status copy, the display update from the laser
// status and the in-place second status, the fault line, the blink step, the optional
// devices, the port label, the button rules with the reasons of disabled buttons, and the
// unknown state shown while there is no connection.
#include <cmath>
#include <cstring>

#include "panel/mainform.h"

#include "clientlib/lasdef/kxcaps.h"
#include "components/hints.h"
#include "components/scaling.h"
#include "panel/energywindow.h"
#include "panel/panelstatus.h"

namespace {

// Stands in for the second status while the server has not published its address.
const TLaserStatus2 kNoStatus2{};

// True when any bit of the mask is set, so a mask of several bits tests for any of them.
bool bit(std::uint32_t flags, std::uint32_t mask) {
    return (flags & mask) != 0;
}

// Stops at the first NUL but reads no more than max bytes, so a field filled to its end without a
// terminator still gives a bounded text.
QString cText(const char* p, std::size_t max) {
    return QString::fromLatin1(p, static_cast<qsizetype>(strnlen(p, max)));
}

// Shown for a number that is not known.
const QString kUnknown = QStringLiteral("–––");

// Error bits that have an LED in the error panels below the front panel.
constexpr std::uint32_t kPanelLedBits = maskN_StaticalError | maskN_EnclosureError |
                                        maskN_IL_TempError | maskN_OperationError |
                                        maskN_HvSupplyError | maskN_TempError1 | maskN_TempError2 |
                                        maskN_PowerError1 | maskN_PowerError2;

}  // namespace

// Before the server publishes its second status, every reader sees the value-initialised record,
// so every flag and value reads as zero.
const TLaserStatus2& TForm_main::laserStatus2() const {
    return fstatus2 ? *fstatus2 : kNoStatus2;
}

std::uint32_t TForm_main::statusFlags() const {
    return static_cast<std::uint32_t>(laserStatus2().ul_StatusFlags1);
}

std::uint32_t TForm_main::errorFlags() const {
    return static_cast<std::uint32_t>(laserStatus2().ul_ErrorFlags1);
}

void TForm_main::statusRefresh() {
    const tstatusrec* previous = fstatusrec;
    // The pointer is fetched again on every call; the energy window's source is reset only when
    // the pointer changes.
    fstatusrec = fapi.getstatuspointer();
    if (fstatusrec != nullptr && fstatusrec != previous) fenergy->setSource(fstatusrec);
    // A null pointer detaches the second status and the energy window before fatalClose, so
    // nothing reads through the old pointers.
    if (fstatusrec == nullptr) {
        fstatus2 = nullptr;
        fenergy->setSource(TEnergySource{});
        fatalClose(QStringLiteral("get nil Statuspointer"));
        return;
    }
    // The first status is copied into fstatus, the snapshot that displayUpdate compares with what
    // is shown.
    std::memcpy(&fstatus, &fstatusrec->kestran, sizeof fstatus);
    tPointerArray pa;
    std::memcpy(&pa, fstatusrec->PointerArray, sizeof pa);
    // The second status is only pointed to, so its fields are read in place through the pointer on
    // every access.
    fstatus2 = pa.paf_LaserStatus2;
    const tVersion& v = fstatusrec->kestranver;
    // An empty version text skips the check; otherwise the 0.003 added lets a version slightly
    // short of the limit pass, as 10.219 + 0.003 = 10.222 does.
    if (v.VersionStr[0] != 0 && v.NewVersion + 0.003F < 10.22F) {
        fatalClose(QStringLiteral("Old ") + cText(v.VersionStr, sizeof v.VersionStr) +
                   QStringLiteral("  :  Exit    "));
    }
}

void TForm_main::displayUpdate() {
    // Without a connection only the unknown state is shown; shadows and snapshots stay untouched.
    if (fnoconnection) {
        showUnknown();
        return;
    }
    const TLaserStatus2& s = laserStatus2();
    // Shadows follow the status except on the one update right after a step command, which keeps
    // the value just sent.
    if (!fkeepshadows) {
        fhvshadow = s.uc_HVperCent;
        fattshadow = s.f_AttenuatorRatio;
    }
    fkeepshadows = false;
    // The server notifies about a hundred times a second, mostly without a new status: then
    // every widget shows what it shows already and nothing needs setting.
    if (!fshowndirty && fshownhvwait == fhvwait &&
        std::memcmp(&fshownstatus, &fstatus, sizeof fstatus) == 0 &&
        std::memcmp(&fshownstatus2, &s, sizeof s) == 0)
        return;
    // Records what is about to be shown, so the next identical notification returns early above.
    fshowndirty = false;
    std::memcpy(&fshownstatus, &fstatus, sizeof fstatus);
    std::memcpy(&fshownstatus2, &s, sizeof s);
    const std::uint32_t st = statusFlags();
    const std::uint32_t er = errorFlags();
    // The capabilities depend on both the first status's version and the second status's version.
    const kx_laser_caps caps = kx_laser_caps_of(fstatus.Version, s.fVersion);

    led_lready->setLedOn(bit(st, maskN_LasReady));
    // Stand-by on ends any HV wait; while a wait runs with stand-by still off, the LED is left to
    // blinkStep's flashing instead of being darkened here.
    if (bit(st, maskN_LasOn)) {
        led_lon->setLedOn(true);
        fhvwait = 0;
    } else if (fhvwait == 0) {
        led_lon->setLedOn(false);
    }
    led_freq->setLedOn(bit(st, maskN_RepetitionMode));
    led_quant->setLedOn(bit(st, maskN_BurstMode));
    led_exttrigger->setLedOn(bit(st, maskN_ExttriggerMode));
    led_box->setLedOn(bit(er, maskN_EnclosureError));
    led_loop->setLedOn(bit(er, maskN_Remote));
    led_temp->setLedOn(bit(er, maskN_IL_TempError));
    led_hvtemp->setLedOn(bit(er, maskN_HvSupplyError));
    led_cpu->setLedOn(bit(er, maskN_CpuError));
    led_power1->setLedOn(bit(er, maskN_PowerError1));
    led_power2->setLedOn(bit(er, maskN_PowerError2));
    led_pemerror->setLedOn(bit(er, maskN_PemError));
    led_temperature->setLedOn(bit(er, maskN_TempError1 | maskN_TempError2));
    led_ee->setLedOn(bit(er, maskN_EeError));
    led_stepperError->setLedOn(bit(er, maskN_StepperError));
    // The blinking fault LEDs go dark at once when their fault is gone.
    if (!bit(er, maskN_StaticalError)) led_stat_err->setLedOn(false);
    if (!bit(er, maskN_OperationError)) led_op_err->setLedOn(false);

    // With a second sensor the hotter one is shown: 41.6 and 38.2 round to 42 and 38, giving 42
    // °C.
    const long t1 = std::lround(s.f_Temperature1);
    const auto temperature = static_cast<std::int32_t>(
        caps.secondTemperature ? std::max(t1, std::lround(s.f_Temperature2)) : t1);
    gauge_temperature->setValue(temperature);
    lab_temperatureValue->setText(QStringLiteral("%1 °C").arg(temperature));
    // The power and CPU indicators exist from release 2.5 on; an LED whose fault is reported
    // is shown whatever the release.
    led_power1->setVisible(caps.secondTemperature || bit(er, maskN_PowerError1));
    lab_power1->setVisible(caps.secondTemperature || bit(er, maskN_PowerError1));
    led_power2->setVisible(caps.secondTemperature || bit(er, maskN_PowerError2));
    lab_power2->setVisible(caps.secondTemperature || bit(er, maskN_PowerError2));
    led_cpu->setVisible(caps.secondTemperature || bit(er, maskN_CpuError));
    lab_cpu->setVisible(caps.secondTemperature || bit(er, maskN_CpuError));
    // The stepper LED appears with a released attenuator, or whenever its fault is reported.
    const bool stepper = bit(st, maskN_AttenuationRel) || bit(er, maskN_StepperError);
    led_stepperError->setVisible(stepper);
    lab_stepper->setVisible(stepper);
    // Errors outrank warnings: red, then yellow, else the normal navy bar.
    if (bit(er, maskN_TempError1 | maskN_TempError2))
        gauge_temperature->setBarColor(Qt::red);
    else if (bit(er, maskN_TempWarning1 | maskN_TempWarning2))
        gauge_temperature->setBarColor(Qt::yellow);
    else
        gauge_temperature->setBarColor(QColor(0, 0, 128));

    LCD_Hz->setValue(s.ui_Frequency);
    LCD_quant->setValue(s.ui_Quantity);
    LCD_TubeEnergy->setValue(s.f_Energyreal);
    Gauge_hv->setValue(s.uc_HVperCent);
    Label_85->setText(QStringLiteral("%1 %").arg(s.uc_HVperCent, 4));
    lab_impz->setText(QString::number(s.ui_Burstcounter));
    lab_count->setText(QString::number(s.ul_PulseCounter));

    const bool open = bit(st, maskN_ShutterOpen);
    btn_shutter->setText(open ? QStringLiteral("CLOSE SH&UTTER") : QStringLiteral("OPEN SH&UTTER"));
    setHintIfChanged(led_shutter,
                     open ? QStringLiteral("shutter open") : QStringLiteral("shutter closed"));
    led_shutter->setLedOn(open);

    // The output energy is the attenuator ratio in percent of the tube energy: 50 % of 12.0 gives
    // 6.0. Without an attenuator the tube energy is shown, or 0 when a fitted shutter is closed.
    if (bit(st, maskN_AttenuationRel)) {
        lcd_att->setValue(s.f_AttenuatorRatio);
        Gauge_att->setValue(static_cast<std::int32_t>(std::lround(s.f_AttenuatorRatio)));
        lcd_OutputEnergy->setValue(s.f_AttenuatorRatio * s.f_Energyreal / 100.0);
    } else {
        lcd_att->setValue(0);
        Gauge_att->setValue(0);
        lcd_OutputEnergy->setValue(!bit(st, maskN_ShutterRel) || open ? s.f_Energyreal : 0.0);
    }

    // Stored after the wait may have been cleared above, so a later decrement in blinkStep makes
    // the next update compare unequal and run again.
    fshownhvwait = fhvwait;
    updateFaultLine();
    updateErrorPanels();
    updatePortLabel();
    buttonRules();
    // Data mode needs both the pemData capability and maskN_Energyrel; the second argument passes
    // maskN_GetPemDataActiv on its own.
    fenergy->setDataMode(caps.pemData && bit(st, maskN_Energyrel), bit(st, maskN_GetPemDataActiv));
}

// Every active fault, interlock and warning in the words of the protocol table: faults and
// interlocks in red, warnings in dark orange; "no fault" in green when there is none.
void TForm_main::updateFaultLine() {
    QString html;
    QString plain;
    // Without a connection the line says faults are unknown, in grey, whatever the last status
    // held.
    if (fnoconnection) {
        plain = QStringLiteral("faults unknown: no connection to the laser");
        html = QStringLiteral("<span style='color:#606060'>%1</span>").arg(plain.toHtmlEscaped());
    } else {
        const std::vector<TCondition> c = activeConditions(fstatus, laserStatus2());
        plain = conditionsText(c);
        for (const TCondition& x : c) {
            if (!html.isEmpty()) html += QStringLiteral(" &nbsp;·&nbsp; ");
            const bool warning = x.kind == kxc_warning;
            html += QStringLiteral("<span style='color:%1'>%2</span>")
                        .arg(warning ? QStringLiteral("#b05a00") : QStringLiteral("#d00000"),
                             x.text.toHtmlEscaped());
        }
        // No condition gives a green "no fault"; otherwise the prefix is FAULT when any condition
        // is not a warning, WARNING when all are.
        if (c.empty()) {
            html = QStringLiteral("<span style='color:#007000'>no fault</span>");
        } else {
            const bool blocks = std::any_of(
                c.begin(), c.end(), [](const TCondition& x) { return x.kind != kxc_warning; });
            html =
                (blocks ? QStringLiteral("<b>FAULT:</b> ") : QStringLiteral("<b>WARNING:</b> ")) +
                html;
        }
    }
    // The plain text is stored on every call; the label is set only when the markup changed, and
    // the initial "?" makes the first call always set it.
    ffaulttext = plain;
    if (html == ffaulthtml) return;
    ffaulthtml = html;
    lab_faults->setText(html);
}

// The error panels below the front panel are open while any LED in them has something to
// show, and for the faults that always opened them (check, interlock, time-out, EEPROM, energy
// monitor, CPU, the stepper of a released attenuator).
bool TForm_main::errorPanelsWanted() const {
    // Closed without a connection; a stepper error opens them only while the attenuator is
    // released, every other listed bit on its own.
    if (fnoconnection) return false;
    const std::uint32_t st = statusFlags();
    const std::uint32_t er = errorFlags();
    return bit(er,
               kPanelLedBits | maskN_Remote | maskN_EeError | maskN_PemError | maskN_CpuError) ||
           (bit(er, maskN_StepperError) && bit(st, maskN_AttenuationRel));
}

void TForm_main::updateErrorPanels() {
    const bool errors = errorPanelsWanted();
    // The client grows to the taller height whenever the panels are shown and shrinks back when
    // none are wanted.
    setClientHeight(errors ? kClientHeightErrors : kClientHeight);
    Panel_Stat_error->setVisible(errors);
    Panel_Op_Error->setVisible(errors);
}

void TForm_main::updatePortLabel() {
    // Port 0 is shown as COM?.
    label_com->setText(fstatus.comport == 0 ? QStringLiteral("COM?")
                                            : QStringLiteral("COM%1").arg(fstatus.comport));
}

void TForm_main::blinkStep(bool phaseOn) {
    const std::uint32_t st = statusFlags();
    const std::uint32_t er = errorFlags();
    // The panel height is re-evaluated on every step, also without a connection, so the panels
    // close there.
    updateErrorPanels();
    if (fnoconnection) return;  // nothing known blinks
    // On the on-phase active faults light and both labels show; on the off-phase the fault LEDs go
    // dark and only the labels of active faults hide, so a label blinks only while its fault
    // lasts.
    if (phaseOn) {
        if (bit(er, maskN_StaticalError)) led_stat_err->setLedOn(true);
        if (bit(er, maskN_OperationError)) led_op_err->setLedOn(true);
        lab_stat_err->show();
        lab_op_err->show();
        LCD_Hz->setLCDOn(true);
        LCD_quant->setLCDOn(true);
        // Each on-phase uses one count of the LASER ON wait: a wait of 15 keeps the LED flashing
        // for 15 on-phases unless stand-by comes first.
        if (fhvwait > 0) {
            led_lon->setLedOn(true);
            --fhvwait;
        }
        setStatusLine(flastyp, 12);
    } else {
        led_stat_err->setLedOn(false);
        led_op_err->setLedOn(false);
        if (bit(er, maskN_OperationError)) lab_op_err->hide();
        if (bit(er, maskN_StaticalError)) lab_stat_err->hide();
        // The LED returns to the real stand-by state, which together with the on-phase gives the
        // flash during a wait.
        led_lon->setLedOn(bit(st, maskN_LasOn));
    }
}

void TForm_main::enableDevices() {
    const TLaserStatus2& s = laserStatus2();
    // The type text is taken on every call, also while the connection is unknown.
    flastyp = cText(s.ac_LasTypeText, sizeof s.ac_LasTypeText);
    // The first status with the line online after the line came back (or after the start)
    // ends the no-connection state; until then everything stays unknown.
    bool restored = false;
    // Only a status with the line online while fawaitstatus is set ends the no-connection state;
    // the restoring path then runs once.
    if (fnoconnection && fawaitstatus && lineOnline(fstatus, s)) {
        fnoconnection = false;
        restored = true;
    }
    if (fnoconnection) return;
    if (restored) restoreKnown();
    fshowndirty = true;  // device enabling may change what the next update sets
    const std::uint32_t st = statusFlags();
    const bool energy = bit(st, maskN_Energyrel);
    led_pemerror->setEnabled(energy);
    LCD_TubeEnergy->setEnabled(energy);
    lcd_OutputEnergy->setEnabled(energy);
    Adjustenergy1->setVisible(energy);
    const bool shutter = bit(st, maskN_ShutterRel);
    btn_shutter->setVisible(shutter);
    led_shutter->setVisible(shutter);
    lab_shutter->setVisible(shutter);
    const bool att = bit(st, maskN_AttenuationRel);
    Gauge_att->setEnabled(att);
    // Attenuator steps and typed input follow the attenuator's release; buttonRules disables them
    // again only while nothing is known.
    for (QToolButton* b : {btn_attu, btn_attd, btn_attuu, btn_attdd}) b->setEnabled(att);
    lcd_att->setEnabled(att);
    lcd_att->setUseInput(att);
    lcd_OutputEnergy->setUseInput(att);
    buttonRules();
    // After a restore the whole display and the status line are set at once instead of waiting for
    // the next notification.
    if (restored) {
        displayUpdate();
        setStatusLine(flastyp, 12);
    }
}

// The known state again: LEDs, displays and gauges show their values (the next display
// update and device enabling set them).
void TForm_main::restoreKnown() {
    fshowingunknown = false;
    fshowndirty = true;
    // The TX and RX LEDs are excluded here and in showUnknown, because they show line traffic in
    // either state.
    for (TMled* l : findChildren<TMled*>()) {
        if (l != led_tx && l != LED_RX) l->setEnabled(true);
    }
    for (TLcdBase* d : {static_cast<TLcdBase*>(LCD_Hz), static_cast<TLcdBase*>(LCD_quant)})
        d->setEnabled(true);
    gauge_temperature->setEnabled(true);
    LCD_Hz->setLCDOn(true);
    LCD_quant->setLCDOn(true);
}

void TForm_main::showUnknown() {
    fshowndirty = true;  // the next known status sets every widget again
    // The widget work runs once per no-connection period; repeated calls only keep the dirty mark.
    if (fshowingunknown) return;
    fshowingunknown = true;
    updateFaultLine();
    updateErrorPanels();
    setStatusLine(QStringLiteral("NO CONNECTION"), 10);
    for (TMled* l : findChildren<TMled*>()) {
        if (l == led_tx || l == LED_RX) continue;
        l->setLedOn(false);
        l->setEnabled(false);
    }
    for (TLcdBase* d : {static_cast<TLcdBase*>(LCD_Hz), static_cast<TLcdBase*>(LCD_quant),
                        static_cast<TLcdBase*>(LCD_TubeEnergy), static_cast<TLcdBase*>(lcd_att),
                        static_cast<TLcdBase*>(lcd_OutputEnergy)})
        d->setEnabled(false);
    lcd_att->setUseInput(false);
    lcd_OutputEnergy->setUseInput(false);
    // Gauges drop to their minimum and grey out, so no stale value stays visible.
    for (TMGauge* g : {gauge_temperature, Gauge_hv, Gauge_att}) {
        g->setValue(g->MinValue());
        g->setEnabled(false);
    }
    gauge_temperature->setBarColor(QColor(0, 0, 128));
    Label_85->setText(QStringLiteral("%1 %").arg(kUnknown, 4));
    lab_temperatureValue->setText(kUnknown + QStringLiteral(" °C"));
    lab_count->setText(kUnknown);
    lab_impz->setText(kUnknown);
    led_stat_err->setLedOn(false);
    led_op_err->setLedOn(false);
    // A pending LASER ON wait is dropped so it cannot flash the LED once the line returns.
    fhvwait = 0;
    buttonRules();
}

void TForm_main::setHintIfChanged(QWidget* w, const QString& hint) {
    QString& last = fhints[w];
    // The map entry starts empty, and an empty cached hint never short-circuits, so the first call
    // for a widget always reaches the widget; later equal hints return at once.
    if (last == hint && !last.isEmpty()) return;
    last = hint;
    // The widget's hint is written only when it differs from what it holds.
    if (hintOf(w) != hint) setHint(w, hint);
}

// The operating buttons by the laser's state. A disabled button's hint says why it is
// disabled, after what it does.
void TForm_main::buttonRules() {
    const TLaserStatus2& s = laserStatus2();
    const std::uint32_t st = statusFlags();
    // fallenabled enables every ruled button whatever is known; otherwise a button needs a known
    // state and its own condition.
    const bool all = fallenabled;
    const bool known = !fnoconnection;
    const bool trgLaserOn = (s.uc_LaserType2 & maskN_RelTrgLaserOn) != 0;
    const bool hvOnExtTrg = (s.uc_LaserType2 & maskN_RelHvOnExtTrgOn) != 0;
    const QString noLine = QStringLiteral("no connection to the laser");

    auto rule = [&](QToolButton* b, const char* what, bool enabled, const QString& why) {
        // For instance the stand-by button with the line known and the laser not ready ends
        // disabled with the hint "stand by\rnot available: the laser is not ready"; without a line
        // the reason becomes noLine.
        const bool on = all || (known && enabled);
        b->setEnabled(on);
        QString hint = QString::fromUtf8(what);
        if (!on) hint += QStringLiteral("\rnot available: ") + (known ? why : noLine);
        setHintIfChanged(b, hint);
    };
    // LASER OFF is never disabled, not even by the unknown state.
    btn_lasoff->setEnabled(true);
    rule(btn_off, "trigger off", bit(st, maskN_LasWorking),
         QStringLiteral("the laser is not firing"));
    // Reasons are checked in order: not ready first, then stand-by already on, and only then the
    // automode trigger.
    rule(btn_lason, "stand by", bit(st, maskN_LasReady) && !bit(st, maskN_LasOn) && !trgLaserOn,
         !bit(st, maskN_LasReady) ? QStringLiteral("the laser is not ready")
         : bit(st, maskN_LasOn)   ? QStringLiteral("the high voltage is on already")
                                  : QStringLiteral("the trigger switches the laser on (automode)"));
    // Firing needs stand-by on, no firing yet and no HV switched by the external trigger; the
    // three buttons share the first failing reason.
    const bool fire = bit(st, maskN_LasOn) && !bit(st, maskN_LasWorking) && !hvOnExtTrg;
    const QString noFire = !bit(st, maskN_LasOn)       ? QStringLiteral("stand-by is off")
                           : bit(st, maskN_LasWorking) ? QStringLiteral("the laser is firing")
                                                       : QStringLiteral(
                                                             "the external trigger "
                                                             "switches the HV (automode)");
    rule(btn_rep, "preselected rep-rate", fire, noFire);
    rule(btn_quant, "start burst", fire, noFire);
    rule(btn_exttrig, "Enable external trigger", fire, noFire);
    const bool hv = all || (known && bit(st, maskN_hvrel));
    // The HV step buttons are hidden, not disabled, when HV control is not released and there is
    // no override.
    for (QToolButton* b : {btn_hvdd, btn_hvuu, btn_hvu, btn_hvd}) b->setVisible(hv);
    const bool open = bit(st, maskN_ShutterOpen);
    rule(btn_shutter, open ? "CLOSE SHUTTER" : "OPEN SHUTTER", bit(st, maskN_LasReady),
         QStringLiteral("the laser is not ready"));
    Gauge_hv->setEnabled(all || (known && bit(st, maskN_LasOn) && bit(st, maskN_hvrel)));
    // Attenuator buttons are disabled here only when nothing is known and there is no override;
    // otherwise enableDevices decides them.
    if (!known && !all) {
        for (QToolButton* b : {btn_attu, btn_attd, btn_attuu, btn_attdd}) b->setEnabled(false);
    }
    lab_count->setVisible(true);
    lab_countCaption->setVisible(true);
    // The burst counter shows in burst mode or under the override.
    const bool burst = all || bit(st, maskN_BurstMode);
    lab_impz->setVisible(burst);
    lab_impzCaption->setVisible(burst);
    // The automode note shows only with a known state and either trigger bit set in the laser
    // type.
    lab_automode->setVisible(known && (trgLaserOn || hvOnExtTrg));
}
