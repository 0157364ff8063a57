// The panel's main window against a stand-in library: status records to LEDs, colours and
// texts; the event dispatch; the button rules; every button and key to its command code and
// parameter; the HV and attenuator steps; the command numbers; registration, options file,
// placement and closing; the options dialog's port list.
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "components/hints.h"
#include "components/scaling.h"
#include "clientlib/lasdef/kxprotocol.h"
#include "components/tests/modaldriver.h"
#include "panel/dialogs.h"
#include "panel/energywindow.h"
#include "panel/mainform.h"
#include "clientlib/lasdef/kxcaps.h"
#include "panel/tests/fakekestlib.h"
#include "platform/inifile.h"

Q_DECLARE_METATYPE(std::function<void(TForm_main&)>)

namespace {

using Action = std::function<void(TForm_main&)>;

// One panel over the stand-in library, with its own configuration folder and program folder.
struct Panel {
    // Owns the cfg and prog folders; it is removed with the Panel, so no options file written by
    // one test is seen by the next.
    QTemporaryDir dir;
    // Declared before form, so it is built first and destroyed last: the form, given lib.api(),
    // never outlives the fake it calls into.
    FakeKestlib lib;
    std::unique_ptr<TForm_main> form;
    // Title and text of each message box the form raised, in order, captured by the OnMessageBox
    // hook set in the constructor.
    std::vector<std::pair<QString, QString>> messages;

    // A non-empty ini is written as VelmoraCtrl64.INI into the data folder cfg/KORAMI-LASER, or
    // into prog when iniInDataFolder is false, so tests can check both places the form takes its
    // options from.
    explicit Panel(const std::string& ini = {}, bool iniInDataFolder = true) {
        ::setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toLocal8Bit().constData(), 1);
        // The program folder must exist even without an INI, since options() names it for every
        // form.
        QDir().mkpath(dir.path() + "/prog");
        if (!ini.empty()) {
            const QString at =
                iniInDataFolder ? dir.path() + "/cfg/KORAMI-LASER" : dir.path() + "/prog";
            QDir().mkpath(at);
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is complete before the form is constructed.
            std::ofstream(at.toStdString() + "/VelmoraCtrl64.INI") << ini;
        }
        // Built only after the folders and the file exist, over the fake's API and the options
        // file object.
        form = std::make_unique<TForm_main>(lib.api(), options());
        // Installed after construction, so a message raised inside the constructor would not be
        // recorded; the tests expect messages only from initialise or later notifications.
        form->OnMessageBox = [this](const QString& t, const QString& m) {
            messages.emplace_back(t, m);
        };
    }
    // Rebuilt from dir on each call, which lets scaleMenu hand the same options to a second form
    // after the first saved into them.
    TPanelOptionsFile options() const {
        return TPanelOptionsFile(dir.path().toStdString() + "/prog/", "VelmoraCtrl64");
    }
    // The only place the tests expect the form to write options: the data folder under the
    // redirected XDG_CONFIG_HOME, not prog.
    std::string dataIni() const {
        return dir.path().toStdString() + "/cfg/KORAMI-LASER/VelmoraCtrl64.INI";
    }
    // Returns the Panel so calls can be chained; the result of initialise is dropped, so tests
    // that need it call form->initialise() themselves.
    Panel& init() {
        form->initialise();
        return *this;
    }
    // A broadcast notification: wParam 0 names no command number, so it is not tied to a command
    // this client sent; datum is the event's extra byte, such as the blink phase.
    void notify(std::uint8_t ev, std::uint8_t datum = 0) {
        form->handleMessage(FakeKestlib::kMessageNr, 0, FakeKestlib::lparam(ev, datum));
    }
    // An event to the requester of command number `nr` with code `code`.
    void answer(std::uint8_t ev, std::uint16_t nr, std::uint16_t code, std::uint8_t datum = 0) {
        // The command number travels in wParam and the command code in lParam, so the form can
        // match the event to the command it is waiting for, as laserOffAndExit does with nr +
        // nrOffset.
        form->handleMessage(FakeKestlib::kMessageNr, nr, FakeKestlib::lparam(ev, datum, code));
    }
    // Status bits and error bits into the second status, then a status notification.
    void status(std::uint32_t st, std::uint32_t er = 0) {
        // Both words are written into the fake before the notification, because the notification
        // is what makes the form read the fake's status.
        lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(st);
        lib.s2.ul_ErrorFlags1 = static_cast<std::int32_t>(er);
        notify(event_Get_Kestran_status);
    }
};

// Names of lit LEDs in the table's fixed order, so comparing QStringLists checks both that the
// listed LEDs are lit and that every other LED in the table is dark; LEDs outside the table are
// not checked.
QStringList litLeds(TForm_main& f) {
    const std::pair<const char*, TMled*> leds[] = {{"lready", f.led_lready},
                                                   {"lon", f.led_lon},
                                                   {"freq", f.led_freq},
                                                   {"quant", f.led_quant},
                                                   {"exttrigger", f.led_exttrigger},
                                                   {"box", f.led_box},
                                                   {"loop", f.led_loop},
                                                   {"temp", f.led_temp},
                                                   {"hvtemp", f.led_hvtemp},
                                                   {"cpu", f.led_cpu},
                                                   {"power1", f.led_power1},
                                                   {"power2", f.led_power2},
                                                   {"pemerror", f.led_pemerror},
                                                   {"temperature", f.led_temperature},
                                                   {"ee", f.led_ee},
                                                   {"stepper", f.led_stepperError},
                                                   {"shutter", f.led_shutter},
                                                   {"stat_err", f.led_stat_err},
                                                   {"op_err", f.led_op_err},
                                                   {"tx", f.led_tx},
                                                   {"rx", f.LED_RX}};
    QStringList on;
    for (const auto& [name, led] : leds)
        if (led->LedOn()) on << QString::fromLatin1(name);
    return on;
}

// Hands back the command's parameter, which commands() reads through its l1 member to compare a
// raw 32-bit pattern, for example the bit image of 45.0F.
tparam paramOf(const TCommandMsg& m) {
    return m.command.param;
}

}  // namespace

// Each private slot is one QTest case; a slot named X_data supplies rows and the slot X runs once
// per row, fetching its columns by name.
class TestPanel : public QObject {
    Q_OBJECT

private slots:
    void caption_data();
    void caption();
    void displayMapping_data();
    void displayMapping();
    void shutterAndAttenuator_data();
    void shutterAndAttenuator();
    void blinkStep();
    void eventDispatch();
    void noConnectionAndRefusedCommand();
    void notificationBeforeInitialisation();
    void nullStatusAndOldServer();
    void buttonRules_data();
    void buttonRules();
    void commands_data();
    void commands();
    void keysWorkOnDisabledButtons();
    void hvSteps_data();
    void hvSteps();
    void attenuatorSteps_data();
    void attenuatorSteps();
    void rateAndQuantityInput_data();
    void rateAndQuantityInput();
    void attenuatorInputs_data();
    void attenuatorInputs();
    void portLabelOpensOptions();
    void commandNumbersWrap();
    void registrationTableFull();
    void firstStartWithoutOptionsFile();
    void optionsFromProgramFolder();
    void placementXpos0Ypos5();
    void closingWhileFiring();
    void requestMsgIdOverride();
    void scaleMenu();
    void scaleDigitsWithTheZoom();
    void energyWindowFromMenu();
    void hintsFollowShowHint();
    void configPortList();
    void configTakeAndSave();
    // The operator's view: no stale state, reasons for every block, no laser left firing.
    void lostLineShowsNoStaleState_data();
    void lostLineShowsNoStaleState();
    void everyFaultBitInTheFaultLine_data();
    void everyFaultBitInTheFaultLine();
    void laserOffAndExit_data();
    void laserOffAndExit();
    void refusedCommandShowsItsReason_data();
    void refusedCommandShowsItsReason();
    void disabledButtonsSayWhy_data();
    void disabledButtonsSayWhy();
    void notificationsReadOncePerFrame();
    void unchangedStatusRepaintsNothing();
    void zoomKeepsTheWindowOnItsScreen_data();
    void zoomKeepsTheWindowOnItsScreen();
    void firmwareCapabilities_data();
    void firmwareCapabilities();
    void energyDataModeWhereTheFirmwareHasIt();
    void labelsBesideTheirLeds();
};

// The mask decides which flag bits are named: in "flag without mask" the flags are 0x09 but only
// bit 3 passes mask 0x08, so Debug is dropped and only PreRelease appears; with 0x3F all six names
// come out in bit order, each followed by two spaces.
void TestPanel::caption_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("mask");
    QTest::addColumn<QString>("want");
    QTest::newRow("none") << 0U << 0x3FU << "VelmoraControl 64 - 1 V 1.2.3  ";
    QTest::newRow("debug") << 1U << 0x3FU << "VelmoraControl 64 - 1 V 1.2.3  Debug  ";
    QTest::newRow("flag without mask")
        << 0x09U << 0x08U << "VelmoraControl 64 - 1 V 1.2.3  PreRelease  ";
    QTest::newRow("all in order") << 0x3FU << 0x3FU
                                  << "VelmoraControl 64 - 1 V 1.2.3  Debug  InfoInferred  Patched  "
                                     "PreRelease  PrivateBuild  SpecialBuild  ";
}

void TestPanel::caption() {
    QFETCH(unsigned, flags);
    QFETCH(unsigned, mask);
    QFETCH(QString, want);
    // The pure caption function is checked with a fixed version string.
    QCOMPARE(panelCaption(QStringLiteral("1.2.3"), flags, mask), want);
    // The live form's title is checked only up to the version and its two spaces, since the flag
    // names after it are not fixed by this test.
    Panel p;
    QVERIFY(p.form->windowTitle().startsWith(
        QStringLiteral("VelmoraControl 64 - 1 V " KESTRAN_VERSION "  ")));
}

// Each row gives status word, error word, firmware release and both temperatures, then the LEDs
// expected lit in litLeds order, the temperature gauge value and bar colour, whether the power
// LEDs and CPU label show, and the HV percent text.
void TestPanel::displayMapping_data() {
    QTest::addColumn<unsigned>("st");
    QTest::addColumn<unsigned>("er");
    QTest::addColumn<float>("fVersion");
    QTest::addColumn<float>("t1");
    QTest::addColumn<float>("t2");
    QTest::addColumn<int>("hv");
    QTest::addColumn<QStringList>("leds");
    QTest::addColumn<int>("gauge");
    QTest::addColumn<QColor>("bar");
    QTest::addColumn<bool>("powerVisible");
    QTest::addColumn<QString>("label85");

    // The normal bar colour; the last rows show red for an error bit, which wins over a warning
    // bit, and yellow for a warning alone.
    const QColor navy(0, 0, 128);
    QTest::newRow("ready") << unsigned(maskN_LasReady) << 0U << 3.1F << 30.4F << 20.0F << 0
                           << QStringList{"lready"} << 30 << navy << true << "   0 %";
    // With temperatures 40.0 and 41.6 the gauge expects 42, the larger one shown as 42 and not cut
    // to 41; the HV label right-aligns the percent in four places, so 60 reads "  60 %".
    QTest::newRow("stand-by firing repetition")
        << unsigned(maskN_LasReady | maskN_LasOn | maskN_LasWorking | maskN_RepetitionMode) << 0U
        << 3.1F << 40.0F << 41.6F << 60 << QStringList{"lready", "lon", "freq"} << 42 << navy
        << true << "  60 %";
    QTest::newRow("burst and external trigger")
        << unsigned(maskN_BurstMode | maskN_ExttriggerMode) << 0U << 3.1F << 0.0F << 0.0F << 5
        << QStringList{"quant", "exttrigger"} << 20 << navy << true << "   5 %";
    // Every interlock error bit at once with a status word of 0, so none of the state LEDs light
    // and the list holds only the fault LEDs.
    QTest::newRow("interlock faults")
        << 0U
        << unsigned(maskN_EnclosureError | maskN_Remote | maskN_IL_TempError | maskN_HvSupplyError |
                    maskN_PemError | maskN_EeError | maskN_CpuError | maskN_PowerError1 |
                    maskN_PowerError2 | maskN_StepperError)
        << 3.1F << 25.0F << 25.0F << 100
        << QStringList{"box",    "loop",   "temp",     "hvtemp", "cpu",
                       "power1", "power2", "pemerror", "ee",     "stepper"}
        << 25 << navy << true << " 100 %";
    // Firmware 2.49 shows temperature 1 alone, 30 although temperature 2 is 60, and hides the
    // power LEDs and the CPU label; from 2.5 the larger temperature, 60, is shown and they appear.
    QTest::newRow("firmware 2.49: temperature 1 only, no power LEDs")
        << 0U << 0U << 2.49F << 30.0F << 60.0F << 0 << QStringList{} << 30 << navy << false
        << "   0 %";
    QTest::newRow("firmware 2.5: the larger temperature")
        << 0U << 0U << 2.5F << 30.0F << 60.0F << 0 << QStringList{} << 60 << navy << true
        << "   0 %";
    // TempError1 together with TempWarning1 gives a red bar and lights led_temperature; the
    // warning row below leaves that LED dark.
    QTest::newRow("temperature error beats warning: red")
        << 0U << unsigned(maskN_TempError1 | maskN_TempWarning1) << 3.1F << 69.0F << 0.0F << 0
        << QStringList{"temperature"} << 69 << QColor(Qt::red) << true << "   0 %";
    QTest::newRow("second temperature error")
        << 0U << unsigned(maskN_TempError2) << 3.1F << 50.0F << 0.0F << 0
        << QStringList{"temperature"} << 50 << QColor(Qt::red) << true << "   0 %";
    QTest::newRow("warning: yellow")
        << 0U << unsigned(maskN_TempWarning2) << 3.1F << 55.0F << 0.0F << 0 << QStringList{} << 55
        << QColor(Qt::yellow) << true << "   0 %";
}

void TestPanel::displayMapping() {
    QFETCH(unsigned, st);
    QFETCH(unsigned, er);
    QFETCH(float, fVersion);
    QFETCH(float, t1);
    QFETCH(float, t2);
    QFETCH(int, hv);
    QFETCH(QStringList, leds);
    QFETCH(int, gauge);
    QFETCH(QColor, bar);
    QFETCH(bool, powerVisible);
    QFETCH(QString, label85);

    // Initialised and shown before the status, so the display update is both allowed and visible;
    // notificationBeforeInitialisation checks that a status before initialise shows nothing.
    Panel p;
    p.init();
    p.form->show();
    auto& s = p.lib.s2;
    s.fVersion = fVersion;
    s.f_Temperature1 = t1;
    s.f_Temperature2 = t2;
    s.uc_HVperCent = static_cast<std::uint8_t>(hv);
    // Fixed values every row must show unchanged, whatever its status bits, so the mapping of
    // counters and displays is checked under every flag combination.
    s.ui_Frequency = 50;
    s.ui_Quantity = 1234;
    s.ui_Burstcounter = 17;
    s.ul_PulseCounter = 987654;
    s.f_Energyreal = 12.5F;
    // The port comes from the record, not from s2, and shows as COM7.
    p.lib.rec.kestran.comport = 7;
    p.status(st, er);
    auto& f = *p.form;
    QCOMPARE(litLeds(f), leds);
    QCOMPARE(f.gauge_temperature->value(), gauge);
    QCOMPARE(f.gauge_temperature->BarColor(), bar);
    // isHidden tests the widget's own hidden state, which does not depend on whether its parent
    // panel is on screen.
    QCOMPARE(!f.led_power1->isHidden(), powerVisible);
    QCOMPARE(!f.lab_power2->isHidden(), powerVisible);
    QCOMPARE(!f.lab_cpu->isHidden(), powerVisible);
    QCOMPARE(f.Label_85->text(), label85);
    QCOMPARE(f.Gauge_hv->value(), hv);
    QCOMPARE(f.LCD_Hz->Value(), 50);
    QCOMPARE(f.LCD_quant->Value(), 1234);
    QCOMPARE(f.LCD_TubeEnergy->Value(), 12.5);
    QCOMPARE(f.lab_impz->text(), QStringLiteral("17"));
    QCOMPARE(f.lab_count->text(), QStringLiteral("987654"));
    QCOMPARE(f.label_com->text(), QStringLiteral("COM7"));
    // After a plain status update the HV shadow equals the laser's value; hvSteps shows the one
    // update where it does not.
    QCOMPARE(f.hvShadow(), static_cast<std::uint8_t>(hv));
}

// Energy is 20.0 in every row. With the attenuator released the output is ratio x energy / 100, so
// 40.4 x 20.0 / 100 = 8.08, the display shows 40.4 and the gauge 40; without it the ratio 40 is
// ignored and lcd_att expects 0.
void TestPanel::shutterAndAttenuator_data() {
    QTest::addColumn<unsigned>("st");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<double>("att");
    QTest::addColumn<int>("gaugeAtt");
    QTest::addColumn<double>("output");
    QTest::addColumn<QString>("shutterCaption");
    QTest::addColumn<bool>("shutterShown");
    QTest::addColumn<bool>("attInput");
    // Energy 20.0 in every row.
    QTest::newRow("no shutter, no attenuator: output = energy")
        << 0U << 40.0F << 0.0 << 0 << 20.0 << "OPEN SH&UTTER" << false << false;
    // A released but closed shutter gives output 0 whatever the energy, and the button offers to
    // open it.
    QTest::newRow("shutter released, closed: output 0")
        << unsigned(maskN_ShutterRel) << 40.0F << 0.0 << 0 << 0.0 << "OPEN SH&UTTER" << true
        << false;
    QTest::newRow("shutter released, open: output = energy")
        << unsigned(maskN_ShutterRel | maskN_ShutterOpen) << 40.0F << 0.0 << 0 << 20.0
        << "CLOSE SH&UTTER" << true << false;
    QTest::newRow("attenuator: ratio x energy / 100")
        << unsigned(maskN_AttenuationRel) << 40.4F << 40.4 << 40 << 40.4 * 20.0 / 100
        << "OPEN SH&UTTER" << false << true;
}

void TestPanel::shutterAndAttenuator() {
    QFETCH(unsigned, st);
    QFETCH(float, ratio);
    QFETCH(double, att);
    QFETCH(int, gaugeAtt);
    QFETCH(double, output);
    QFETCH(QString, shutterCaption);
    QFETCH(bool, shutterShown);
    QFETCH(bool, attInput);
    Panel p;
    p.init();
    p.form->show();
    p.lib.s2.f_Energyreal = 20.0F;
    p.lib.s2.f_AttenuatorRatio = ratio;
    p.status(st);
    auto& f = *p.form;
    // A tolerance is used because the ratio is stored as float and the expectation computed in
    // double; 40.4F differs from 40.4 by about a millionth.
    QVERIFY(std::fabs(f.lcd_att->Value() - att) < 1e-4);
    QCOMPARE(f.Gauge_att->value(), gaugeAtt);
    QVERIFY2(std::fabs(f.lcd_OutputEnergy->Value() - output) < 1e-4,
             qPrintable(QString::number(f.lcd_OutputEnergy->Value())));
    QCOMPARE(f.btn_shutter->text(), shutterCaption);
    // isVisible is right here because the form is shown; the shutter button is only on screen when
    // the shutter is released.
    QCOMPARE(f.btn_shutter->isVisible(), shutterShown);
    QCOMPARE(f.lcd_att->isEnabled(), attInput);
    QCOMPARE(f.btn_attuu->isEnabled(), attInput);
    QCOMPARE(f.led_stepperError->isVisible(), attInput);
    // The tool tip follows the ShutterOpen bit alone, also in rows where the shutter is not
    // released.
    QCOMPARE(f.led_shutter->toolTip(), (st & maskN_ShutterOpen) ? QStringLiteral("shutter open")
                                                                : QStringLiteral("shutter closed"));
}

// event_blink1 with datum 1 is the on phase and datum 0 the off phase; the test walks the window
// height, the error panels, the status line and the HV wait counter through these phases.
void TestPanel::blinkStep() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    // The type text reaches the status line on a blink step after the status, hence the notify
    // below before the check.
    std::strcpy(p.lib.s2.ac_LasTypeText, "Velmora 405");
    p.status(maskN_LasReady);
    p.notify(event_blink1, 1);
    // Without errors the client keeps the normal height and the statical-error panel is hidden.
    QCOMPARE(f.clientHeight(), TForm_main::kClientHeight);
    QCOMPARE(f.client->height(), TForm_main::kClientHeight);
    QVERIFY(!f.Panel_Stat_error->isVisible());
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));
    QCOMPARE(f.Label_lastyp->font().pointSizeF(), 12.0);

    // A statical error and a time-out: taller window, both panels, blinking LEDs and labels.
    p.lib.s2.ul_ErrorFlags1 = static_cast<std::int32_t>(maskN_StaticalError | maskN_OperationError);
    p.notify(event_blink1, 1);
    QCOMPARE(f.client->height(), TForm_main::kClientHeightErrors);
    QVERIFY(f.Panel_Stat_error->isVisible() && f.Panel_Op_Error->isVisible());
    QVERIFY(f.led_stat_err->LedOn() && f.led_op_err->LedOn());
    QVERIFY(f.lab_stat_err->isVisible() && f.lab_op_err->isVisible());
    // The off phase darkens both LEDs and hides both labels together, which is what makes them
    // blink.
    p.notify(event_blink1, 0);
    QVERIFY(!f.led_stat_err->LedOn() && !f.led_op_err->LedOn());
    QVERIFY(!f.lab_stat_err->isVisible() && !f.lab_op_err->isVisible());

    // A stepper fault enlarges the window only while the attenuator is released.
    p.lib.s2.ul_ErrorFlags1 = static_cast<std::int32_t>(maskN_StepperError);
    p.notify(event_blink1, 1);
    QCOMPARE(f.client->height(), TForm_main::kClientHeight);
    // With the stepper fault still set, releasing the attenuator alone enlarges the window on the
    // next on phase, again without a status notification.
    p.lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_AttenuationRel);
    p.notify(event_blink1, 1);
    QCOMPARE(f.client->height(), TForm_main::kClientHeightErrors);

    // After "ST&AND BY" the HV LED blinks for 15 on-phases unless the laser reports it on.
    p.lib.s2.ul_ErrorFlags1 = 0;
    p.lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_LasReady);
    // Called directly, so the button's enabled state does not matter; it starts the wait counter
    // at 15.
    f.btn_lasonClick();
    QCOMPARE(f.hvWaitCounter(), 15);
    // LasOn stays clear in the status, so each on phase lights led_lon and uses one count; after
    // 15 on phases the counter is 0 and the next on phase leaves the LED dark.
    for (int i = 0; i < 15; ++i) {
        p.notify(event_blink1, 1);
        QVERIFY(f.led_lon->LedOn());
        p.notify(event_blink1, 0);
        QVERIFY(!f.led_lon->LedOn());
    }
    QCOMPARE(f.hvWaitCounter(), 0);
    p.notify(event_blink1, 1);
    QVERIFY(!f.led_lon->LedOn());
}

// Feeds single events and checks the one effect each must have.
void TestPanel::eventDispatch() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    const struct {
        std::uint8_t ev;
        TMled* led;
        bool on;
    } flashes[] = {{event_TX_Flash_on, f.led_tx, true},
                   {event_TX_Flash_off, f.led_tx, false},
                   {event_RX_Flash_on, f.LED_RX, true},
                   {event_RX_Flash_off, f.LED_RX, false}};
    // Each off event follows its on event, so the check sees the LED switch both ways.
    for (const auto& c : flashes) {
        p.notify(c.ev);
        QCOMPARE(c.led->LedOn(), c.on);
    }
    // Every error event beeps once; other events do not.
    for (std::uint8_t ev :
         {event_RX_Error, event_error_command_fail, event_error_unknow_command,
          event_error_command_busy, event_error_command_queue, event_error_getstatus}) {
        // Counted relative to before, since earlier events of the loop have already beeped.
        const int before = f.beepCount();
        p.notify(ev);
        QCOMPARE(f.beepCount(), before + 1);
    }
    // event_error_nosupport is an error event that must not beep, unlike the six above.
    for (std::uint8_t ev : {event_error_nosupport, event_RX_OK, event_blink2}) {
        const int before = f.beepCount();
        p.notify(ev);
        QCOMPARE(f.beepCount(), before);
    }
    // 54: the port label.
    p.lib.rec.kestran.comport = 0;
    p.notify(event_get_system_status);
    QCOMPARE(f.label_com->text(), QStringLiteral("COM?"));
    // 51 enables the optional devices and takes the type text; it clears no connection.
    std::strcpy(p.lib.s2.ac_LasTypeText, "Velmora 405");
    p.lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_Energyrel);
    // Energyrel in the status word is the bit the adjust-energy entry and the PEM error LED follow
    // here.
    p.notify(event_getRelease);
    QVERIFY(!f.noConnection());
    QVERIFY(f.Adjustenergy1->isVisible());
    QVERIFY(f.led_pemerror->isEnabled());
    QCOMPARE(f.laserTypeText(), QStringLiteral("Velmora 405"));
    // 82 with the options dialog hidden changes nothing beyond the refresh.
    const auto sent = p.lib.sent.size();
    p.notify(event_set_comport);
    QCOMPARE(p.lib.sent.size(), sent);
    QVERIFY(!f.configbox()->isVisible());
    // Unknown messages pass untouched.
    p.lib.rec.kestran.comport = 9;
    // A message number other than the library's is ignored: the label still reads COM? although
    // comport is now 9.
    f.handleMessage(0xC001, 0, FakeKestlib::lparam(event_get_system_status));
    QCOMPARE(f.label_com->text(), QStringLiteral("COM?"));
}

// Covers the lost-line events that show NO CONNECTION and the single beep and message of a command
// the library refuses.
void TestPanel::noConnectionAndRefusedCommand() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    std::strcpy(p.lib.s2.ac_LasTypeText, "Velmora 405");
    p.status(maskN_LasReady);
    p.notify(event_blink1, 1);
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));

    // 68, 80 and 112 put "NO CONNECTION" (10 point) that the blink step keeps.
    for (std::uint8_t ev : {event_RX_Timeout_on, event_RX_offline, event_kestran_closed}) {
        // Each pass first brings the line back: 69 ends the time-out, 81 the offline state, and
        // the next status clears no connection, so every event starts from a connected panel.
        p.notify(event_RX_Timeout_off);
        p.notify(event_RX_online);
        p.status(maskN_LasReady);  // the first status after 69/81 ends no connection
        QVERIFY(!f.noConnection());
        // Lit by hand so that for 112 the test can see it switched off.
        f.led_tx->setLedOn(true);
        p.notify(ev);
        // After 80 the test also sends 68 before checking, so 80 is checked together with a
        // time-out.
        if (ev == event_RX_offline) p.notify(event_RX_Timeout_on);
        QVERIFY(f.noConnection());
        QCOMPARE(f.Label_lastyp->text(), QStringLiteral("NO CONNECTION"));
        QCOMPARE(f.Label_lastyp->font().pointSizeF(), 10.0);
        if (ev == event_kestran_closed) QVERIFY(!f.led_tx->LedOn());
        // A blink step, which otherwise writes the type text, must leave NO CONNECTION in place.
        p.notify(event_blink1, 1);
        QCOMPARE(f.Label_lastyp->text(), QStringLiteral("NO CONNECTION"));
    }
    // 69 alone keeps "NO CONNECTION"; the status after it brings the type text back, in 12
    // point.
    p.notify(event_RX_Timeout_off);
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("NO CONNECTION"));
    p.status(maskN_LasReady);
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));
    QCOMPARE(f.Label_lastyp->font().pointSizeF(), 12.0);

    // A command the library refuses gives one beep and says so; nothing is retried.
    p.lib.putResult = err_command_queue_full;
    const int before = f.beepCount();
    f.btn_lasoff->click();
    QCOMPARE(f.beepCount(), before + 1);
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(f.messageText(), QStringLiteral("LASER OFF not sent: the command queue is full"));
    // With the result back at 0 a second click beeps no more, which ties the beep to the refusal.
    p.lib.putResult = 0;
    f.btn_lasoff->click();
    QCOMPARE(f.beepCount(), before + 1);
}

// Before initialise a status notification updates the form's copy of the status but no widget:
// comport 4 is in laserStatus while the label reads COM? and the ready LED stays dark.
void TestPanel::notificationBeforeInitialisation() {
    Panel p;
    auto& f = *p.form;
    p.lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_LasReady | maskN_Energyrel);
    p.lib.rec.kestran.comport = 4;
    p.notify(event_Get_Kestran_status);
    QVERIFY(!f.initialised());
    QCOMPARE(f.laserStatus().comport, std::uint8_t{4});  // refreshed
    QVERIFY(!f.led_lready->LedOn());                     // but not shown
    QCOMPARE(f.label_com->text(), QStringLiteral("COM?"));
    QVERIFY(!f.Adjustenergy1->isVisible());
    QVERIFY(f.noConnection());
    // After initialise the same notification reaches the widgets.
    f.initialise();
    p.notify(event_Get_Kestran_status);
    QVERIFY(f.led_lready->LedOn());
    QCOMPARE(f.label_com->text(), QStringLiteral("COM4"));
}

void TestPanel::nullStatusAndOldServer() {
    {
        Panel p;
        p.init();
        p.form->show();
        // The fake hands out no status; RX_OK is enough to make the form ask for it, and it
        // answers with an error box, hides and releases its registration once.
        p.lib.nullStatus = true;
        p.notify(event_RX_OK);
        QCOMPARE(p.messages.size(), std::size_t{1});
        QCOMPARE(p.messages[0].first, QStringLiteral("Error"));
        QCOMPARE(p.messages[0].second, QStringLiteral("get nil Statuspointer"));
        QVERIFY(!p.form->isVisible());
        QCOMPARE(p.lib.released.size(), std::size_t{1});
    }
    // Only 10.21 closes: 10.22, the empty string with 1.0, and 10.2175 keep the panel, although
    // 10.2175 is below 10.22, so the check is not a plain comparison of NewVersion against 10.22.
    const struct {
        const char* ver;
        float num;
        bool closes;
    } cases[] = {{"10.21", 10.21F, true},
                 {"10.22", 10.22F, false},
                 {"", 1.0F, false},
                 {"10.2175", 10.2175F, false}};
    for (const auto& c : cases) {
        Panel p;
        p.init();
        p.form->show();
        std::strcpy(p.lib.rec.kestranver.VersionStr, c.ver);
        p.lib.rec.kestranver.NewVersion = c.num;
        p.notify(event_RX_OK);
        QCOMPARE(!p.form->isVisible(), c.closes);
        if (c.closes)
            QCOMPARE(p.messages.at(0).second, QStringLiteral("Old %1  :  Exit    ").arg(c.ver));
    }
}

// Each row gives status bits, the LaserType2 byte and the override, then the expected state of
// eight controls as one string, so a failure prints all eight at once.
void TestPanel::buttonRules_data() {
    QTest::addColumn<unsigned>("st");
    QTest::addColumn<int>("type2");
    QTest::addColumn<bool>("all");
    // lason, off, rep/quant/exttrig, hv buttons visible, shutter, gauge hv, impz, automode
    QTest::addColumn<QString>("want");
    QTest::newRow("nothing") << 0U << 0 << false
                             << "lason0 off0 fire0 hv0 shutter0 gauge0 impz0 auto0";
    QTest::newRow("ready") << unsigned(maskN_LasReady) << 0 << false
                           << "lason1 off0 fire0 hv0 shutter1 gauge0 impz0 auto0";
    QTest::newRow("stand-by with HV release")
        << unsigned(maskN_LasReady | maskN_LasOn | maskN_hvrel) << 0 << false
        << "lason0 off0 fire1 hv1 shutter1 gauge1 impz0 auto0";
    QTest::newRow("firing a burst")
        << unsigned(maskN_LasReady | maskN_LasOn | maskN_LasWorking | maskN_BurstMode) << 0 << false
        << "lason0 off1 fire0 hv0 shutter1 gauge0 impz1 auto0";
    // RelTrgLaserOn in LaserType2 disables stand-by although the laser is ready, and shows the
    // automode label.
    QTest::newRow("trigger releases laser on")
        << unsigned(maskN_LasReady) << int(maskN_RelTrgLaserOn) << false
        << "lason0 off0 fire0 hv0 shutter1 gauge0 impz0 auto1";
    QTest::newRow("automode: HV on by external trigger")
        << unsigned(maskN_LasReady | maskN_LasOn) << int(maskN_RelHvOnExtTrgOn) << false
        << "lason0 off0 fire0 hv0 shutter1 gauge0 impz0 auto1";
    // The override enables every operating control with no status bits; automode still follows
    // LaserType2 alone.
    QTest::newRow("override") << 0U << 0 << true
                              << "lason1 off1 fire1 hv1 shutter1 gauge1 impz1 auto0";
    QTest::newRow("override keeps automode") << 0U << int(maskN_RelHvOnExtTrgOn) << true
                                             << "lason1 off1 fire1 hv1 shutter1 gauge1 impz1 auto1";
}

void TestPanel::buttonRules() {
    QFETCH(unsigned, st);
    QFETCH(int, type2);
    QFETCH(bool, all);
    QFETCH(QString, want);
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.lib.s2.uc_LaserType2 = static_cast<std::uint8_t>(type2);
    // RequestMsgID with a non-zero wParam sets the override and 0 clears it; it comes before the
    // status so the status update applies it.
    p.form->handleMessage(RequestMsgID, all ? 1 : 0, 0);
    p.status(st);
    // The three firing buttons share one rule, checked against rep, so the string needs one field
    // for them.
    const bool fire = f.btn_rep->isEnabled();
    QCOMPARE(f.btn_quant->isEnabled(), fire);
    QCOMPARE(f.btn_exttrig->isEnabled(), fire);
    // Likewise the four HV step buttons show and hide together, checked against the +10 button.
    const bool hv = f.btn_hvuu->isVisible();
    for (QToolButton* b : {f.btn_hvu, f.btn_hvd, f.btn_hvdd}) QCOMPARE(b->isVisible(), hv);
    const QString got = QStringLiteral("lason%1 off%2 fire%3 hv%4 shutter%5 gauge%6 impz%7 auto%8")
                            .arg(f.btn_lason->isEnabled())
                            .arg(f.btn_off->isEnabled())
                            .arg(fire)
                            .arg(hv)
                            .arg(f.btn_shutter->isEnabled())
                            .arg(f.Gauge_hv->isEnabled())
                            .arg(f.lab_impz->isVisible())
                            .arg(f.lab_automode->isVisible());
    QCOMPARE(got, want);
    // LASER OFF and the pulse counter are available in every row.
    QVERIFY(f.btn_lasoff->isEnabled());
    QVERIFY(f.lab_count->isVisible());
}

// Each row gives an action, the status to set first, and the one command code and 32-bit parameter
// it must send; commands() sets HV 40 and ratio 40.0, so HV +10 sends SET_HV 50, HV -10 sends 30,
// and attenuator +5 sends the bit image of 45.0F.
void TestPanel::commands_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<unsigned>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("param");
    // Stand-by plus every optional device released; rows that need firing or an open shutter add
    // those bits.
    const unsigned all = maskN_LasReady | maskN_LasOn | maskN_hvrel | maskN_ShutterRel |
                         maskN_AttenuationRel | maskN_Energyrel;
    // Takes a pointer to a button member, so the row binds to whichever form commands() creates
    // later.
    auto click = [](QToolButton* TForm_main::*b) {
        return Action([b](TForm_main& f) { (f.*b)->click(); });
    };
    // Keys are sent to the client area widget, as every key test in this file does.
    auto key = [](Qt::Key k) {
        return Action([k](TForm_main& f) { QTest::keyClick(f.client, k); });
    };
    QTest::newRow("ST&AND BY") << click(&TForm_main::btn_lason) << unsigned(maskN_LasReady)
                               << int(kxcom_LASER_ON) << 0U;
    QTest::newRow("LASER& OFF") << click(&TForm_main::btn_lasoff) << all << int(kxcom_LASER_OFF)
                                << 0U;
    QTest::newRow("Space") << key(Qt::Key_Space) << all << int(kxcom_LASER_OFF) << 0U;
    QTest::newRow("&REPETITION ON")
        << click(&TForm_main::btn_rep) << all << int(kxcom_REPETITION) << 0U;
    QTest::newRow("&BURST") << click(&TForm_main::btn_quant) << all << int(kxcom_BURST) << 0U;
    // STOP needs LasWorking; without it btn_off is disabled, as buttonRules shows.
    QTest::newRow("ST&OP") << click(&TForm_main::btn_off) << unsigned(all | maskN_LasWorking)
                           << int(kxcom_OFF) << 0U;
    QTest::newRow("E&XT-TRIGGER") << click(&TForm_main::btn_exttrig) << all << int(kxcom_EXTTRIG)
                                  << 0U;
    QTest::newRow("HV +1 button") << click(&TForm_main::btn_hvu) << all << int(kxcom_INC_HV) << 0U;
    QTest::newRow("+ key") << key(Qt::Key_Plus) << all << int(kxcom_INC_HV) << 0U;
    QTest::newRow("HV -1 button") << click(&TForm_main::btn_hvd) << all << int(kxcom_DEC_HV) << 0U;
    QTest::newRow("- key") << key(Qt::Key_Minus) << all << int(kxcom_DEC_HV) << 0U;
    QTest::newRow("HV +10 button")
        << click(&TForm_main::btn_hvuu) << all << int(kxcom_SET_HV) << 50U;
    QTest::newRow("Page Up") << key(Qt::Key_PageUp) << all << int(kxcom_SET_HV) << 50U;
    QTest::newRow("HV -10 button")
        << click(&TForm_main::btn_hvdd) << all << int(kxcom_SET_HV) << 30U;
    QTest::newRow("Page Down") << key(Qt::Key_PageDown) << all << int(kxcom_SET_HV) << 30U;
    QTest::newRow("PEM error LED click")
        << Action([](TForm_main& f) { emit f.led_pemerror->OnClick(); }) << all
        << int(kxcom_RESET_PEM_ERROR) << 0U;
    QTest::newRow("M key") << key(Qt::Key_M) << all << int(kxcom_RESET_PEM_ERROR) << 0U;
    QTest::newRow("open shutter") << click(&TForm_main::btn_shutter) << all
                                  << int(kxcom_OpenShutter) << 0U;
    // The same button sends CloseShutter once ShutterOpen is set.
    QTest::newRow("close shutter")
        << click(&TForm_main::btn_shutter) << unsigned(all | maskN_ShutterOpen)
        << int(kxcom_CloseShutter) << 0U;
    // The float parameter is compared by bit pattern through l1, so 40.0 + 5 must give 45.0F
    // exactly.
    QTest::newRow("attenuator +5")
        << click(&TForm_main::btn_attu) << all << int(kxcom_AttenuatorSetRatio)
        << std::bit_cast<quint32>(45.0F);
    QTest::newRow("adjust energy") << Action([](TForm_main& f) { f.Adjustenergy1->trigger(); })
                                   << all << int(kxcom_Energy_Calwindow) << 0U;
}

void TestPanel::commands() {
    QFETCH(Action, action);
    QFETCH(unsigned, status);
    QFETCH(int, code);
    QFETCH(quint32, param);
    Panel p;
    p.init();
    p.form->show();
    p.lib.s2.uc_HVperCent = 40;
    p.lib.s2.f_AttenuatorRatio = 40.0F;
    p.status(status);
    action(*p.form);
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    const TCommandMsg& m = p.lib.sent[0];
    QCOMPARE(int(m.command.commandID), code);
    QCOMPARE(static_cast<quint32>(paramOf(m).l1), param);
    // ApId must be the handle the fake returned at registration, and the first command of a fresh
    // panel carries number 1.
    QCOMPARE(static_cast<std::uint32_t>(m.ApId), FakeKestlib::kHandle);
    QCOMPARE(m.commandnr, std::uint16_t{1});
}

// Keys act on the status, not on the buttons: Space sends LASER OFF with that button disabled, and
// Page Up sends SET_HV with the HV buttons hidden.
void TestPanel::keysWorkOnDisabledButtons() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.status(0);  // laser off: HV buttons hidden
    QVERIFY(!f.btn_hvuu->isVisible());
    f.btn_lasoff->setEnabled(false);
    QTest::keyClick(f.client, Qt::Key_Space);
    QTest::keyClick(f.client, Qt::Key_PageUp);
    // Keypad plus and minus send INC_HV and DEC_HV like the main keys.
    QTest::keyClick(f.client, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(f.client, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(f.client, Qt::Key_Q);  // passes on: nothing sent
    // Four commands in key order; Q added nothing.
    QCOMPARE(p.lib.sent.size(), std::size_t{4});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_LASER_OFF));
    QCOMPARE(int(p.lib.sent[1].command.commandID), int(kxcom_SET_HV));
    QCOMPARE(int(p.lib.sent[2].command.commandID), int(kxcom_INC_HV));
    QCOMPARE(int(p.lib.sent[3].command.commandID), int(kxcom_DEC_HV));
}

// Two clicks of 10 from the shadow, clamped to 0..100, with a beep for a click that starts at the
// limit: 95 up sends 100, then 100 with one beep; 40 up sends 50 then 60, because the second click
// starts from the shadow the first left, not from the laser's 40.
void TestPanel::hvSteps_data() {
    QTest::addColumn<int>("shadow");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("beeps");
    QTest::newRow("95 up: 100") << 95 << true << QList<int>{100, 100} << 1;
    QTest::newRow("90 up: 100") << 90 << true << QList<int>{100, 100} << 1;
    QTest::newRow("100 up: beep, 100") << 100 << true << QList<int>{100, 100} << 2;
    QTest::newRow("40 up twice: shadow kept") << 40 << true << QList<int>{50, 60} << 0;
    QTest::newRow("5 down: 0") << 5 << false << QList<int>{0, 0} << 1;
    QTest::newRow("0 down: beep, 0") << 0 << false << QList<int>{0, 0} << 2;
    QTest::newRow("60 down twice") << 60 << false << QList<int>{50, 40} << 0;
}

void TestPanel::hvSteps() {
    QFETCH(int, shadow);
    QFETCH(bool, up);
    QFETCH(QList<int>, sent);
    QFETCH(int, beeps);
    Panel p;
    p.init();
    p.lib.s2.uc_HVperCent = static_cast<std::uint8_t>(shadow);
    // hvrel releases HV stepping; the direct slot calls need no stand-by bits.
    p.status(maskN_hvrel);
    auto& f = *p.form;
    // Slots called directly twice with no notification between, so the second step starts from the
    // first step's shadow.
    for (int i = 0; i < 2; ++i) up ? f.btn_hvuuClick() : f.btn_hvddClick();
    QCOMPARE(p.lib.sent.size(), std::size_t{2});
    for (int i = 0; i < 2; ++i) QCOMPARE(int(p.lib.sent[size_t(i)].command.param.w1), sent[i]);
    QCOMPARE(f.beepCount(), beeps);
    // The next display update keeps the sent shadow once, then takes the laser's value again.
    p.notify(event_RX_OK);
    QCOMPARE(int(f.hvShadow()), sent[1]);
    p.notify(event_RX_OK);
    QCOMPARE(int(f.hvShadow()), shadow);
}

// Steps of 5 or 10 on the ratio, clamped to 0..100: 7.5 - 5 gives 2.5, so values are not rounded
// to multiples of 5, while 97.5 + 5 and 91 + 10 stop at 100 and 9 - 10 stops at 0.
void TestPanel::attenuatorSteps_data() {
    QTest::addColumn<float>("shadow");
    QTest::addColumn<int>("button");  // 0 attu, 1 attd, 2 attuu, 3 attdd
    QTest::addColumn<float>("sent");
    QTest::newRow("97.5 +5: 100") << 97.5F << 0 << 100.0F;
    QTest::newRow("95 +5: 100") << 95.0F << 0 << 100.0F;
    QTest::newRow("100 +5: 100") << 100.0F << 0 << 100.0F;
    QTest::newRow("3 -5: 0") << 3.0F << 1 << 0.0F;
    QTest::newRow("7.5 -5: 2.5") << 7.5F << 1 << 2.5F;
    QTest::newRow("90 +10: 100") << 90.0F << 2 << 100.0F;
    QTest::newRow("91 +10: 100") << 91.0F << 2 << 100.0F;
    QTest::newRow("10 -10: 0") << 10.0F << 3 << 0.0F;
    QTest::newRow("9 -10: 0") << 9.0F << 3 << 0.0F;
    QTest::newRow("55 -10: 45") << 55.0F << 3 << 45.0F;
}

void TestPanel::attenuatorSteps() {
    QFETCH(float, shadow);
    QFETCH(int, button);
    QFETCH(float, sent);
    Panel p;
    p.init();
    p.lib.s2.f_AttenuatorRatio = shadow;
    p.status(maskN_AttenuationRel);
    auto& f = *p.form;
    // Indexed by the row's button column: 0 attu, 1 attd, 2 attuu, 3 attdd.
    const std::function<void()> clicks[] = {[&] { f.btn_attuClick(); }, [&] { f.btn_attdClick(); },
                                            [&] { f.btn_attuuClick(); },
                                            [&] { f.btn_attddClick(); }};
    clicks[button]();
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_AttenuatorSetRatio));
    // Compared exactly; every expected value in the table is exactly representable as float.
    QCOMPARE(p.lib.sent[0].command.param.r1, sent);
    // The shadow keeps the value just sent until the next display update.
    QCOMPARE(f.attShadow(), sent);
}

// A rate of 350 is sent as 200 while 0 and 25 pass unchanged; the quantity 12345 passes unchanged;
// a cancelled box sends nothing.
void TestPanel::rateAndQuantityInput_data() {
    QTest::addColumn<bool>("rate");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("sent");  // -1: nothing
    QTest::newRow("rate 350 -> 200") << true << "350" << true << 200;
    QTest::newRow("rate 0") << true << "0" << true << 0;
    QTest::newRow("rate 25") << true << "25" << true << 25;
    QTest::newRow("rate cancelled") << true << "25" << false << -1;
    QTest::newRow("quantity 12345") << false << "12345" << true << 12345;
    QTest::newRow("quantity cancelled") << false << "7" << false << -1;
}

void TestPanel::rateAndQuantityInput() {
    QFETCH(bool, rate);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(int, sent);
    Panel p;
    p.init();
    p.form->show();
    p.lib.s2.ui_Frequency = 10;
    p.lib.s2.ui_Quantity = 100;
    p.status(0);
    QString caption;
    // Set up before the key, so the callback answers the modal input box the key opens: it checks
    // the box type, records the caption, types the text and accepts or rejects.
    ModalDriver driver({[&](QWidget* w) {
        auto* box = qobject_cast<Tbox*>(w);
        QVERIFY(box);
        caption = box->windowTitle();
        box->Mnumedit1.setText(typed);
        ok ? box->accept() : box->reject();
    }});
    // E opens the rate box and Y the quantity box.
    QTest::keyClick(p.form->client, rate ? Qt::Key_E : Qt::Key_Y);
    QCOMPARE(driver.unexpected(), 0);
    QCOMPARE(caption,
             rate ? QStringLiteral("Input repetition rate") : QStringLiteral("Input quantity"));
    if (sent < 0) {
        QVERIFY(p.lib.sent.empty());
        return;
    }
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID),
             rate ? int(kxcom_SEND_FREQUENCY) : int(kxcom_SEND_QUANTITY));
    // The value goes in w1 and w2 stays 0.
    QCOMPARE(int(p.lib.sent[0].command.param.w1), sent);
    QCOMPARE(int(p.lib.sent[0].command.param.w2), 0);
}

void TestPanel::attenuatorInputs_data() {
    QTest::addColumn<bool>("ratio");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("code");
    QTest::newRow("ratio 42.5") << true << "42.5"
                                << "Input Attenuator Ratio" << int(kxcom_AttenuatorSetRatio);
    QTest::newRow("output energy 120.5") << false << "120.5"
                                         << "Input Output Energy" << int(kxcom_AttenuatorSetEnergy);
}

// Covers the two attenuator displays as input fields: each opens the input box with its own
// caption and sends its own command.
void TestPanel::attenuatorInputs() {
    QFETCH(bool, ratio);
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(int, code);
    Panel p;
    p.init();
    p.form->show();
    p.lib.s2.ul_StatusFlags1 = static_cast<std::int32_t>(maskN_AttenuationRel | maskN_Energyrel);
    p.notify(event_getRelease);  // the attenuator's displays accept input
    QString seen;
    ModalDriver driver({[&](QWidget* w) {
        auto* box = qobject_cast<Tbox*>(w);
        QVERIFY(box);
        seen = box->windowTitle();
        box->Mnumedit1.setText(typed);
        box->accept();
    }});
    // A left click on the display opens its box: lcd_att for the ratio, lcd_OutputEnergy for the
    // output energy.
    QTest::mouseClick(ratio ? p.form->lcd_att : p.form->lcd_OutputEnergy, Qt::LeftButton);
    QCOMPARE(driver.unexpected(), 0);
    QCOMPARE(seen, caption);
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), code);
    // The typed text is sent as its float value, unchanged.
    QCOMPARE(p.lib.sent[0].command.param.r1, typed.toFloat());
}

void TestPanel::portLabelOpensOptions() {
    Panel p;
    p.init();
    p.form->show();
    // Every port reported absent, so the dialog lists no real ports.
    p.form->configbox()->probe = [](int) { return kx::platform::PortProbe::absent; };
    ModalDriver driver({[](QWidget* w) {
        QVERIFY(qobject_cast<Tconfigbox*>(w));
        // BitBtn1 is CANCEL, as the comment below says.
        qobject_cast<Tconfigbox*>(w)->BitBtn1.click();
    }});
    QTest::mouseClick(p.form->label_com, Qt::LeftButton);
    QCOMPARE(driver.done(), std::size_t{1});
    QCOMPARE(driver.unexpected(), 0);
    QVERIFY(p.lib.sent.empty());  // CANCEL takes nothing
}

// Numbers run on past 65519 to 65520 and then start again at 1, so 0 and the numbers above 65520
// are not used.
void TestPanel::commandNumbersWrap() {
    Panel p;
    p.init();
    auto& f = *p.form;
    f.setCommandNr(65519);
    for (int i = 0; i < 4; ++i) f.lascommand(kxcom_OFF);
    QCOMPARE(p.lib.sent.size(), std::size_t{4});
    QCOMPARE(p.lib.sent[0].commandnr, std::uint16_t{65519});
    QCOMPARE(p.lib.sent[1].commandnr, std::uint16_t{65520});
    QCOMPARE(p.lib.sent[2].commandnr, std::uint16_t{1});
    QCOMPARE(p.lib.sent[3].commandnr, std::uint16_t{2});
}

// A full registration table ends the panel: initialise returns false, the fake's handle is
// released once, and one error box is shown.
void TestPanel::registrationTableFull() {
    Panel p;
    p.lib.registerResult = err_appl_register_full;
    QVERIFY(!p.form->initialise());
    QCOMPARE(p.lib.registered.size(), std::size_t{1});
    QCOMPARE(p.lib.released.size(), std::size_t{1});
    QCOMPARE(p.lib.released[0], std::uintptr_t{FakeKestlib::kHandle});
    QCOMPARE(p.messages.size(), std::size_t{1});
    QCOMPARE(p.messages[0].first, QStringLiteral("Error"));
    QCOMPARE(p.messages[0].second, QStringLiteral("to much Application"));
    QVERIFY(!p.form->isVisible());
    // Any other result is accepted: a failed server start leaves the panel running.
    Panel q;
    // err_dll_no_init is a result other than a full table, so initialise succeeds with no
    // connection.
    q.lib.registerResult = err_dll_no_init;
    QVERIFY(q.form->initialise());
    QVERIFY(q.form->initialised());
    QVERIFY(q.form->noConnection());
}

// Without an options file the form takes defaults: hints on, options marked changed, the data
// folder created, but no file until a permitted close.
void TestPanel::firstStartWithoutOptionsFile() {
    Panel p;
    p.init();
    auto& f = *p.form;
    QVERIFY(f.showHints());
    QVERIFY(f.optionsChanged());
    QVERIFY(QDir(p.dir.path() + "/cfg/KORAMI-LASER").exists());
    QVERIFY(!QFile::exists(QString::fromStdString(p.dataIni())));
    f.show();
    // 451 is the client width at 100 %, the same value as kClientWidth in scaleDigitsWithTheZoom.
    QCOMPARE(f.client->size(), QSize(451, TForm_main::kClientHeight));
    // The default window colour, also used for the HV gauge face and the LED frames.
    QCOMPARE(f.palette().color(QPalette::Window), QColor(236, 236, 255));
    QCOMPARE(f.Gauge_hv->Color(), QColor(236, 236, 255));
    QCOMPARE(f.led_ee->LedframeColor(), QColor(236, 236, 255));
    // No saved position: the window is centred on its screen's available area.
    const QPoint centred = f.screen()->availableGeometry().center() - f.rect().center();
    QCOMPARE(f.pos(), centred);
    // Closing with the server's auto-save off writes nothing; with it on the file appears.
    p.lib.rec.kestran.FLAG8 = 0;
    p.notify(event_RX_OK);
    QVERIFY(f.close());
    QVERIFY(!QFile::exists(QString::fromStdString(p.dataIni())));

    Panel q;
    q.init();
    q.form->show();
    // mask_autosave in the record's FLAG8 turns auto-save on; the RX_OK notification makes the
    // form read the record before the close.
    q.lib.rec.kestran.FLAG8 = mask_autosave;
    q.notify(event_RX_OK);
    QVERIFY(q.form->close());
    TIniFile ini;
    QVERIFY(ini.Load(q.dataIni()) == IniResult::ok);
    QCOMPARE(ini.ReadString("Main", "ShowHint", "?"), std::string("1"));
    // Xpos and Ypos hold the form's position at the moment of closing.
    QCOMPARE(ini.ReadInteger("WND", "Xpos", -1), long(q.form->x()));
    QCOMPARE(ini.ReadInteger("WND", "Ypos", -1), long(q.form->y()));
    // Closing releases the registration once.
    QCOMPARE(q.lib.released.size(), std::size_t{1});
}

void TestPanel::optionsFromProgramFolder() {
    // No file in the data folder: it is read from the program's folder, and written to the
    // data folder at the next permitted close even when nothing else changed.
    Panel p("[Main]\r\nShowHint=0\r\n[WND]\r\nXpos=40\r\nYpos=50\r\n", false);
    p.init();
    QVERIFY(!p.form->showHints());
    QVERIFY(p.form->optionsChanged());
    p.form->show();
    // The position from the file is used instead of centring.
    QCOMPARE(p.form->pos(), QPoint(40, 50));
    p.lib.rec.kestran.FLAG8 = mask_autosave;
    p.notify(event_RX_OK);
    QVERIFY(p.form->close());
    TIniFile ini;
    QVERIFY(ini.Load(p.dataIni()) == IniResult::ok);
    QCOMPARE(ini.ReadString("Main", "ShowHint", "?"), std::string("0"));

    // A complete file in the data folder and an unmoved window: nothing to write.
    Panel q("[Main]\r\nShowHint=1\r\n[WND]\r\nXpos=40\r\nYpos=50\r\nOther=keep\r\n");
    q.init();
    // The extra key Other does not count as a change when ShowHint, Xpos and Ypos match.
    QVERIFY(!q.form->optionsChanged());
}

// Xpos 0 is taken as a position, so the window sits at the left edge instead of being centred.
void TestPanel::placementXpos0Ypos5() {
    Panel p("[Main]\r\nShowHint=1\r\n[WND]\r\nXpos=0\r\nYpos=5\r\n");
    p.init();
    p.form->show();
    QCOMPARE(p.form->pos(), QPoint(0, 5));
}

// Closing while LasWorking asks through Texithint; CANCEL keeps everything as it was, KEEP RUNNING
// closes without sending and saves the options.
void TestPanel::closingWhileFiring() {
    Panel p;
    p.init();
    p.form->show();
    p.lib.rec.kestran.FLAG8 = mask_autosave;
    p.status(maskN_LasReady | maskN_LasOn | maskN_LasWorking);
    {
        ModalDriver driver({[](QWidget* w) {
            auto* d = qobject_cast<Texithint*>(w);
            QVERIFY(d);
            // The dialog opens with LaserOff focused.
            QVERIFY(d->LaserOff.hasFocus());
            d->CancelButton.click();
        }});
        QVERIFY(!p.form->close());
        QCOMPARE(driver.done(), std::size_t{1});
        QCOMPARE(driver.unexpected(), 0);
    }
    QVERIFY(p.form->isVisible());
    QVERIFY(p.lib.released.empty());
    QVERIFY(p.form->initialised());
    // No file yet: options are written only when the close goes through.
    QVERIFY(!QFile::exists(QString::fromStdString(p.dataIni())));
    QVERIFY(p.lib.sent.empty());
    {
        ModalDriver driver({[](QWidget* w) { qobject_cast<Texithint*>(w)->KeepRunning.click(); }});
        QVERIFY(p.form->close());
    }
    QVERIFY(p.lib.sent.empty());  // the laser keeps running, as chosen
    QCOMPARE(p.lib.released.size(), std::size_t{1});
    // Auto-save was on, so the close that went through wrote the file.
    QVERIFY(QFile::exists(QString::fromStdString(p.dataIni())));
}

// Any non-zero wParam sets the override, 7 here, and 0 clears it; the rep button follows at once,
// with no new status.
void TestPanel::requestMsgIdOverride() {
    Panel p;
    p.init();
    p.status(0);
    QVERIFY(!p.form->btn_rep->isEnabled());
    p.form->handleMessage(RequestMsgID, 7, 0);
    QVERIFY(p.form->btn_rep->isEnabled());
    p.form->handleMessage(RequestMsgID, 0, 0);
    QVERIFY(!p.form->btn_rep->isEnabled());
}

void TestPanel::scaleMenu() {
    Panel p;
    p.init();
    p.form->show();
    // The design geometry at 100 % is the reference for the doubled and restored geometries.
    const QRect design = p.form->btn_lason->geometry();
    // Doubles the client area and every child's geometry, and writes Scale=200 to the data file at
    // once.
    p.form->Scale200->trigger();
    QCOMPARE(p.form->client->size(),
             QSize(2 * TForm_main::kClientWidth, 2 * TForm_main::kClientHeight));
    QCOMPARE(p.form->btn_lason->geometry(),
             QRect(design.x() * 2, design.y() * 2, design.width() * 2, design.height() * 2));
    TIniFile ini;
    // The file exists right after the menu choice, with no close.
    QVERIFY(ini.Load(p.dataIni()) == IniResult::ok);
    QCOMPARE(ini.ReadInteger("WND", "Scale", 0), 200L);
    // A new panel starts at the saved size; the error panels' height scales too.
    const TPanelOptionsFile saved = p.options();
    Panel q;
    // q's default form is destroyed first, then a new one is built over q's fake with p's options,
    // so it starts from p's saved Scale.
    q.form.reset();
    q.form = std::make_unique<TForm_main>(q.lib.api(), saved);
    q.init();
    QCOMPARE(q.form->scale(), 200);
    // A statical error selects the taller height, which is doubled too.
    q.status(0, maskN_StaticalError);
    q.notify(event_blink1, 1);
    QCOMPARE(q.form->client->height(), 2 * TForm_main::kClientHeightErrors);
    // Back at 100 % the geometry equals design exactly, so the zoom steps leave no rounding
    // behind.
    p.form->Scale100->trigger();
    QCOMPARE(p.form->btn_lason->geometry(), design);
}

// Every element zooms: 200 % doubles the client area and every seven-segment glyph; 150 %
// enlarges the displays by half too, in the place beside their labels; the status line's
// font, switched after scaling, keeps the zoom; the menu bar's font follows.
void TestPanel::scaleDigitsWithTheZoom() {
    Panel p;
    p.init();
    p.form->show();
    TForm_main& f = *p.form;
    const QSize client = f.client->size();
    QCOMPARE(client, QSize(TForm_main::kClientWidth, TForm_main::kClientHeight));
    const std::pair<const char*, TLcdBase*> lcds[] = {{"LCD_Hz", f.LCD_Hz},
                                                      {"LCD_quant", f.LCD_quant},
                                                      {"LCD_TubeEnergy", f.LCD_TubeEnergy},
                                                      {"lcd_att", f.lcd_att},
                                                      {"lcd_OutputEnergy", f.lcd_OutputEnergy}};
    std::vector<QRect> design;
    for (const auto& [name, lcd] : lcds) {
        // Every display starts at scale 1.
        QVERIFY2(lcd->Scale() == 1.0, name);
        design.push_back(lcd->geometry());
    }
    const double menuPoints = f.menuBar()->font().pointSizeF();
    f.Scale200->trigger();
    QCOMPARE(f.client->size(), client * 2);
    // appliedScale reports the factor the button was last laid out with.
    QCOMPARE(appliedScale(f.btn_lason), 2.0);
    QCOMPARE(f.menuBar()->font().pointSizeF(), 2 * menuPoints);
    for (std::size_t i = 0; i < std::size(lcds); ++i) {
        const auto& [name, lcd] = lcds[i];
        QVERIFY2(lcd->Scale() == 2.0, name);
        QVERIFY2(lcd->size() == design[i].size() * 2, name);
        QVERIFY2(lcd->pos() == design[i].topLeft() * 2, name);
    }
    f.Scale150->trigger();
    // kClientWidth 451 x 1.5 = 676.5 shows as 677.
    QCOMPARE(f.client->size(), QSize(677, 474));
    QCOMPARE(f.menuBar()->font().pointSizeF(), 1.5 * menuPoints);
    for (std::size_t i = 0; i < std::size(lcds); ++i) {
        const auto& [name, lcd] = lcds[i];
        QVERIFY2(lcd->Scale() == 1.5, name);
        // The display fills its zoomed place: the same distance from its labels as at 100 %.
        const QRect want(static_cast<int>(std::lround(design[i].x() * 1.5)),
                         static_cast<int>(std::lround(design[i].y() * 1.5)),
                         static_cast<int>(std::lround(design[i].width() * 1.5)),
                         static_cast<int>(std::lround(design[i].height() * 1.5)));
        // One pixel of slack for half pixels rounded at 150 %.
        QVERIFY2(std::abs(lcd->x() - want.x()) <= 1 && std::abs(lcd->y() - want.y()) <= 1, name);
        QVERIFY2(std::abs(lcd->width() - want.width()) <= 1, name);
        QVERIFY2(std::abs(lcd->height() - want.height()) <= 1, name);
    }
    // The status line switches to 12 points when a type text comes; at 200 % it shows 24.
    f.Scale200->trigger();
    std::strcpy(p.lib.s2.ac_LasTypeText, "Velmora 405");
    p.status(0);
    p.notify(event_blink1, 1);
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));
    // 24 points is the 12-point type-text font times 2: the font chosen after the zoom is scaled
    // too.
    QCOMPARE(f.Label_lastyp->font().pointSizeF(), 24.0);
    f.Scale100->trigger();
    QCOMPARE(f.Label_lastyp->font().pointSizeF(), 12.0);
    QCOMPARE(f.LCD_Hz->Scale(), 1.0);
    // Back at 100 % the first display returns exactly to its design rectangle.
    QCOMPARE(f.LCD_Hz->geometry(), design[0]);
    QCOMPARE(f.menuBar()->font().pointSizeF(), menuPoints);
}

// "Energy…" shows the one energy window, which reads the status copy the library handed out.
void TestPanel::energyWindowFromMenu() {
    Panel p;
    std::vector<float> energy(TEnergySource::kSeriesEntries);
    std::vector<double> time(TEnergySource::kSeriesEntries);
    std::vector<std::int32_t> hist(TEnergySource::kHistogramBins);
    energy[0] = 10.5F;
    energy[1] = 11.0F;
    energy[2] = 11.5F;
    hist[40] = 3;
    // The pointer array is copied out of the record with memcpy, three pointers are set to the
    // test's vectors, and it is copied back, so the window reads these vectors through the status
    // copy.
    tPointerArray pa{};
    std::memcpy(&pa, p.lib.rec.PointerArray, sizeof pa);
    pa.paf_EnergyArray = energy.data();
    pa.paf_TimeLine = time.data();
    pa.paf_EnHistArray = hist.data();
    std::memcpy(p.lib.rec.PointerArray, &pa, sizeof pa);
    // Index 3 with three filled entries: the snapshot is expected to hold exactly those three
    // values.
    p.lib.rec.kestran.ul_EnergyIndex = 3;
    p.lib.rec.kestran.EnHistMean = 11.0F;
    p.lib.rec.kestran.EnHistCount = 3;
    p.init();
    p.form->show();
    // The window exists from initialise on but stays hidden until the menu entry.
    TEnergyWindow* w = p.form->energyWindow();
    QVERIFY(w != nullptr);
    QVERIFY(!w->isVisible());
    p.form->Energy1->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QVERIFY(w->refreshing());
    const TEnergySnapshot& s = w->snapshot();
    QVERIFY(s.haveStatus);
    QCOMPARE(s.mean, 11.0F);
    QCOMPARE(s.energy, (std::vector<float>{10.5F, 11.0F, 11.5F}));
    QVERIFY(s.haveHistogram);
    QCOMPARE(s.histogram[40], 3);
    // A second click brings the same window back, also after it was closed.
    w->close();
    QVERIFY(!w->isVisible());
    p.form->Energy1->trigger();
    QCOMPARE(p.form->energyWindow(), w);
    QVERIFY(w->isVisible());
    // Closing the panel closes it and stops it reading the released status copy.
    p.form->close();
    QVERIFY(!w->isVisible());
    QVERIFY(!w->snapshot().haveStatus);
}

// Hints as the operator sees them: "\r" is a line break, the text after "|" the long hint,
// and Main/ShowHint switches the tool tips of the whole window but not of the dialogs.
void TestPanel::hintsFollowShowHint() {
    Panel p;
    p.init();
    p.status(maskN_LasReady);
    TForm_main& f = *p.form;
    QVERIFY(f.showHints());
    // "\r" in the hint becomes a line break in the tool tip and a space in the status tip.
    QCOMPARE(f.led_lready->toolTip(), QStringLiteral("laser ready \nfor operation"));
    QCOMPARE(f.led_lready->statusTip(), QStringLiteral("laser ready  for operation"));
    QCOMPARE(f.btn_hvuu->toolTip(), QStringLiteral("increment  10%\nuse PAGE UP"));
    f.setShowHints(false);
    // showHintOf reports the flag on the window itself.
    QVERIFY(!showHintOf(&f));
    QCOMPARE(f.btn_lason->toolTip(), QString());
    // Status tips stay when tool tips are switched off.
    QCOMPARE(f.btn_lason->statusTip(), QStringLiteral("stand by"));
    QCOMPARE(f.lcd_att->toolTip(), QString());
    QCOMPARE(f.configbox()->CheckBox1.toolTip(), QStringLiteral("Enable/Disenable\nHelp-Info"));
    // A hint set while hints are off (the shutter's, at each display update) stays hidden.
    p.status(maskN_ShutterOpen);
    QCOMPARE(f.led_shutter->toolTip(), QString());
    f.setShowHints(true);
    // Stand-by enabled: its hint says what it does, nothing more.
    p.status(maskN_LasReady | maskN_ShutterOpen);
    QCOMPARE(f.btn_lason->toolTip(), QStringLiteral("stand by"));
    QCOMPARE(f.led_shutter->toolTip(), QStringLiteral("shutter open"));
}

void TestPanel::configPortList() {
    Panel p;
    p.init();
    // Port 3 is the server's; the form reads it from the record at RX_OK.
    p.lib.rec.kestran.comport = 3;
    p.notify(event_RX_OK);
    Tconfigbox& c = *p.form->configbox();
    // COM1 free, COM3 the server's (held by it), COM4 held by another program, COM7 free,
    // everything else absent.
    c.probe = [](int n) {
        using kx::platform::PortProbe;
        switch (n) {
            case 1:
            case 7:
                return PortProbe::free;
            case 3:
            case 4:
                return PortProbe::inUse;
            default:
                return PortProbe::absent;
        }
    };
    // Built first, then selected: with comport 3 the entry COM3, index 2, is selected.
    c.buildPortList();
    c.selectCurrentPort();
    // Free ports and the server's own read "COM", a port held by another program "com" in lower
    // case, absent ports are left out, and "off" comes first.
    QCOMPARE(c.entries(), (QStringList{"off", "COM1", "COM3", "com4", "COM7"}));
    QCOMPARE(c.selectedIndex(), 2);
    // 22 pixels per entry plus 20: five entries give 130.
    QCOMPARE(c.RadioGroup1.height(), 22 * 5 + 20);
    // The dialog ends 10 pixels below the group.
    QCOMPARE(c.height(), c.RadioGroup1.y() + c.RadioGroup1.height() + 10);
    // A click sends 4096 and keeps showing the server's port until it confirms.
    c.clickEntry(0);
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_Set_comport));
    // B1 carries the port number, 0 for "off".
    QCOMPARE(int(p.lib.sent[0].command.param.B1), 0);
    QCOMPARE(c.selectedIndex(), 2);
    // Entry 4 is COM7, so 7 is sent.
    c.clickEntry(4);
    QCOMPARE(int(p.lib.sent.back().command.param.B1), 7);
    c.clickEntry(2);  // the server's port: nothing sent
    QCOMPARE(p.lib.sent.size(), std::size_t{2});
    // Showing rebuilds the list: the server's own port reads "COM" although it is in use.
    c.probe = [](int n) {
        return n == 7 ? kx::platform::PortProbe::inUse : kx::platform::PortProbe::absent;
    };
    p.lib.rec.kestran.comport = 7;
    p.notify(event_RX_OK);
    c.show();
    QCOMPARE(c.entries(), (QStringList{"off", "COM7"}));
    QCOMPARE(c.selectedIndex(), 1);
    // Event 82 with the dialog shown re-selects (the server has switched to "off").
    p.lib.rec.kestran.comport = 0;
    p.notify(event_set_comport);
    QCOMPARE(c.selectedIndex(), 0);
    QCOMPARE(p.lib.sent.size(), std::size_t{2});
    c.hide();
    // The number is read after the first three letters in either case; "COMx" has no digits and
    // gives 0.
    QCOMPARE(portOfEntry(QStringLiteral("COMx")), 0);
    QCOMPARE(portOfEntry(QStringLiteral("com12")), 12);
}

void TestPanel::configTakeAndSave() {
    Panel p;
    p.init();
    p.form->show();
    Tconfigbox& c = *p.form->configbox();
    c.probe = [](int) { return kx::platform::PortProbe::absent; };
    // Cleared so the change flag seen afterwards comes from the dialog.
    p.form->setOptionsChanged(false);
    // OK: hints off, auto-save on -> 4102 with 1, options changed.
    {
        ModalDriver driver({[](QWidget* w) {
            auto* d = qobject_cast<Tconfigbox*>(w);
            QVERIFY(d);
            QVERIFY(d->CheckBox1.isChecked());
            d->CheckBox1.setChecked(false);
            d->CheckBox2.setChecked(true);
            // BitBtn3 is OK.
            d->BitBtn3.click();
        }});
        p.form->Options1->trigger();
        QCOMPARE(driver.unexpected(), 0);
    }
    QVERIFY(!p.form->showHints());
    QVERIFY(p.form->optionsChanged());
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_Set_autosave));
    QCOMPARE(int(p.lib.sent[0].command.param.B1), 1);
    // Save writes the file at once, even with nothing changed and auto-save off, and the
    // options are taken once only.
    p.form->setOptionsChanged(false);
    {
        // BitBtn2 is Save.
        ModalDriver driver({[](QWidget* w) { qobject_cast<Tconfigbox*>(w)->BitBtn2.click(); }});
        p.form->Options1->trigger();
    }
    QCOMPARE(p.lib.sent.size(), std::size_t{2});
    // B1 is 0 although the first round sent 1; the record's FLAG8 was never set in between.
    QCOMPARE(int(p.lib.sent[1].command.param.B1), 0);
    TIniFile ini;
    QVERIFY(ini.Load(p.dataIni()) == IniResult::ok);
    QCOMPARE(ini.ReadString("Main", "ShowHint", "?"), std::string("0"));
    // CANCEL takes nothing.
    {
        ModalDriver driver({[](QWidget* w) { qobject_cast<Tconfigbox*>(w)->BitBtn1.click(); }});
        p.form->Options1->trigger();
    }
    QCOMPARE(p.lib.sent.size(), std::size_t{2});
    // The about box shows the status copy's texts.
    std::strcpy(p.lib.rec.kestran.Release, "3.10");
    p.lib.rec.kestran.SerialNumber = 4711;
    std::strcpy(p.lib.rec.kestranver.VersionStr, "10.30");
    p.notify(event_RX_OK);
    // fill takes the texts the form read from the record at RX_OK.
    p.form->aboutbox()->fill();
    QCOMPARE(p.form->aboutbox()->lab_firmware.text(), QStringLiteral("Firmware: 3.10  "));
    QCOMPARE(p.form->aboutbox()->lab_ser.text(), QStringLiteral("Serial no.: 4711"));
    QCOMPARE(p.form->aboutbox()->lab_kestranVersion.text(), QStringLiteral("10.30"));
    // The message box shows without waiting; its button hides it.
    p.form->tmbox1()->execute(QStringLiteral("Note"), QStringLiteral("text"),
                              QStringLiteral("Fine"));
    QVERIFY(p.form->tmbox1()->form()->isVisible());
    QCOMPARE(p.form->tmbox1()->form()->but1.text(), QStringLiteral("Fine"));
    p.form->tmbox1()->form()->but1.click();
    QVERIFY(!p.form->tmbox1()->form()->isVisible());
}

// ---------------------------------------------------------------------------------------------
// A lost line: every state indication unknown, "NO CONNECTION" steady, until the first status
// after 69/81 with the line online. Steps: event codes, and
enum : int {
    kStatusOnline = -1,   // a status (53) with the line online
    kStatusOffline = -2,  // a status (53) that says the line is offline
    kBlinkOn = -3,        // 48 on phase
    kBlinkOff = -4,       // 48 off phase
};

// Steps are event codes or the negative markers above; unknown says whether no connection must
// still hold after the last step.
void TestPanel::lostLineShowsNoStaleState_data() {
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("unknown");
    const int to = event_RX_Timeout_on, tf = event_RX_Timeout_off, off = event_RX_offline,
              on = event_RX_online;
    QTest::newRow("time-out (68)") << QList<int>{to} << true;
    // A time-out is kept: a status during it restores nothing.
    QTest::newRow("a status during the time-out restores nothing")
        << QList<int>{to, kStatusOnline} << true;
    QTest::newRow("time-out over (69), then a status")
        << QList<int>{to, tf, kStatusOnline} << false;
    QTest::newRow("offline: 68/69 toggling, statuses, blinks")
        << QList<int>{to,        off, tf,      kStatusOffline, kBlinkOn, to, tf, kStatusOffline,
                      kBlinkOff, tf,  kBlinkOn}
        << true;
    QTest::newRow("back online (81), then a status")
        << QList<int>{to, off, tf, kStatusOffline, on, tf, kStatusOnline} << false;
    // 81 is not enough while the status still carries Kestanoffline.
    QTest::newRow("81, but the status still says offline")
        << QList<int>{off, on, kStatusOffline} << true;
    QTest::newRow("server ended (112)") << QList<int>{event_kestran_closed, kBlinkOn} << true;
    QTest::newRow("server ended, a new server's status online")
        << QList<int>{event_kestran_closed, kStatusOnline} << false;
}

void TestPanel::lostLineShowsNoStaleState() {
    QFETCH(QList<int>, steps);
    QFETCH(bool, unknown);
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    auto& s = p.lib.s2;
    std::strcpy(s.ac_LasTypeText, "Velmora 405");
    s.fVersion = 3.1F;
    s.ui_Frequency = 100;
    s.ui_Quantity = 50;
    s.uc_HVperCent = 60;
    s.ul_PulseCounter = 4711;
    s.f_Energyreal = 11.5F;
    s.f_Temperature1 = 36;
    // A fully active status with every device released, so each indication has a value that would
    // stay stale if it were kept.
    const std::uint32_t firing = maskN_LasReady | maskN_LasOn | maskN_LasWorking |
                                 maskN_RepetitionMode | maskN_ShutterOpen | maskN_hvrel |
                                 maskN_Energyrel | maskN_ShutterRel | maskN_AttenuationRel;
    p.status(firing);
    p.notify(event_blink1, 1);
    QVERIFY(f.led_lready->LedOn() && f.led_lon->LedOn() && !f.noConnection());
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));

    const QList<TMled*> state = {f.led_lready,     f.led_lon,     f.led_freq, f.led_quant,
                                 f.led_exttrigger, f.led_shutter, f.led_loop, f.led_pemerror};
    const QList<TLcdBase*> displays = {f.LCD_Hz, f.LCD_quant, f.LCD_TubeEnergy, f.lcd_att,
                                       f.lcd_OutputEnergy};
    const QList<QToolButton*> operating = {f.btn_lason,   f.btn_rep,     f.btn_quant, f.btn_off,
                                           f.btn_exttrig, f.btn_shutter, f.btn_hvuu,  f.btn_attu};
    // Run after every step that leaves no connection, not only at the end, so a step that shows
    // stale values even once is caught.
    auto checkUnknown = [&](const QString& at) {
        const char* where = qPrintable(at);
        QVERIFY2(f.noConnection(), where);
        QVERIFY2(f.Label_lastyp->text() == QStringLiteral("NO CONNECTION"), where);
        for (TMled* l : state) QVERIFY2(!l->LedOn() && !l->isEnabled(), where);            // grey
        for (TLcdBase* d : displays) QVERIFY2(d->plan().text.trimmed().isEmpty(), where);  // blank
        for (QToolButton* b : operating) QVERIFY2(!b->isEnabled() || b->isHidden(), where);
        QVERIFY2(f.btn_lasoff->isEnabled(), where);  // switching off is always offered
        QVERIFY2(f.Gauge_hv->value() == 0 && !f.Gauge_hv->isEnabled(), where);
        QVERIFY2(!f.lab_count->text().contains(QStringLiteral("4711")), where);
        QVERIFY2(!f.Label_85->text().contains(QStringLiteral("60")), where);
        QVERIFY2(!f.lab_temperatureValue->text().contains(QStringLiteral("36")), where);
        QVERIFY2(f.faultLineText().contains(QStringLiteral("no connection")), where);
        QVERIFY2(!f.Panel_Stat_error->isVisible(), where);
    };
    for (int i = 0; i < steps.size(); ++i) {
        const int step = steps[i];
        if (step == kStatusOnline || step == kStatusOffline) {
            // Offline is told twice, in the record's FLAG8 and in the status word's Kestanoffline
            // bit.
            p.lib.rec.kestran.FLAG8 = step == kStatusOffline ? mask_offline : 0;
            p.status(firing | (step == kStatusOffline ? maskN_Kestanoffline : 0U));
        } else if (step == kBlinkOn || step == kBlinkOff) {
            p.notify(event_blink1, step == kBlinkOn ? 1 : 0);
        } else {
            p.notify(static_cast<std::uint8_t>(step));
        }
        if (f.noConnection()) checkUnknown(QStringLiteral("after step %1").arg(i));
    }
    QCOMPARE(f.noConnection(), unknown);
    if (unknown) return;
    // Restored: everything shows the laser again.
    p.notify(event_blink1, 1);
    QCOMPARE(f.Label_lastyp->text(), QStringLiteral("Velmora 405"));
    QVERIFY(f.led_lready->LedOn() && f.led_lready->isEnabled() && f.led_lon->LedOn());
    QVERIFY(f.LCD_Hz->isEnabled());
    QCOMPARE(f.LCD_Hz->plan().text.trimmed(), QStringLiteral("100"));
    QCOMPARE(f.lab_count->text(), QStringLiteral("4711"));
    QCOMPARE(f.Label_85->text(), QStringLiteral("  60 %"));
    QVERIFY(f.btn_off->isEnabled());
    QVERIFY(f.lcd_att->isEnabled());
    QCOMPARE(f.faultLineText(), QString());
}

// Every condition of the protocol table, set alone, appears in words in the fault line; the
// error bits with an LED light it and show it, whichever panel it sits in.
void TestPanel::everyFaultBitInTheFaultLine_data() {
    // One row per entry of kx_conditions, named by its index and text.
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < KX_COUNT(kx_conditions); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(i).arg(kx_conditions[i].text)))
            << static_cast<int>(i);
}

void TestPanel::everyFaultBitInTheFaultLine() {
    QFETCH(int, row);
    const kx_condition_row& c = kx_conditions[static_cast<std::size_t>(row)];
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.status(maskN_LasReady);
    QCOMPARE(f.faultLineText(), QString());
    QVERIFY(f.lab_faults->text().contains(QStringLiteral("no fault")));
    TKestranStatus& k = p.lib.rec.kestran;
    std::uint32_t er = 0;
    // Conditions of FLAG3, FLAG4, FLAG5 or FLAG7 are set in the record; every other word is taken
    // as the status error word.
    switch (c.word) {
        case kxw_FLAG3:
            k.FLAG3 = static_cast<std::uint8_t>(c.mask);
            break;
        case kxw_FLAG4:
            k.FLAG4 = static_cast<std::uint8_t>(c.mask);
            break;
        case kxw_FLAG5:
            k.FLAG5 = static_cast<std::uint8_t>(c.mask);
            break;
        case kxw_FLAG7:
            k.FLAG7 = static_cast<std::uint8_t>(c.mask);
            break;
        default:
            er = c.mask;
            break;
    }
    // One status notification carries both the record's flag and the error word.
    p.status(maskN_LasReady, er);
    QVERIFY2(f.faultLineText().contains(QString::fromUtf8(c.text)), qPrintable(f.faultLineText()));
    QVERIFY(f.lab_faults->text().contains(c.kind == kxc_warning ? QStringLiteral("WARNING")
                                                                : QStringLiteral("FAULT")));
    // The LED of an error bit, lit and on screen (fault LEDs are red when lit).
    const std::pair<std::uint32_t, TMled*> leds[] = {{maskN_EnclosureError, f.led_box},
                                                     {maskN_Remote, f.led_loop},
                                                     {maskN_IL_TempError, f.led_temp},
                                                     {maskN_HvSupplyError, f.led_hvtemp},
                                                     {maskN_PowerError1, f.led_power1},
                                                     {maskN_PowerError2, f.led_power2},
                                                     {maskN_TempError1, f.led_temperature},
                                                     {maskN_TempError2, f.led_temperature},
                                                     {maskN_PemError, f.led_pemerror},
                                                     {maskN_CpuError, f.led_cpu},
                                                     {maskN_EeError, f.led_ee},
                                                     {maskN_StepperError, f.led_stepperError}};
    for (const auto& [mask, led] : leds) {
        // Only the LED whose mask equals the whole error word is checked; conditions set in a FLAG
        // word leave er 0 and check no LED.
        if (er != mask) continue;
        QVERIFY(led->LedOn());
        QVERIFY(led->isVisible());
    }
}

// "Laser off and exit" sends LASER OFF (X on the wire) and closes only after its final event
// or the time bound; the other choices send nothing.
void TestPanel::laserOffAndExit_data() {
    QTest::addColumn<int>("event");  // -1: the wait runs out; 0: nothing
    QTest::addColumn<int>("nrOffset");
    QTest::addColumn<bool>("closes");
    QTest::newRow("carried out (96)") << int(event_RX_OK) << 0 << true;
    QTest::newRow("refused (130)") << int(event_error_command_fail) << 0 << true;
    QTest::newRow("no answer from the laser (128)") << int(event_RX_Error) << 0 << true;
    QTest::newRow("queued (97) is not final") << int(event_command_queued) << 0 << false;
    // Offset 5 gives a command number this close did not send.
    QTest::newRow("another command's answer") << int(event_RX_OK) << 5 << false;
    QTest::newRow("the wait runs out") << -1 << 0 << true;
    QTest::newRow("nothing yet") << 0 << 0 << false;
}

void TestPanel::laserOffAndExit() {
    QFETCH(int, event);
    QFETCH(int, nrOffset);
    QFETCH(bool, closes);
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.status(maskN_LasReady | maskN_LasOn | maskN_LasWorking | maskN_RepetitionMode);
    // Read before the close: the LASER OFF the dialog sends carries this number, which the answers
    // below use.
    const std::uint16_t nr = f.commandNr();
    {
        ModalDriver driver({[](QWidget* w) {
            auto* d = qobject_cast<Texithint*>(w);
            QVERIFY(d);
            QVERIFY(d->LaserOff.isDefault() && d->LaserOff.hasFocus());
            d->LaserOff.click();
        }});
        QVERIFY(!f.close());
        QCOMPARE(driver.done(), std::size_t{1});
    }
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_LASER_OFF));
    QVERIFY(f.exitPending());
    QVERIFY(f.isVisible());
    QVERIFY(p.lib.released.empty());
    // While it waits, nothing else is sent and closing again asks nothing.
    QTest::keyClick(f.client, Qt::Key_PageUp);
    QVERIFY(!f.close());
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    if (event > 0) {
        p.answer(static_cast<std::uint8_t>(event), static_cast<std::uint16_t>(nr + nrOffset),
                 kxcom_LASER_OFF);
    } else if (event < 0) {
        f.exitWaitExpired();
    }
    // The close may arrive through the event queue, so it is processed before checking.
    QCoreApplication::processEvents();
    QCOMPARE(!f.isVisible(), closes);
    QCOMPARE(p.lib.released.size(), std::size_t{closes ? 1U : 0U});
    if (!closes) {
        // The bound ends the wait in every case.
        f.exitWaitExpired();
        QCoreApplication::processEvents();
        QVERIFY(!f.isVisible());
        QCOMPARE(p.lib.released.size(), std::size_t{1});
    }
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
}

// A refused command: one beep and the command with the event's meaning (from the protocol
// table) in the message line; an answer that carries it out says nothing. The input box
// shows what to enter, its unit and the range of the table.
void TestPanel::refusedCommandShowsItsReason_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("words");  // the message line; empty: no message
    QTest::addColumn<int>("beeps");
    // 150 Hz is the value typed into the box below.
    const QString rate = QStringLiteral("repetition rate 150 Hz");
    // The meaning of 130 starts with "refused:" itself: said once.
    QTest::newRow("not admitted (130)")
        << int(event_error_command_fail)
        << rate + " refused: not admitted in the present state or value out of range" << 1;
    QTest::newRow("unknown command (131)")
        << int(event_error_unknow_command) << rate + " refused: unknown command" << 1;
    QTest::newRow("busy (132)") << int(event_error_command_busy)
                                << rate + " refused: busy: could not be carried out now" << 1;
    QTest::newRow("queue full (133)") << int(event_error_command_queue)
                                      << rate + " refused: the server's command queue is full" << 1;
    QTest::newRow("no answer, outcome unknown (128)")
        << int(event_RX_Error) << rate + ": no answer from the laser; outcome unknown" << 1;
    QTest::newRow("carried out (96)") << int(event_RX_OK) << QString() << 0;
}

void TestPanel::refusedCommandShowsItsReason() {
    QFETCH(int, event);
    QFETCH(QString, words);
    QFETCH(int, beeps);
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.status(maskN_LasReady | maskN_LasOn);
    // The protocol table's row for the rate command gives the range quoted in the prompt.
    const kx_command_row* row = kx_find_command(kxcom_SEND_FREQUENCY);
    QString prompt;
    ModalDriver driver({[&](QWidget* w) {
        auto* box = qobject_cast<Tbox*>(w);
        QVERIFY(box);
        prompt = box->Prompt.text();
        box->Mnumedit1.setText(QStringLiteral("150"));
        box->accept();
    }});
    QTest::keyClick(f.client, Qt::Key_E);
    QCOMPARE(prompt,
             QStringLiteral("Repetition rate in Hz, %1 to %2").arg(row->lo[0]).arg(row->hi[0]));
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    const TCommandMsg& m = p.lib.sent[0];
    QCOMPARE(int(m.command.param.w1), 150);
    const int before = f.beepCount();
    // The answer carries the command's own number and code, so the form ties it to the rate
    // command.
    p.answer(static_cast<std::uint8_t>(event), m.commandnr, m.command.commandID);
    QCOMPARE(f.beepCount(), before + beeps);
    QCOMPARE(f.messageText(), words);
    // An event for a command of another client (or none) says nothing.
    p.notify(event_error_command_busy);
    if (words.isEmpty()) QCOMPARE(f.messageText(), QString());
}

// A disabled button's hint says what it does and why it is disabled.
void TestPanel::disabledButtonsSayWhy_data() {
    QTest::addColumn<unsigned>("st");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hint");
    QTest::newRow("repetition without stand-by")
        << 0U << false << "rep"
        << "preselected rep-rate\nnot available: stand-by is off";
    QTest::newRow("burst while firing")
        << unsigned(maskN_LasReady | maskN_LasOn | maskN_LasWorking) << false << "quant"
        << "start burst\nnot available: the laser is firing";
    QTest::newRow("stand-by not ready") << 0U << false << "lason"
                                        << "stand by\nnot available: the laser is not ready";
    QTest::newRow("stand-by with HV on")
        << unsigned(maskN_LasReady | maskN_LasOn) << false << "lason"
        << "stand by\nnot available: the high voltage is on already";
    QTest::newRow("stop while not firing") << unsigned(maskN_LasReady) << false << "off"
                                           << "trigger off\nnot available: the laser is not firing";
    // Event 80 after the status; its reason replaces the state reason for a stand-by button that
    // would otherwise be enabled.
    QTest::newRow("no connection") << unsigned(maskN_LasReady) << true << "lason"
                                   << "stand by\nnot available: no connection to the laser";
    QTest::newRow("enabled: what it does only") << unsigned(maskN_LasReady) << false << "lason"
                                                << "stand by";
}

void TestPanel::disabledButtonsSayWhy() {
    QFETCH(unsigned, st);
    QFETCH(bool, lost);
    QFETCH(QString, button);
    QFETCH(QString, hint);
    Panel p;
    p.init();
    p.form->show();
    p.status(st);
    if (lost) p.notify(event_RX_offline);
    auto& f = *p.form;
    // Maps the row's button names to the buttons.
    const std::map<QString, QToolButton*> buttons = {
        {"rep", f.btn_rep}, {"quant", f.btn_quant}, {"lason", f.btn_lason}, {"off", f.btn_off}};
    QCOMPARE(buttons.at(button)->toolTip(), hint);
}

// Notifications are read at once after a quiet spell, then once per frame: every one is
// handled in order. A TX or RX flash lights its LED for at least kFlashHold frames: a line
// polled steadily keeps it lit, and it goes dark when the traffic stops.
void TestPanel::notificationsReadOncePerFrame() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    p.status(maskN_LasReady);
    // OnNotification carries each event code read, in order.
    QSignalSpy seen(&f, &TForm_main::OnNotification);
    p.lib.queue(event_TX_Flash_on);
    p.lib.queue(event_TX_Flash_off);
    p.lib.queue(event_RX_Flash_on);
    p.lib.queue(event_Get_Kestran_status);
    // One read takes all four queued events in order.
    f.readPort();
    QCOMPARE(seen.count(), 4);
    QCOMPARE(seen.at(0).at(0).value<std::uint8_t>(), std::uint8_t{event_TX_Flash_on});
    QCOMPARE(seen.at(3).at(0).value<std::uint8_t>(), std::uint8_t{event_Get_Kestran_status});
    QVERIFY(f.led_tx->LedOn());  // shown although already switched off
    QVERIFY(f.LED_RX->LedOn());
    QVERIFY(f.framePending());  // the next read is the next frame's
    // Steady polling: a new flash in every frame keeps the LED lit.
    for (int frame = 0; frame < 2 * TForm_main::kFlashHold; ++frame) {
        p.lib.queue(event_TX_Flash_on);
        p.lib.queue(event_TX_Flash_off);
        f.frameTick();
        QVERIFY(f.led_tx->LedOn());
        QVERIFY(f.framePending());
    }
    // The traffic stops: dark after the hold, then the panel sleeps until the next message.
    p.lib.queue(event_RX_Flash_off);
    for (int frame = 0; frame < TForm_main::kFlashHold; ++frame) {
        QVERIFY(f.led_tx->LedOn());
        f.frameTick();
    }
    QVERIFY(!f.led_tx->LedOn());
    QVERIFY(!f.LED_RX->LedOn());
    for (int frame = 0; frame < 2 && f.framePending(); ++frame) f.frameTick();
    QVERIFY(!f.framePending());
    // 4 first events, 2 per frame for 2 x kFlashHold frames, and the one RX_Flash_off: 4 + 4 x
    // kFlashHold + 1.
    QCOMPARE(seen.count(), 4 + 4 * TForm_main::kFlashHold + 1);
}

// A notification that changes nothing repaints nothing; a change repaints what changed.
void TestPanel::unchangedStatusRepaintsNothing() {
    Panel p;
    p.init();
    p.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
    auto& f = *p.form;
    std::strcpy(p.lib.s2.ac_LasTypeText, "Velmora 405");
    p.lib.s2.ui_Frequency = 10;
    p.status(maskN_LasReady | maskN_LasOn);
    p.notify(event_blink1, 1);
    for (int i = 0; i < 3; ++i) {  // the first picture, with everything it posted
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Counts paint events per widget and lets every event through.
    struct Counter : QObject {
        std::map<QObject*, int> paints;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints[o];
            return false;
        }
    } counter;
    // Filters go on the children only; the form itself is not counted.
    for (QWidget* w : f.findChildren<QWidget*>()) w->installEventFilter(&counter);
    // Twenty identical status and blink rounds must cause no paint at all.
    for (int i = 0; i < 20; ++i) {
        p.status(maskN_LasReady | maskN_LasOn);
        p.notify(event_blink1, 1);
    }
    QCoreApplication::processEvents();
    int total = 0;
    QStringList painted;
    for (const auto& [w, n] : counter.paints) {
        total += n;
        if (n > 0) {
            const QRect g = static_cast<QWidget*>(w)->geometry();
            painted << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                         : QString())
                           .arg(g.x())
                           .arg(g.y())
                           .arg(g.width())
                           .arg(g.height());
        }
    }
    // On failure the message lists each painted widget with class, label text and geometry.
    QVERIFY2(total == 0, qPrintable(painted.join(QStringLiteral(", "))));
    p.lib.s2.ui_Frequency = 20;
    p.status(maskN_LasReady | maskN_LasOn);
    QCoreApplication::processEvents();
    // A new frequency repaints LCD_Hz but not the ready LED, whose state is unchanged.
    QVERIFY(counter.paints[f.LCD_Hz] > 0);
    QCOMPARE(counter.paints[f.led_lready], 0);
}

// A zoom that makes the window larger moves it back onto its screen.
void TestPanel::zoomKeepsTheWindowOnItsScreen_data() {
    QTest::addColumn<int>("percent");
    QTest::newRow("150 %") << 150;
    QTest::newRow("200 %") << 200;
}

void TestPanel::zoomKeepsTheWindowOnItsScreen() {
    QFETCH(int, percent);
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    const QRect avail = f.screen()->availableGeometry();
    // Places the frame 2 pixels inside the bottom-right corner, so any growth would cross the
    // screen's edge.
    f.move(avail.right() - f.frameGeometry().width() - 2,
           avail.bottom() - f.frameGeometry().height() - 2);
    QVERIFY(avail.contains(f.frameGeometry()));
    percent == 200 ? f.Scale200->trigger() : f.Scale150->trigger();
    const QRect frame = f.frameGeometry();
    // Either the frame fits to the right, or it starts at the left edge when it is wider than the
    // screen.
    QVERIFY2(frame.right() <= avail.right() || frame.left() == avail.left(),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())));
    QVERIFY(frame.bottom() <= avail.bottom() || frame.top() == avail.top());
    QVERIFY(frame.left() >= avail.left() && frame.top() >= avail.top());
}

void TestPanel::firmwareCapabilities_data() {
    QTest::addColumn<float>("release");
    QTest::addColumn<bool>("second");
    QTest::addColumn<bool>("pem");
    QTest::newRow("2.49") << 2.49F << false << false;
    QTest::newRow("2.5") << 2.5F << true << false;
    QTest::newRow("2.57") << 2.57F << true << false;
    QTest::newRow("2.58") << 2.58F << true << true;
    QTest::newRow("3.10") << 3.1F << true << true;
}

// Second temperature from 2.5 on, PEM data from 2.58 on; 2.57 has only the first.
void TestPanel::firmwareCapabilities() {
    QFETCH(float, release);
    QFETCH(bool, second);
    QFETCH(bool, pem);
    // The release number as the panel reads it from the status (a float).
    const kx_laser_caps caps = kx_laser_caps_of(190, release);
    QCOMPARE(caps.secondTemperature, second);
    QCOMPARE(caps.pemData, pem);
}

// The energy window offers the data mode only where the firmware has it and the energy
// monitor is released; the box asks the server, the status shows the mode.
void TestPanel::energyDataModeWhereTheFirmwareHasIt() {
    Panel p;
    p.init();
    p.form->show();
    auto& f = *p.form;
    QCheckBox* box = f.energyWindow()->dataModeBox();
    p.lib.s2.fVersion = 2.57F;
    p.status(maskN_LasReady | maskN_Energyrel);
    // Firmware 2.57 with the monitor released: the box stays disabled.
    QVERIFY(!box->isEnabled());
    p.lib.s2.fVersion = 2.58F;
    p.status(maskN_LasReady);
    QVERIFY(!box->isEnabled());  // no energy monitor
    p.status(maskN_LasReady | maskN_Energyrel);
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    // The click sends the request with B1 1 and leaves the check state to the next status.
    box->click();
    QCOMPARE(p.lib.sent.size(), std::size_t{1});
    QCOMPARE(int(p.lib.sent[0].command.commandID), int(kxcom_set_GetPemDataMode));
    QCOMPARE(int(p.lib.sent[0].command.param.B1), 1);
    p.status(maskN_LasReady | maskN_Energyrel | maskN_GetPemDataActiv);
    QVERIFY(box->isChecked());
    QCOMPARE(p.lib.sent.size(), std::size_t{1});  // showing the state sends nothing
}

// Labels stand beside their LEDs: left edge just right of the LED, vertically on its middle.
void TestPanel::labelsBesideTheirLeds() {
    Panel p;
    p.init();
    p.lib.s2.fVersion = 3.1F;
    // Release bits so the stepper LED and its label take part in the layout.
    p.status(maskN_LasReady | maskN_AttenuationRel | maskN_ShutterRel);
    p.form->show();
    auto& f = *p.form;
    const std::pair<TMled*, QLabel*> pairs[] = {{f.led_pemerror, f.lab_pemerror},
                                                {f.led_cpu, f.lab_cpu},
                                                {f.led_ee, f.lab_ee},
                                                {f.led_stepperError, f.lab_stepper},
                                                {f.led_power1, f.lab_power1},
                                                {f.led_hvtemp, f.lab_hvtemp},
                                                {f.led_box, f.lab_box}};
    for (const auto& [led, lab] : pairs) {
        // Same parent, so both geometries share one coordinate system.
        QCOMPARE(led->parentWidget(), lab->parentWidget());
        const QRect l = led->geometry();
        const QRect t = lab->geometry();
        // The label starts at most 6 pixels right of the LED, and the vertical centres differ by
        // at most 2.
        QVERIFY2(t.left() > l.right() && t.left() - l.right() <= 6, qPrintable(lab->text()));
        QVERIFY2(std::abs(t.center().y() - l.center().y()) <= 2, qPrintable(lab->text()));
    }
    // The underlined M matches the M key that resets the PEM error.
    QCOMPARE(f.lab_pemerror->text(), QStringLiteral("PE<u>M</u> ERROR"));
    QCOMPARE(f.lab_pemerror->textFormat(), Qt::RichText);
}

// Creates the application object the widgets need and runs every slot of TestPanel.
QTEST_MAIN(TestPanel)
#include "test_panel.moc"
