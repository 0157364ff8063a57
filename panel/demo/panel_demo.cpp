// panel_demo: the panel driven through its own buttons, keys and dialogs, for the demo on a
// machine without a display (under Xvfb). Opens the real VelmoraCtrl64 window over
// libKestlib64.so (which starts kestran32) at the zoom asked for, waits for the laser, presses
// "ST&AND BY", steps the high voltage to 60 %, asks for a repetition rate the laser refuses,
// fires at 100 Hz, pulls the emulated line (lasersim's control socket) and gives it back, opens
// the safety interlock and closes it, fires again and leaves with "Laser off and exit". Saves a
// screenshot after each step into the folder given and prints its path; at the end asks the
// emulator whether the laser is off. Exit code 0 when every step was seen on the panel.
//
//   panel_demo OUT_DIR [--scale 100|150|200] [--control SOCKET]
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "components/inputbox.h"
#include "panel/dialogs.h"
#include "panel/kestlibapi.h"
#include "panel/mainform.h"
#include "platform/unique_fd.h"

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

// lasersim's control socket: one command line, its answer (up to a quiet moment).
class TSimControl {
public:
    bool connectTo(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof a.sun_path) return false;
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        kx::platform::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!s.valid() || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            return false;
        fd = std::move(s);
        return true;
    }
    std::string command(const std::string& line) {
        if (!fd.valid()) return {};
        const std::string text = line + "\n";
        if (::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(text.size()))
            return {};
        std::string answer;
        for (int quiet = 0; quiet < 3;) {
            pollfd p{fd.get(), POLLIN, 0};
            if (::poll(&p, 1, answer.empty() ? 5000 : 100) <= 0) {
                if (answer.empty()) break;
                ++quiet;
                continue;
            }
            char buf[512];
            const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
        return answer;
    }

private:
    kx::platform::UniqueFd fd;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraControl"));
    QString out = QStringLiteral(".");
    int scale = 100;
    std::string socketPath;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--scale") && i + 1 < args.size()) {
            scale = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--control") && i + 1 < args.size()) {
            socketPath = args[++i].toStdString();
        } else {
            out = args[i];
        }
    }
    QDir().mkpath(out);
    TSimControl sim;
    const bool haveSim = sim.connectTo(socketPath);
    if (!haveSim) std::printf("(no emulator control socket: the line and the interlock stay)\n");
    const QFileInfo program(QCoreApplication::applicationFilePath());
    TForm_main form(realKestlib(),
                    TPanelOptionsFile(program.absolutePath().toStdString() + "/", "VelmoraCtrl64"));
    if (!form.initialise()) return 1;
    form.applyScale(scale);
    form.show();
    const QString suffix = scale == 100 ? QString() : QStringLiteral("-%1").arg(scale);
    auto save = [&](QWidget* w, const char* name) {
        const QString path =
            QDir(out).absoluteFilePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
        w->grab().save(path);
        std::printf("   screenshot: %s\n", qPrintable(path));
        std::fflush(stdout);
    };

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
    // Types `value` into the input box the E key opens, as the operator would.
    QString typed;
    QTimer answerBox;
    answerBox.setInterval(50);
    QObject::connect(&answerBox, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<Tbox*>(QApplication::activeModalWidget())) {
            answerBox.stop();
            box->Mnumedit1.setText(typed);
            save(box, qPrintable(QStringLiteral("input-rate-") + typed));
            box->accept();
        }
    });
    auto enterRate = [&](int rate) {
        typed = QString::number(rate);
        answerBox.start();
        pressKey(form.client, Qt::Key_E);
    };
    auto waited = [](int ms) {
        return [ms, t = QElapsedTimer()]() mutable {
            if (!t.isValid()) t.start();
            return t.elapsed() > ms;
        };
    };
    auto standBy = [&] { return (status() & maskN_LasOn) != 0 && form.led_lon->LedOn(); };
    auto firing = [&] {
        return (status() & maskN_LasWorking) != 0 && form.led_freq->LedOn() &&
               form.laserStatus2().ui_Frequency == 100;
    };
    // The exit confirmation: a screenshot, then "Laser off and exit".
    QTimer answerExit;
    answerExit.setInterval(50);
    QObject::connect(&answerExit, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<Texithint*>(QApplication::activeModalWidget())) {
            answerExit.stop();
            save(d, "9-exit-dialog");
            d->LaserOff.click();
        }
    });

    std::vector<Step> steps = {
        {"waiting for the laser: online and warmed up",
         {},
         [&] { return form.led_lready->LedOn() && form.btn_lason->isEnabled(); },
         "1-online"},
        {"ST&AND BY", [&] { form.btn_lason->click(); }, standBy, "2-stand-by"},
        {"high voltage to 60 % (Page Up/Down, +/- 1 %)", {}, hvStep, "3-hv-60"},
        {"repetition rate 150 Hz (E): the laser refuses it", [&] { enterRate(150); },
         [&] {
             const bool shown =
                 form.messageText().startsWith(QStringLiteral("repetition rate 150 Hz"));
             if (shown) std::printf("   the panel says: %s\n", qPrintable(form.messageText()));
             return shown;
         },
         "4-refused"},
        {"repetition rate 100 Hz, REPETITION ON",
         [&] {
             enterRate(100);
             QTimer::singleShot(1500, [&] { form.btn_rep->click(); });
         },
         firing, "5-firing"},
    };
    if (haveSim) {
        steps.push_back({"the line goes silent (cable pulled)", [&] { sim.command("silent 0"); },
                         [&] { return form.noConnection(); }, nullptr});
        steps.push_back({"line outage: nothing shown is stale", {}, waited(1200), "6-line-outage"});
        steps.push_back({"the line comes back", [&] { sim.command("silent off"); },
                         [&] { return !form.noConnection() && firing(); }, "7-line-back"});
        steps.push_back({"the safety interlock opens", [&] { sim.command("fault interlock on"); },
                         [&] {
                             return form.faultLineText().contains(
                                        QStringLiteral("safety interlock open")) &&
                                    (status() & maskN_LasWorking) == 0;
                         },
                         "8-interlock"});
        steps.push_back(
            {"the interlock closes", [&] { sim.command("fault interlock off"); },
             [&] { return form.faultLineText().isEmpty() && form.btn_lason->isEnabled(); },
             nullptr});
        steps.push_back({"ST&AND BY and REPETITION ON again",
                         [&] {
                             form.btn_lason->click();
                             QTimer::singleShot(2500, [&] { form.btn_rep->click(); });
                         },
                         firing, nullptr});
    }
    steps.push_back({"closing the panel while the laser fires: \"Laser off and exit\"",
                     [&] {
                         answerExit.start();
                         QTimer::singleShot(0, &form, &QWidget::close);
                     },
                     [&] { return !form.isVisible(); }, nullptr});

    std::size_t next = 0;
    bool started = false;
    int rc = 0;
    QElapsedTimer stepTime;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (next >= steps.size()) {
            tick.stop();
            if (form.isVisible()) form.close();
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
            if (s.shot) save(&form, s.shot);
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
    if (haveSim) {
        // The panel has left and the server with it: the emulated laser must be off.
        const std::string st = sim.command("status");
        const bool off =
            st.find("laser") != std::string::npos && st.find(": off") != std::string::npos;
        std::printf("== the emulated laser after the exit: %s\n", off ? "off" : "STILL ON");
        if (!off) {
            std::fprintf(stderr, "panel_demo: the laser was left on:\n%s", st.c_str());
            rc = 1;
        }
    }
    return rc;
}
