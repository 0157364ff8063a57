// Screenshots of the panel fed by the stand-in library: online, firing, error blinking, an open
// interlock, a refused command and no connection at 100 %; no connection, firing and error
// blinking at 200 %, firing at 150 %; and the energy window opened from the menu. Writes
// <state>.png into the folder given (default "panel-screenshots"), with an enlarged copy
// <state>-x3.png of the panel's pictures, and checks what each picture must show: the client
// sizes, the colours of a few LEDs, the fault line and the zoomed digits. Exit code 0 when
// every check holds.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "panel/energywindow.h"
#include "panel/mainform.h"
#include "panel/tests/fakekestlib.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// The LED's body colour in the window picture (the centre of the LED).
QColor ledColor(const QImage& img, TForm_main& f, TMled* led) {
    const QPoint c = led->mapTo(&f, led->rect().center());
    return img.pixelColor(c);
}

QImage shoot(TForm_main& f, const QString& dir, const char* name) {
    QApplication::processEvents();
    const QImage img = f.grab().toImage();
    const QString path = dir + "/" + name + ".png";
    check(img.save(path), "save");
    // An enlarged copy, pixel for pixel, for looking at the seven-segment digits.
    img.scaled(img.size() * 3).save(dir + "/" + name + "-x3.png");
    std::printf("%s\n", qPrintable(QDir(path).absolutePath()));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("panel-screenshots");
    QDir().mkpath(dir);
    QTemporaryDir cfg;
    ::setenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit().constData(), 1);

    FakeKestlib lib;
    TForm_main f(lib.api(), TPanelOptionsFile(cfg.path().toStdString() + "/", "VelmoraCtrl64"));
    f.initialise();
    f.show();
    auto notify = [&](std::uint8_t ev, std::uint8_t datum = 0) {
        f.handleMessage(FakeKestlib::kMessageNr, 0, FakeKestlib::lparam(ev, datum));
    };

    // Online: warmed up, energy monitor, shutter and attenuator released.
    auto& s = lib.s2;
    std::strcpy(s.ac_LasTypeText, "VELMORA 405");
    std::strcpy(lib.rec.kestranver.VersionStr, "10.30");
    lib.rec.kestranver.NewVersion = 10.3F;
    lib.rec.kestran.comport = 7;
    lib.rec.kestran.FLAG1 = mask_online;
    s.fVersion = 3.1F;
    s.f_Temperature1 = 36;
    s.f_Temperature2 = 34;
    s.ui_Frequency = 50;
    s.ui_Quantity = 100;
    s.f_Energyreal = 10.6F;
    s.uc_HVperCent = 60;
    s.f_AttenuatorRatio = 75;
    s.ul_PulseCounter = 1234567;
    const std::uint32_t released =
        maskN_hvrel | maskN_Energyrel | maskN_ShutterRel | maskN_AttenuationRel;
    s.ul_StatusFlags1 = static_cast<std::int32_t>(released | maskN_LasReady);
    notify(event_getRelease);
    notify(event_RX_Timeout_off);
    notify(event_blink1, 1);
    QImage img = shoot(f, dir, "online");
    check(f.client->height() == TForm_main::kClientHeight, "online: client height");
    check(f.faultLineText().isEmpty(), "online: no fault");
    check(ledColor(img, f, f.led_lready).green() > 200, "online: READY lit green");
    check(ledColor(img, f, f.led_lon).red() < 200, "online: HV ON dark");

    // Firing: stand-by, repetition running, shutter open, TX and RX flashing.
    s.ul_StatusFlags1 =
        static_cast<std::int32_t>(released | maskN_LasReady | maskN_LasOn | maskN_LasWorking |
                                  maskN_RepetitionMode | maskN_ShutterOpen);
    s.ul_PulseCounter = 1234890;
    s.f_Energyreal = 11.2F;
    notify(event_TX_Flash_on);
    notify(event_RX_Flash_on);
    notify(event_blink1, 1);
    img = shoot(f, dir, "firing");
    check(ledColor(img, f, f.led_lon).red() > 200, "firing: HV ON lit");
    check(ledColor(img, f, f.led_freq).red() > 200 && ledColor(img, f, f.led_freq).green() > 200,
          "firing: REPETITION lit yellow");
    check(f.btn_shutter->text() == QStringLiteral("CLOSE SH&UTTER"), "firing: shutter open");
    notify(event_TX_Flash_off);
    notify(event_RX_Flash_off);

    // Error blinking: a statical error, a time-out and an open enclosure; the on phase.
    s.ul_StatusFlags1 = static_cast<std::int32_t>(released | maskN_LasReady);
    s.ul_ErrorFlags1 = static_cast<std::int32_t>(maskN_StaticalError | maskN_OperationError |
                                                 maskN_EnclosureError | maskN_TempError1);
    s.f_Temperature1 = 68;
    notify(event_Get_Kestran_status);
    notify(event_blink1, 1);
    img = shoot(f, dir, "error-blinking");
    check(f.client->height() == TForm_main::kClientHeightErrors, "errors: client height");
    check(f.faultLineText().contains(QStringLiteral("housing open")), "errors: fault line");
    check(ledColor(img, f, f.led_stat_err).red() > 200, "errors: STATICAL ERROR lit");
    check(ledColor(img, f, f.led_box).red() > 200, "errors: ENCLOSURE lit");

    // An open safety interlock: the laser drops out, the fault line says why.
    s.ul_ErrorFlags1 = static_cast<std::int32_t>(maskN_Remote);
    s.f_Temperature1 = 36;
    notify(event_Get_Kestran_status);
    notify(event_blink1, 1);
    img = shoot(f, dir, "interlock");
    check(f.faultLineText().contains(QStringLiteral("safety interlock open")),
          "interlock: fault line");
    check(ledColor(img, f, f.led_loop).red() > 200, "interlock: INTERLOCK lit");

    // A refused command: the repetition rate the laser does not take.
    s.ul_ErrorFlags1 = 0;
    notify(event_Get_Kestran_status);
    {
        tparam rate{};
        rate.w1 = 150;
        const std::uint16_t nr = f.commandNr();
        f.lascommand(kxcom_SEND_FREQUENCY, rate);
        f.handleMessage(FakeKestlib::kMessageNr, nr,
                        FakeKestlib::lparam(event_error_command_fail, 0, kxcom_SEND_FREQUENCY));
    }
    img = shoot(f, dir, "refused");
    check(f.messageText().startsWith(QStringLiteral("repetition rate 150 Hz refused: ")),
          "refused: the reason in words");

    // No connection: the line is down and the server has ended.
    s.ul_ErrorFlags1 = 0;
    s.f_Temperature1 = 36;
    notify(event_RX_Timeout_on);
    notify(event_RX_offline);
    notify(event_kestran_closed);
    notify(event_blink1, 1);
    img = shoot(f, dir, "no-connection");
    check(f.Label_lastyp->text() == QStringLiteral("NO CONNECTION"), "no connection: status line");
    check(f.client->height() == TForm_main::kClientHeight, "no connection: client height");
    check(!f.led_lready->isEnabled() && !f.led_lready->LedOn(), "no connection: READY grey");

    // The View menu's 200 %: the whole front panel twice as large.
    f.Scale200->trigger();
    img = shoot(f, dir, "no-connection-200");
    check(f.client->size() == QSize(902, 2 * TForm_main::kClientHeight), "200 %: client size");

    // Back online and firing at 200 %: every glyph pixel a 2 x 2 block.
    notify(event_RX_online);
    notify(event_RX_Timeout_off);
    notify(event_getRelease);
    s.ul_StatusFlags1 =
        static_cast<std::int32_t>(released | maskN_LasReady | maskN_LasOn | maskN_LasWorking |
                                  maskN_RepetitionMode | maskN_ShutterOpen);
    notify(event_Get_Kestran_status);
    notify(event_blink1, 1);
    img = shoot(f, dir, "firing-200");
    check(f.LCD_Hz->Scale() == 2.0 && f.LCD_TubeEnergy->Scale() == 2.0, "200 %: glyphs doubled");
    check(ledColor(img, f, f.led_lon).red() > 200, "200 %: HV ON lit");
    check(f.Label_lastyp->text() == QStringLiteral("VELMORA 405"), "200 %: type text back");

    // The error panels below, at 200 %.
    s.ul_StatusFlags1 = static_cast<std::int32_t>(released | maskN_LasReady);
    s.ul_ErrorFlags1 = static_cast<std::int32_t>(maskN_StaticalError | maskN_OperationError |
                                                 maskN_EnclosureError | maskN_TempError1);
    notify(event_Get_Kestran_status);
    notify(event_blink1, 1);
    img = shoot(f, dir, "error-blinking-200");
    check(f.client->size() == QSize(902, 2 * TForm_main::kClientHeightErrors),
          "200 %: client size with errors");
    check(ledColor(img, f, f.led_box).red() > 200, "200 %: ENCLOSURE lit");

    // 150 %: the frame grows by half, the digits keep their 100 % glyphs.
    s.ul_ErrorFlags1 = 0;
    s.ul_StatusFlags1 =
        static_cast<std::int32_t>(released | maskN_LasReady | maskN_LasOn | maskN_LasWorking |
                                  maskN_RepetitionMode | maskN_ShutterOpen);
    notify(event_Get_Kestran_status);
    notify(event_blink1, 1);
    f.Scale150->trigger();
    img = shoot(f, dir, "firing-150");
    check(f.client->size() == QSize(677, 474), "150 %: client 677 x 474");
    check(f.LCD_Hz->Scale() == 1.5, "150 %: digits at 150 %");
    f.Scale100->trigger();
    // Stopped again, so that closing at the end asks nothing.
    s.ul_StatusFlags1 = static_cast<std::int32_t>(released | maskN_LasReady);
    notify(event_Get_Kestran_status);

    // The energy window from the menu: 1500 pulses at 10 Hz around 11 uJ and their histogram.
    std::vector<float> energy(TEnergySource::kSeriesEntries);
    std::vector<double> time(TEnergySource::kSeriesEntries);
    std::vector<std::int32_t> hist(TEnergySource::kHistogramBins);
    constexpr int kPulses = 1500;
    constexpr double kDay = 46005.0;  // 2025-12-14
    constexpr double kSecond = 1.0 / 86400.0;
    std::uint32_t seed = 4711;
    const auto noise = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5;
    };
    for (int i = 0; i < kPulses; ++i) {
        const double e = 11.0 + 0.2 * std::sin(i / 150.0) + noise();
        energy[static_cast<std::size_t>(i)] = static_cast<float>(e);
        time[static_cast<std::size_t>(i)] = kDay + 0.6 + i * 0.1 * kSecond;
        ++hist[static_cast<std::size_t>(std::lround(e / 0.1))];
    }
    tPointerArray pa{};
    std::memcpy(&pa, lib.rec.PointerArray, sizeof pa);
    pa.paf_EnergyArray = energy.data();
    pa.paf_TimeLine = time.data();
    pa.paf_EnHistArray = hist.data();
    std::memcpy(lib.rec.PointerArray, &pa, sizeof pa);
    lib.rec.kestran.ul_EnergyIndex = kPulses;
    lib.rec.kestran.EnHistCount = kPulses;
    lib.rec.kestran.EnHistMean = 11.0F;
    lib.rec.kestran.EnHistDeviation = 1.4F;
    lib.rec.kestran.EnHistInterval = 1000;
    lib.rec.kestran.EnHistActCount = 500;
    f.Energy1->trigger();
    TEnergyWindow* ew = f.energyWindow();
    ew->refresh();
    QApplication::processEvents();
    check(ew->isVisible(), "energy window shown");
    check(ew->snapshot().energy.size() == std::size_t{kPulses}, "energy window: all pulses read");
    const QString ewPath = dir + "/energy-window.png";
    check(ew->grab().toImage().save(ewPath), "save energy window");
    std::printf("%s\n", qPrintable(QDir(ewPath).absolutePath()));

    f.close();
    return failures == 0 ? 0 : 1;
}
