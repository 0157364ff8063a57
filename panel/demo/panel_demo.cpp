// panel_demo: the panel driven through its own buttons and keys, for the demo on a machine
// without a display (under Xvfb). Opens the real VelmoraCtrl64 window over libKestlib64.so
// (which starts kestran32), waits for the laser, presses "ST&AND BY", steps the high voltage
// to 60 %, fires a burst, stops and switches off; saves a screenshot after each step into the
// folder given and prints its path. Exit code 0 when every step was seen on the panel.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <vector>

#include "panel/kestlibapi.h"
#include "panel/mainform.h"

namespace {

constexpr int kStepTimeoutMs = 60000;

struct Step {
    const char* say;             // printed when the step starts
    std::function<void()> act;   // the operator's action (may be empty)
    std::function<bool()> done;  // the panel shows the result
    const char* shot;            // screenshot name when done, or null
};

void pressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraControl"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    const QFileInfo program(QCoreApplication::applicationFilePath());
    TForm_main form(realKestlib(),
                    TPanelOptionsFile(program.absolutePath().toStdString() + "/", "VelmoraCtrl64"));
    if (!form.initialise()) return 1;
    form.show();

    auto status = [&] { return static_cast<std::uint32_t>(form.laserStatus2().ul_StatusFlags1); };
    auto hv = [&] { return int(form.laserStatus2().uc_HVperCent); };
    int hvSent = -1;
    QElapsedTimer hvWait;
    // One HV step towards 60 %, through Page Up/Down or the 1 % buttons; waits for the laser
    // to show each step before the next.
    auto hvStep = [&] {
        const int now = hv();
        if (now == 60) return true;
        if (hvSent >= 0 && now != hvSent && hvWait.elapsed() < 3000) return false;
        const int diff = 60 - now;
        if (diff >= 10) {
            pressKey(form.client, Qt::Key_PageUp);
            hvSent = std::min(now + 10, 100);
        } else if (diff <= -10) {
            pressKey(form.client, Qt::Key_PageDown);
            hvSent = std::max(now - 10, 0);
        } else if (diff > 0) {
            form.btn_hvu->click();
            hvSent = now + 1;
        } else {
            form.btn_hvd->click();
            hvSent = now - 1;
        }
        hvWait.restart();
        return false;
    };

    const std::vector<Step> steps = {
        {"waiting for the laser: online and warmed up",
         {},
         [&] { return form.led_lready->LedOn() && form.btn_lason->isEnabled(); },
         "1-online"},
        {"ST&AND BY", [&] { form.btn_lason->click(); },
         [&] { return (status() & maskN_LasOn) != 0 && form.led_lon->LedOn(); }, "2-stand-by"},
        {"high voltage to 60 % (Page Up/Down, +/- 1 %)", {}, hvStep, "3-hv-60"},
        {"&BURST", [&] { form.btn_quant->click(); },
         [&] { return (status() & maskN_LasWorking) != 0 && form.led_quant->LedOn(); }, "4-burst"},
        {"let it fire",
         {},
         [&, t = QElapsedTimer()]() mutable {
             if (!t.isValid()) t.start();
             return t.elapsed() > 1500;
         },
         "5-firing"},
        {"ST&OP", [&] { form.btn_off->click(); },
         [&] { return (status() & maskN_LasWorking) == 0; }, nullptr},
        {"LASER& OFF (Space)", [&] { pressKey(form.client, Qt::Key_Space); },
         [&] { return (status() & maskN_LasOn) == 0 && !form.led_lon->LedOn(); }, "6-off"},
    };

    std::size_t next = 0;
    bool started = false;
    int rc = 0;
    QElapsedTimer stepTime;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (next >= steps.size()) {
            tick.stop();
            form.close();
            QApplication::quit();
            return;
        }
        const Step& s = steps[next];
        if (!started) {
            std::printf("== %s\n", s.say);
            std::fflush(stdout);
            if (s.act) s.act();
            started = true;
            stepTime.start();
            return;
        }
        if (s.done()) {
            if (s.shot) {
                const QString path =
                    QDir(out).absoluteFilePath(QString::fromLatin1(s.shot) + ".png");
                form.grab().save(path);
                std::printf("   screenshot: %s\n", qPrintable(path));
            }
            ++next;
            started = false;
        } else if (stepTime.elapsed() > kStepTimeoutMs) {
            std::fprintf(stderr, "panel_demo: no result within %d s: %s\n", kStepTimeoutMs / 1000,
                         s.say);
            rc = 1;
            next = steps.size();
        }
    });
    tick.start();
    QApplication::exec();
    return rc;
}
