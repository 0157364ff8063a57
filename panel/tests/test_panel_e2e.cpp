// The panel end to end: this test process is the panel (the real window over the real
// libKestlib64.so), the library starts the real kestran32 (headless), and lasersim plays the
// laser on a pseudo-terminal. Buttons and keys are pressed as the operator would; the test
// checks the frames on the wire, the server's answers (event 96 with the command's number and
// code) and the LEDs, and that "Laser off and exit" sends X and closes after its answer. Everything
// runs in a private configuration folder, runtime folder and shared-memory prefix; whatever is left
// is killed at the end. The library joins its shared block when it is loaded, so the test starts
// itself again with the private names set.
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "components/tests/modaldriver.h"
#include "panel/dialogs.h"
#include "panel/kestlibapi.h"
#include "panel/mainform.h"

namespace {

constexpr int kPort = 5;
constexpr int kLong = 60000;  // ms: generous for a loaded machine under the sanitizers

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Notification {
    std::uint8_t event;
    std::uint16_t nr;
    std::uint16_t code;
};

}  // namespace

class TestPanelE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void operatorDrivesTheLaser();

private:
    bool answered(std::uint16_t nr, std::uint16_t code) const {
        for (const auto& n : fevents)
            if (n.event == event_RX_OK && n.nr == nr && n.code == code) return true;
        return false;
    }
    bool wireHas(const std::string& text) const {
        return slurp(froot + "/wire.log").find(text) != std::string::npos;
    }
    std::size_t wireCount(const std::string& text) const {
        const std::string log = slurp(froot + "/wire.log");
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    std::uint32_t status() const {
        return static_cast<std::uint32_t>(fform->laserStatus2().ul_StatusFlags1);
    }

    std::string froot, fbin;
    QProcess fsim;
    std::unique_ptr<TForm_main> fform;
    std::vector<Notification> fevents;
};

void TestPanelE2E::initTestCase() {
    fbin = KESTRAN_BIN_DIR;
    for (const char* p : {"lasersim", "kestran32", "libKestlib32.so"}) {
        if (::access((fbin + "/" + p).c_str(), F_OK) != 0)
            QSKIP(qPrintable(QStringLiteral("%1 is not part of this build").arg(p)));
    }
    froot = std::getenv("KX_PANEL_E2E_ROOT");
    const std::string cfg = froot + "/cfg";
    QDir().mkpath(QString::fromStdString(cfg + "/KORAMI-LASER"));
    QDir().mkpath(QString::fromStdString(froot + "/prog"));
    // The server the library starts runs without windows (its messages go to its log).
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::ofstream(cfg + "/KORAMI-LASER/kestran32.INI")
        << "[Main]\r\nAutoSave=0\r\nCom=" << kPort << "\r\n";

    fsim.setProgram(QString::fromStdString(fbin + "/lasersim"));
    fsim.setArguments({"--port", QString::number(kPort), "--warmup", "1", "--no-stdin", "--log",
                       QString::fromStdString(froot + "/wire.log")});
    fsim.setStandardOutputFile(QString::fromStdString(froot + "/sim.out"));
    fsim.setStandardErrorFile(QString::fromStdString(froot + "/sim.err"));
    fsim.start();
    QVERIFY(fsim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!slurp(froot + "/sim.out").empty(), 10000);
}

void TestPanelE2E::cleanupTestCase() {
    if (fform) {
        fform->close();
        fform.reset();
    }
    // The server ends by itself once its last client is gone; stop it if it does not.
    const std::string lock = slurp(froot + "/run/KestranWinInstance.lock");
    const pid_t server = static_cast<pid_t>(std::atoi(lock.c_str()));
    if (server > 0) {
        for (int i = 0; i < 100 && ::kill(server, 0) == 0; ++i) QTest::qWait(100);
        if (::kill(server, 0) == 0) {
            ::kill(server, SIGKILL);
            QFAIL("kestran32 did not end after the panel left");
        }
    }
    if (fsim.state() != QProcess::NotRunning) {
        fsim.terminate();
        fsim.waitForFinished(5000);
    }
    if (!froot.empty()) QDir(QString::fromStdString(froot)).removeRecursively();
}

void TestPanelE2E::operatorDrivesTheLaser() {
    fform = std::make_unique<TForm_main>(realKestlib(),
                                         TPanelOptionsFile(froot + "/prog/", "VelmoraCtrl64"));
    connect(fform.get(), &TForm_main::OnNotification, this,
            [this](std::uint8_t ev, std::uint8_t, std::uint16_t nr, std::uint16_t code) {
                fevents.push_back({ev, nr, code});
            });
    QVERIFY(fform->initialise());
    fform->show();
    TForm_main& f = *fform;

    // Online and warmed up: ready, and the stand-by button enabled.
    QTRY_VERIFY_WITH_TIMEOUT(f.led_lready->LedOn() && f.btn_lason->isEnabled(), kLong);
    QCOMPARE(f.label_com->text(), QStringLiteral("COM%1").arg(kPort));
    QTRY_VERIFY_WITH_TIMEOUT(!f.noConnection() && !f.laserTypeText().isEmpty(), kLong);

    // "ST&AND BY" -> #!@g on the wire, event 96 for this command, the LasOn LED lit.
    std::uint16_t nr = f.commandNr();
    QTest::mouseClick(f.btn_lason, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wireHas("REQ LAS #!@g"), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(answered(nr, kxcom_LASER_ON), kLong);
    QTRY_VERIFY_WITH_TIMEOUT((status() & maskN_LasOn) != 0 && f.led_lon->LedOn(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(f.btn_quant->isEnabled(), kLong);

    // Page Up: 10 % more than shown, answered and shown.
    const int before = f.hvShadow();
    const int want = std::min(before + 10, 100);
    nr = f.commandNr();
    QTest::keyClick(f.client, Qt::Key_PageUp);
    QTRY_VERIFY_WITH_TIMEOUT(answered(nr, kxcom_SET_HV), kLong);
    QTRY_COMPARE_WITH_TIMEOUT(int(f.laserStatus2().uc_HVperCent), want, kLong);
    QTRY_COMPARE_WITH_TIMEOUT(f.Label_85->text(), QStringLiteral("%1 %").arg(want, 4), kLong);

    // "&BURST": the burst LED and the laser working; "ST&OP" ends it.
    nr = f.commandNr();
    f.btn_quant->click();
    QTRY_VERIFY_WITH_TIMEOUT(answered(nr, kxcom_BURST), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(f.led_quant->LedOn(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT((status() & maskN_LasWorking) != 0 && f.btn_off->isEnabled(), kLong);
    nr = f.commandNr();
    f.btn_off->click();
    QTRY_VERIFY_WITH_TIMEOUT(answered(nr, kxcom_OFF), kLong);
    QTRY_VERIFY_WITH_TIMEOUT((status() & maskN_LasWorking) == 0, kLong);

    // Space switches the laser off even though no button has the focus.
    nr = f.commandNr();
    QTest::keyClick(f.client, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(answered(nr, kxcom_LASER_OFF), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!f.led_lon->LedOn() && (status() & maskN_LasOn) == 0, kLong);

    // Firing again, the operator closes the panel and chooses "Laser off and exit": LASER OFF
    // (X on the wire) goes out, and the panel closes only after its final event.
    QTRY_VERIFY_WITH_TIMEOUT(f.btn_lason->isEnabled(), kLong);
    f.btn_lason->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.btn_rep->isEnabled(), kLong);
    f.btn_rep->click();
    QTRY_VERIFY_WITH_TIMEOUT((status() & maskN_LasWorking) != 0, kLong);
    const std::size_t offsBefore = wireCount("REQ LAS #!@X");
    nr = f.commandNr();
    {
        ModalDriver driver({[](QWidget* w) {
            if (auto* d = qobject_cast<Texithint*>(w)) d->LaserOff.click();
        }});
        QVERIFY(!f.close());
        QCOMPARE(driver.done(), std::size_t{1});
    }
    QVERIFY(f.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!f.isVisible(), kLong);
    QVERIFY(answered(nr, kxcom_LASER_OFF));
    QCOMPARE(wireCount("REQ LAS #!@X"), offsBefore + 1);
    // Leaving: the panel released its registration and the server ends (checked in cleanup).
}

int main(int argc, char** argv) {
    if (std::getenv("KX_PANEL_E2E_ROOT") == nullptr) {
        char tmpl[] = "/tmp/kx-panel-e2e-XXXXXX";
        const std::string root = ::mkdtemp(tmpl);
        ::mkdir((root + "/run").c_str(), 0700);
        ::setenv("KX_PANEL_E2E_ROOT", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
        ::setenv("KESTRAN_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("KESTRAN_SHM_PREFIX", ("pe2e" + std::to_string(::getpid()) + "_").c_str(), 1);
        ::setenv("KESTRAN_SERVER_DIR", KESTRAN_BIN_DIR, 1);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    QApplication app(argc, argv);
    TestPanelE2E test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_panel_e2e.moc"
