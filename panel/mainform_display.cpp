// The status display: the refresh of the status copy, the display update from the laser
// status and the in-place second status, the blink step, the optional devices, the port
// label and the button rules.
#include <cmath>
#include <cstring>

#include "panel/mainform.h"

#include "clientlib/lasdef/kxcaps.h"
#include "components/hints.h"
#include "panel/energywindow.h"

namespace {

// Stands in for the second status while the server has not published its address.
const TLaserStatus2 kNoStatus2{};

bool bit(std::uint32_t flags, std::uint32_t mask) {
    return (flags & mask) != 0;
}

QString cText(const char* p, std::size_t max) {
    return QString::fromLatin1(p, static_cast<qsizetype>(strnlen(p, max)));
}

}  // namespace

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
    fstatusrec = fapi.getstatuspointer();
    if (fstatusrec != nullptr && fstatusrec != previous) fenergy->setSource(fstatusrec);
    if (fstatusrec == nullptr) {
        fstatus2 = nullptr;
        fenergy->setSource(TEnergySource{});
        fatalClose(QStringLiteral("get nil Statuspointer"));
        return;
    }
    std::memcpy(&fstatus, &fstatusrec->kestran, sizeof fstatus);
    tPointerArray pa;
    std::memcpy(&pa, fstatusrec->PointerArray, sizeof pa);
    fstatus2 = pa.paf_LaserStatus2;
    const tVersion& v = fstatusrec->kestranver;
    if (v.VersionStr[0] != 0 && v.NewVersion + 0.003F < 10.22F) {
        fatalClose(QStringLiteral("Old ") + cText(v.VersionStr, sizeof v.VersionStr) +
                   QStringLiteral("  :  Exit    "));
    }
}

void TForm_main::displayUpdate() {
    const TLaserStatus2& s = laserStatus2();
    const std::uint32_t st = statusFlags();
    const std::uint32_t er = errorFlags();

    led_lready->setLedOn(bit(st, maskN_LasReady));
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

    const bool newFirmware = kx_laser_caps_of(fstatus.Version, s.fVersion).secondTemperature;
    const long t1 = std::lround(s.f_Temperature1);
    gauge_temperature->setValue(
        static_cast<std::int32_t>(newFirmware ? std::max(t1, std::lround(s.f_Temperature2)) : t1));
    for (QWidget* w : {static_cast<QWidget*>(led_power1), static_cast<QWidget*>(led_power2),
                       static_cast<QWidget*>(led_cpu), static_cast<QWidget*>(lab_power1),
                       static_cast<QWidget*>(lab_power2), static_cast<QWidget*>(lab_cpu)})
        w->setVisible(newFirmware);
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
    setHint(btn_shutter, open ? QStringLiteral("CLOSE SHUTTER") : QStringLiteral("OPEN SHUTTER"));
    setHint(led_shutter, open ? QStringLiteral("shutter open") : QStringLiteral("shutter closed"));
    led_shutter->setLedOn(open);

    if (bit(st, maskN_AttenuationRel)) {
        lcd_att->setValue(s.f_AttenuatorRatio);
        Gauge_att->setValue(static_cast<std::int32_t>(std::lround(s.f_AttenuatorRatio)));
        lcd_OutputEnergy->setValue(s.f_AttenuatorRatio * s.f_Energyreal / 100.0);
    } else {
        lcd_att->setValue(0);
        Gauge_att->setValue(0);
        lcd_OutputEnergy->setValue(!bit(st, maskN_ShutterRel) || open ? s.f_Energyreal : 0.0);
    }

    if (!fkeepshadows) {
        fhvshadow = s.uc_HVperCent;
        fattshadow = s.f_AttenuatorRatio;
    }
    fkeepshadows = false;
    updatePortLabel();
    buttonRules();
}

void TForm_main::updatePortLabel() {
    label_com->setText(fstatus.comport == 0 ? QStringLiteral("COM?")
                                            : QStringLiteral("COM%1").arg(fstatus.comport));
}

void TForm_main::blinkStep(bool phaseOn) {
    const std::uint32_t st = statusFlags();
    const std::uint32_t er = errorFlags();
    const bool errors = bit(er, maskN_StaticalError | maskN_Remote | maskN_OperationError |
                                    maskN_EeError | maskN_PemError | maskN_CpuError) ||
                        (bit(er, maskN_StepperError) && bit(st, maskN_AttenuationRel));
    setClientHeight(errors ? kClientHeightErrors : kClientHeight);
    Panel_Stat_error->setVisible(errors);
    Panel_Op_Error->setVisible(errors);
    if (phaseOn) {
        if (bit(er, maskN_StaticalError)) led_stat_err->setLedOn(true);
        if (bit(er, maskN_OperationError)) led_op_err->setLedOn(true);
        lab_stat_err->show();
        lab_op_err->show();
        LCD_Hz->setLCDOn(true);
        LCD_quant->setLCDOn(true);
        if (fhvwait > 0) {
            led_lon->setLedOn(true);
            --fhvwait;
        }
        if (!fnoconnection) setStatusLine(flastyp, 12);
    } else {
        led_stat_err->setLedOn(false);
        led_op_err->setLedOn(false);
        if (bit(er, maskN_OperationError)) lab_op_err->hide();
        if (bit(er, maskN_StaticalError)) lab_stat_err->hide();
        led_lon->setLedOn(bit(st, maskN_LasOn));
    }
}

void TForm_main::enableDevices() {
    const TLaserStatus2& s = laserStatus2();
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
    for (QToolButton* b : {btn_attu, btn_attd, btn_attuu, btn_attdd}) b->setEnabled(att);
    lcd_att->setEnabled(att);
    lcd_att->setUseInput(att);
    lcd_OutputEnergy->setUseInput(att);
    led_stepperError->setVisible(att);
    lab_stepper->setVisible(att);
    buttonRules();
    flastyp = cText(s.ac_LasTypeText, sizeof s.ac_LasTypeText);
    fnoconnection = false;
}

void TForm_main::buttonRules() {
    const TLaserStatus2& s = laserStatus2();
    const std::uint32_t st = statusFlags();
    const bool all = fallenabled;
    const bool trgLaserOn = (s.uc_LaserType2 & maskN_RelTrgLaserOn) != 0;
    const bool hvOnExtTrg = (s.uc_LaserType2 & maskN_RelHvOnExtTrgOn) != 0;
    btn_lasoff->setEnabled(true);
    btn_off->setEnabled(all || bit(st, maskN_LasWorking));
    btn_lason->setEnabled(all || (bit(st, maskN_LasReady) && !bit(st, maskN_LasOn) && !trgLaserOn));
    const bool fire = all || (bit(st, maskN_LasOn) && !bit(st, maskN_LasWorking) && !hvOnExtTrg);
    btn_rep->setEnabled(fire);
    btn_quant->setEnabled(fire);
    btn_exttrig->setEnabled(fire);
    const bool hv = all || bit(st, maskN_hvrel);
    for (QToolButton* b : {btn_hvdd, btn_hvuu, btn_hvu, btn_hvd}) b->setVisible(hv);
    btn_shutter->setEnabled(all || bit(st, maskN_LasReady));
    Gauge_hv->setEnabled(all || (bit(st, maskN_LasOn) && bit(st, maskN_hvrel)));
    lab_count->setVisible(true);
    lab_impz->setVisible(all || bit(st, maskN_BurstMode));
    lab_automode->setVisible(trgLaserOn || hvOnExtTrg);
}
