// The server's windows on Qt's offscreen platform: the calibration window's panels, refusal
// boxes (modal to the window, opened without blocking the loop) and laser calls; the attention
// windows' form and their three show/close cases; the protocol window's form, the published
// visibility when the operator closes it, and "Save...". Each window is also saved as a PNG
// into $KESTRAN_SCREENSHOT_DIR when that is set, for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/app/tests/lasshell_peer.h"
#include "server/app/attention.h"
#include "server/app/attentiontexts.h"
#include "server/app/energycalform.h"
#include "server/app/form1.h"
#include "server/app/protocolwindow.h"
#include "server/laser/tests/laser_test_util.h"
#include "server/transport/virtualeventloop.h"

namespace {

using namespace lastest;

void screenshot(QWidget& w, const char* name) {
    QApplication::processEvents();
    const QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull()) << name;
    const char* dir = std::getenv("KESTRAN_SCREENSHOT_DIR");
    if (dir && *dir) {
        EXPECT_TRUE(p.save(QString(dir) + "/" + name + ".png")) << name;
    }
}

std::string body(const std::string& frame) {
    if (frame.rfind("#!@", 0) == 0 && frame.size() >= 6) return frame.substr(3, frame.size() - 6);
    return frame;
}

class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() : shell(loop), cal(shell) {}
    // A laser of this firmware with release 2.59 (energy class 4: full scale 250.0).
    void firmware(unsigned v) {
        Laser::TLas& las = TLasshellTestPeer::Las(shell);
        startup(las, v, "V-2.5900");
        if (v < 189) {
            feed(las, datareply('V', hex2(v) + "822000200000050304"));
            feed(las, datareply('T', "V-2.5900TYPETEXTArF "));
        }
        drain(las);
        ASSERT_NEAR(las.ReleaseNumber(), 2.59, 0.001);
    }
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) {
            const TSent t = send(TLasshellTestPeer::Las(shell));
            if (t.kind >= Laser::KGETALLG) break;
            EXPECT_EQ(t.own.handle, 0);
            out.push_back(body(t.frame));
        }
        return out;
    }
    QMessageBox* box(TenergyCalForm& f) { return qobject_cast<QMessageBox*>(f.OpenMessage()); }

    TVirtualEventLoop loop;
    TLASSHELL shell;
    TEnergyCal cal;
};

TEST_F(WindowsTest, CalibrationWindowBelowFirmware189) {
    firmware(188);
    TenergyCalForm f(cal);
    EXPECT_FALSE(f.isVisible()) << "created hidden";
    f.ShowCalibration();
    ASSERT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isModal());
    EXPECT_EQ(f.windowTitle(), "Calibrate Energy");
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "fixed border";
    EXPECT_TRUE(f.Panel1->isVisible());
    EXPECT_FALSE(f.Panel2->isVisible());
    EXPECT_EQ(f.Panel1->geometry(), f.Panel2->geometry());
    EXPECT_EQ(f.Panel1->geometry(), QRect(QPoint(0, 0), f.size()));
    EXPECT_TRUE(f.btn_ResetCal->isVisible()) << "firmware 188, release 2.59";
    EXPECT_EQ(f.btn_ResetCal->text(), "Reset\nCalibration");
    EXPECT_EQ(f.BitBtn1->text(), "OK");
    EXPECT_TRUE(f.BitBtn1->isDefault());
    EXPECT_EQ(f.Btn_Exit->text(), "CANCEL");
    EXPECT_EQ(f.Mnumedit1->text(), "0.0");
    EXPECT_FALSE(f.Mnumedit1->minus());
    EXPECT_EQ(f.Mnumedit1->MaxLength(), 11);
    f.Mnumedit1->setnumedit(251.0, 11, 1);
    screenshot(f, "calibration-panel1");

    // A refusal: the box waits, modal to the window, while the loop goes on.
    f.BitBtn1->click();
    QMessageBox* b = box(f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->windowTitle(), "ERROR");
    EXPECT_EQ(b->text(), "Reference-Value is too high ");
    EXPECT_EQ(b->windowModality(), Qt::WindowModal);
    EXPECT_EQ(b->parentWidget(), &f);
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QApplication::processEvents();
    EXPECT_TRUE(ticked) << "the loop runs while the box is open";
    EXPECT_TRUE(f.isVisible());
    screenshot(*b, "calibration-refusal");
    b->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible()) << "OK closes the window in every case";
    EXPECT_EQ(f.OpenMessage(), nullptr);
    EXPECT_TRUE(frames().empty());

    // Accepted: the factor goes out, the window closes without a box.
    f.ShowCalibration();
    f.Mnumedit1->setnumedit(20.0, 11, 1);
    f.BitBtn1->click();
    QApplication::processEvents();
    EXPECT_EQ(f.OpenMessage(), nullptr);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(frames(), std::vector<std::string>{"y21400"});

    // Reset, and closing with Panel1 sends nothing more.
    f.ShowCalibration();
    f.btn_ResetCal->click();
    f.Btn_Exit->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(frames(), std::vector<std::string>{"y1"});
}

TEST_F(WindowsTest, CalibrationWindowFromFirmware189) {
    firmware(190);
    TenergyCalForm f(cal);
    f.ShowCalibration();
    EXPECT_FALSE(f.Panel1->isVisible());
    EXPECT_TRUE(f.Panel2->isVisible());
    EXPECT_EQ(f.Lab_HV->text(), "HV = xxx %");
    EXPECT_EQ(f.BitBtn3->text(), "CAL");
    EXPECT_EQ(f.BitBtn4->text(), "100% HV");
    EXPECT_EQ(f.BitBtn5->text(), "0%    HV");
    EXPECT_EQ(f.btn_close->text(), "CLOSE");
    screenshot(f, "calibration-panel2");
    f.RefreshCalWindow();
    EXPECT_EQ(f.Lab_HV->text(), "HV= 0 %");

    f.BitBtn4->click();
    EXPECT_EQ(frames(), std::vector<std::string>{"o4"});
    f.BitBtn5->click();
    EXPECT_EQ(frames(), std::vector<std::string>{"o3"});

    // CAL refused: the window stays open after the box.
    f.BitBtn3->click();
    QMessageBox* b = box(f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Laser must working ");
    b->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(frames().empty());

    // Closing with the title bar, like CLOSE, ends the HV adjustment.
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(frames(), std::vector<std::string>{"o5"});
    f.ShowCalibration();
    f.btn_close->click();
    EXPECT_EQ(frames(), std::vector<std::string>{"o5"});
    f.RefreshCalWindow();  // hidden: nothing to refresh
}

TEST_F(WindowsTest, AttentionWindowsForm) {
    TAttentionDialogs a;
    struct Row {
        TAttentionDialog* d;
        const char* heading;
        const char* name;
    };
    for (const Row& r : {Row{&a.Scrubber(), nullptr, "attention-scrubber"},
                         Row{&a.HVCharging(), "Attention! ", "attention-hvcharging"},
                         Row{&a.Bootmode(), "Attention! ", "attention-bootmode"}}) {
        SCOPED_TRACE(r.name);
        TAttentionDialog& d = *r.d;
        EXPECT_FALSE(d.isVisible());
        d.showOnce();
        QApplication::processEvents();
        EXPECT_EQ(d.windowTitle(), "ATTENTION");
        EXPECT_FALSE(d.isModal());
        EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(d.font().bold());
        const QString family = QFontInfo(d.font()).family();
        EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
        if (r.heading) {
            ASSERT_NE(d.heading(), nullptr);
            EXPECT_EQ(d.heading()->text(), r.heading);
            EXPECT_EQ(d.heading()->alignment(), Qt::AlignCenter);
            EXPECT_LT(d.heading()->geometry().bottom(), d.text()->geometry().top());
            EXPECT_FALSE(d.text()->text().contains("Attention"));
        } else {
            EXPECT_EQ(d.heading(), nullptr);
        }
        EXPECT_EQ(d.text()->alignment(), Qt::AlignCenter);
        const QRect screen = d.screen()->availableGeometry();
        EXPECT_LE((d.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        screenshot(d, r.name);
        d.okButton()->click();
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(a.HVCharging().text()->text(),
              "A HV CHARGING ERROR was registered!\nThe laser is still running.\nConsult the "
              "service !");
}

TEST_F(WindowsTest, AttentionEdgeCases) {
    TAttentionDialogs a;
    // Bootmode: shown on the change into flash mode; closed with OK it stays closed while the
    // controller reports nothing new, and the end of the flash mode closes nothing more.
    a.Attention(TAttention::Bootmode, true);
    ASSERT_TRUE(a.Bootmode().isVisible());
    a.Bootmode().move(10, 10);
    a.Attention(TAttention::Bootmode, true);
    EXPECT_EQ(a.Bootmode().pos(), QPoint(10, 10)) << "showing a visible one changes nothing";
    a.Bootmode().okButton()->click();
    EXPECT_FALSE(a.Bootmode().isVisible());
    a.Attention(TAttention::Bootmode, false);
    EXPECT_FALSE(a.Bootmode().isVisible());
    a.Attention(TAttention::Bootmode, true);  // the next change into flash mode
    EXPECT_TRUE(a.Bootmode().isVisible());
    a.Attention(TAttention::Bootmode, false);  // the flash mode ends
    EXPECT_FALSE(a.Bootmode().isVisible());
    // HV charging: no edge detection, shown again with the next status reply after OK.
    a.Attention(TAttention::HVCharging, true);
    a.HVCharging().okButton()->click();
    EXPECT_FALSE(a.HVCharging().isVisible());
    a.Attention(TAttention::HVCharging, true);
    EXPECT_TRUE(a.HVCharging().isVisible());
    a.Attention(TAttention::HVCharging, false);  // time-out and charging error together
    EXPECT_FALSE(a.HVCharging().isVisible());
    // The scrubber window opens only when asked (after a new fill, see the server's tests).
    EXPECT_FALSE(a.Scrubber().isVisible());
    a.ShowScrubberWarning();
    EXPECT_TRUE(a.Scrubber().isVisible());
    a.Scrubber().okButton()->click();
}

TEST_F(WindowsTest, ProtocolWindow) {
    Tfprot w;
    TComprot& log = shell.ProtocolWindow();
    w.Attach(&log);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Communicationlog");
    EXPECT_EQ(w.size(), QSize(495, 207));
    EXPECT_NE(w.minimumSize(), w.maximumSize()) << "resizable";
    EXPECT_TRUE(QFontInfo(w.Memo1()->font()).fixedPitch());
    EXPECT_EQ(w.Memo1()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w.Memo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.SaveButton()->text(), QString::fromUtf8("Save\u2026"));

    auto visibleBit = [&] {
        shell.formstatus();
        return (shell.pstatus()->FLAG8 & mask_protwindow) != 0;
    };
    log.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(visibleBit());
    log.SetEnabled(true);
    log.addString("GETALLT: #!@UT2D\r :==: ");
    log.appendString("<@0UT0C0000000A5000001000\r");
    log.update();
    log.addString("GETALLT: #!@UU2E\r :==: ");
    log.update();
    ASSERT_EQ(w.Memo1()->blockCount(), 2);
    EXPECT_EQ(w.Memo1()->document()->firstBlock().text(),
              "GETALLT: #!@UT2Dm :==: <@0UT0C0000000A5000001000m");
    screenshot(w, "protocol");

    // Saved with one "\n" per line.
    const QString file = QString("/tmp/kx-prot-%1.log").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(w.SaveTo(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("GETALLT: #!@UT2Dm :==: <@0UT0C0000000A5000001000m\n"
                                      "GETALLT: #!@UU2Em :==: \n"));
    f.remove();

    // The operator closes it with the title bar: the published flag follows.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(log.visible());
    EXPECT_FALSE(visibleBit());
    log.show();
    EXPECT_TRUE(visibleBit());
    log.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(visibleBit());
    log.clear();
    EXPECT_TRUE(w.Memo1()->toPlainText().isEmpty());
}

TEST_F(WindowsTest, MainWindow) {
    TForm1 f;
    EXPECT_EQ(f.windowTitle(), "KESTRAN");
    EXPECT_EQ(f.size(), QSize(286, 70));
    f.show();
    screenshot(f, "main-window");
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
