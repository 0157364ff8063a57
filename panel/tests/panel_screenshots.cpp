// Screenshots of the panel in four states (and the last one at 200 %), fed by the stand-in library:
// online, firing, error blinking and no connection. Writes <state>.png into the folder given
// (default "panel-screenshots"), with an enlarged copy <state>-x3.png, and checks what each picture
// must show: the client sizes and the colours of a few LEDs. Exit code 0 when every check holds.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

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
    check(f.client->height() == 268, "online: client height 268");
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
    check(f.client->height() == 355, "errors: client height 355");
    check(ledColor(img, f, f.led_stat_err).red() > 200, "errors: STATICAL ERROR lit");
    check(ledColor(img, f, f.led_box).red() > 200, "errors: ENCLOSURE lit");

    // No connection: the line is down and the server has ended.
    s.ul_ErrorFlags1 = 0;
    s.f_Temperature1 = 36;
    notify(event_RX_Timeout_on);
    notify(event_RX_offline);
    notify(event_kestran_closed);
    notify(event_blink1, 1);
    img = shoot(f, dir, "no-connection");
    check(f.Label_lastyp->text() == QStringLiteral("NO CONNECTION"), "no connection: status line");
    check(f.client->height() == 268, "no connection: client height 268");

    // The View menu's 200 %: the whole front panel twice as large.
    f.Scale200->trigger();
    img = shoot(f, dir, "no-connection-200");
    check(f.client->size() == QSize(902, 536), "200 %: client 902 x 536");

    f.close();
    return failures == 0 ? 0 : 1;
}
