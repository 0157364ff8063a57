// The panel's main window: creation, options file, registration, the message port read once
// per frame, the notification decode and event dispatch, the command routine with the answers
// to its commands, closing (with the laser switched off first when asked) and scaling.
#include "panel/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <array>
#include <cmath>
#include <cstring>

#include "components/hints.h"
#include "components/scaling.h"
#include "panel/dialogs.h"
#include "panel/energywindow.h"
#include "panel/panelstatus.h"

QString panelCaption(const QString& version, unsigned flags, unsigned mask) {
    static constexpr std::array<const char*, 6> kWords = {"Debug  ",        "InfoInferred  ",
                                                          "Patched  ",      "PreRelease  ",
                                                          "PrivateBuild  ", "SpecialBuild  "};
    QString c = QStringLiteral("VelmoraControl") + QStringLiteral(" 64") + QStringLiteral(" - 1") +
                QStringLiteral(" V ") + version + QStringLiteral("  ");
    for (std::size_t i = 0; i < kWords.size(); ++i)
        if ((flags & mask & (1U << i)) != 0) c += QString::fromLatin1(kWords[i]);
    return c;
}

namespace {

// The build flags of this program: Debug in builds without NDEBUG.
constexpr unsigned kBuildFlagMask = 0x3F;
#ifdef NDEBUG
constexpr unsigned kBuildFlags = 0;
#else
constexpr unsigned kBuildFlags = 0x01;
#endif

}  // namespace

TForm_main::TForm_main(const TKestlibApi& api, const TPanelOptionsFile& options, QWidget* parent)
    : QMainWindow(parent), fapi(api), foptionsFile(options) {
    // 1. State (the member initialisers hold the start values).
    // 2. Caption.
    setWindowTitle(panelCaption(QStringLiteral(KESTRAN_VERSION), kBuildFlags, kBuildFlagMask));
    buildControls();
    buildMenu();
    // 3. Options.
    const TPanelOptions o = foptionsFile.read(foptionschanged);
    setShowHints(o.ShowHint);
    fxpos = o.Xpos;
    fypos = o.Ypos;
    // 4. The message handler: the window's handle is its message port.
    fmessagenr = fapi.getmessagenumber();
    fportFd = fapi.openmessageport ? fapi.openmessageport(&fhandle) : -1;
    if (fportFd >= 0) {
        fnotifier = std::make_unique<QSocketNotifier>(fportFd, QSocketNotifier::Read);
        connect(fnotifier.get(), &QSocketNotifier::activated, this, &TForm_main::readPort);
    }
    fframe.setSingleShot(true);
    fframe.setInterval(kFrame);
    connect(&fframe, &QTimer::timeout, this, &TForm_main::frameTick);
    fmessagetimer.setSingleShot(true);
    fmessagetimer.setInterval(kMessageTime);
    connect(&fmessagetimer, &QTimer::timeout, this, [this] {
        fmessage.clear();
        fitMessage();
    });
    fexittimer.setSingleShot(true);
    fexittimer.setInterval(kExitWait);
    connect(&fexittimer, &QTimer::timeout, this, &TForm_main::exitWaitExpired);
    qApp->installEventFilter(this);
    // 5. Placement (the client area has its run-time size from here on).
    applyScale(o.Scale);
    adjustSize();
    if (fxpos != 0 || fypos != 0) {
        move(fxpos, fypos);
    } else if (const QScreen* s = screen()) {
        move(s->availableGeometry().center() - rect().center());
    }
    // 6. Colours.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kPanelColor));
    setPalette(pal);
    setAutoFillBackground(true);
    for (TMGauge* g : {Gauge_hv, gauge_temperature, Gauge_att})
        g->setColor(QColor::fromRgb(kPanelColor));
    for (TMled* l : findChildren<TMled*>()) l->setLedframeColor(QColor::fromRgb(kPanelColor));
    // The dialogs (program start, step 2).
    fexit = std::make_unique<Texithint>(this);
    fabout = std::make_unique<TAbout>(*this);
    fconfig = std::make_unique<Tconfigbox>(*this);
    fmbox = std::make_unique<tmbox>();
    fenergy = std::make_unique<TEnergyWindow>(this);
    connect(fenergy.get(), &TEnergyWindow::OnDataModeRequest, this, [this](bool on) {
        tparam p{};
        p.B1 = on ? 1 : 0;
        lascommand(kxcom_set_GetPemDataMode, p);
    });
    scaleMenusAndDialogs(fscale / 100.0);
    keepOnScreen();
    showUnknown();
}

TForm_main::~TForm_main() {
    qApp->removeEventFilter(this);
    fnotifier.reset();
    if (fportFd >= 0 && fapi.closemessageport) fapi.closemessageport(fportFd);
}

bool TForm_main::initialise() {
    setClientHeight(kClientHeight);
    const std::uint16_t r = fapi.registerapplication(fhandle);
    if (r == err_appl_register_full) {
        fapi.releasedll(fhandle);
        message(QStringLiteral("Error"), QStringLiteral("to much Application"));
        fclosing = true;
        return false;
    }
    fmessagenr = fapi.getmessagenumber();
    fstatusrec = fapi.getstatuspointer();
    if (fstatusrec != nullptr) fenergy->setSource(fstatusrec);
    finitialised = true;
    return true;
}

void TForm_main::setShowHints(bool on) {
    setShowHint(this, on);
}

bool TForm_main::showHints() const {
    return showHintOf(this);
}

void TForm_main::beep() {
    ++fbeeps;
    QApplication::beep();
}

void TForm_main::message(const QString& title, const QString& text) {
    if (OnMessageBox) {
        OnMessageBox(title, text);
        return;
    }
    QMessageBox::critical(isVisible() ? this : nullptr, title, text);
}

void TForm_main::fatalClose(const QString& text) {
    message(QStringLiteral("Error"), text);
    fclosing = true;
    close();
}

// --- commands and notifications ---------------------------------------------------------------

std::uint16_t TForm_main::lascommand(std::uint16_t code, tparam param) {
    TCommandMsg m{};
    m.ApId = static_cast<std::int32_t>(fhandle);
    m.commandnr = fcommandnr;
    m.command.commandID = code;
    m.command.param = param;
    const std::uint16_t r = fapi.putcommand(&m);
    if (r > 0) {
        beep();
        showMessage(notSentText(actionText(code, param), r));
    } else {
        // Followed until its final event names it (commandAnswered).
        TSent& t = fsent[fsentnext];
        fsentnext = (fsentnext + 1) % fsent.size();
        t.nr = fcommandnr;
        t.code = code;
        t.action = actionText(code, param);
    }
    ++fcommandnr;
    if (fcommandnr > kLastCommandNr) fcommandnr = 1;
    return r;
}

// A message that comes a frame or more after the last reading is read at once; one that comes
// sooner waits for the frame's end, and while messages keep coming the port is read once per
// frame with its notifier off. So a stream of notifications costs at most one wake-up and one
// repaint per frame, a sparse one a wake-up per message. Every message is still handled, in
// order.
void TForm_main::readPort() {
    if (!fframeclock.isValid() || fframeclock.elapsed() >= kFrame.count()) {
        drainPort();
        fframeclock.start();
        // A flash shown on and off in this frame goes dark after its hold.
        if (!fclosing && (fflashoff[0] || fflashoff[1])) {
            if (fnotifier) fnotifier->setEnabled(false);
            fframe.start(kFrame);
        }
        return;
    }
    if (fnotifier) fnotifier->setEnabled(false);
    if (!fframe.isActive())
        fframe.start(static_cast<int>(std::max<qint64>(1, kFrame.count() - fframeclock.elapsed())));
}

void TForm_main::frameTick() {
    fframe.stop();
    // The flashes that went on and off within the last frame were shown for it: now off.
    // A flash LED goes dark kFlashHold frames after its last flash.
    for (std::size_t i = 0; i < fflashhold.size(); ++i) {
        if (fflashhold[i] > 0) --fflashhold[i];
        if (fflashoff[i] && fflashhold[i] == 0) {
            (i == 0 ? led_tx : LED_RX)->setLedOn(false);
            fflashoff[i] = false;
        }
    }
    const int n = drainPort();
    fframeclock.start();
    if (fclosing) return;
    if (n > 0 || fflashoff[0] || fflashoff[1]) {
        fframe.start(kFrame);
    } else if (fnotifier) {
        fnotifier->setEnabled(true);
    }
}

int TForm_main::drainPort() {
    if (fportFd < 0 || !fapi.readmessage) return 0;
    std::uint32_t msg = 0, w = 0, l = 0;
    int n = 0;
    fdraining = true;
    for (; n < 1000 && fapi.readmessage(fportFd, &msg, &w, &l) == 1; ++n) {
        handleMessage(msg, w, l);
        if (fclosing) break;
    }
    fdraining = false;
    return n;
}

void TForm_main::setFlash(TMled* led, int which, bool on) {
    const auto i = static_cast<std::size_t>(which);
    if (on) {
        led->setLedOn(true);
        fflashoff[i] = false;
        if (fdraining) fflashhold[i] = kFlashHold;
    } else if (fdraining && fflashhold[i] > 0) {
        fflashoff[i] = true;  // goes dark when its hold has run out (frameTick)
    } else {
        led->setLedOn(false);
    }
}

void TForm_main::handleMessage(std::uint32_t msg, std::uint32_t wparam, std::uint32_t lparam) {
    if (msg == RequestMsgID) {
        fallenabled = wparam != 0;
        fshowndirty = true;
        if (finitialised) buttonRules();
        return;
    }
    if (fmessagenr == 0 || msg != fmessagenr) return;
    const auto event = static_cast<std::uint8_t>(lparam & 0xFF);
    const auto datum = static_cast<std::uint8_t>((lparam >> 8) & 0xFF);
    const auto nr = static_cast<std::uint16_t>(wparam & 0xFFFF);
    const auto code = static_cast<std::uint16_t>(lparam >> 16);
    eventDispatch(event, datum, nr, code);
    emit OnNotification(event, datum, nr, code);
}

void TForm_main::eventDispatch(std::uint8_t event, std::uint8_t datum, std::uint16_t commandnr,
                               std::uint16_t command) {
    statusRefresh();
    if (fclosing) return;
    if (finitialised) displayUpdate();
    if (commandnr != 0 && command != 0) commandAnswered(event, datum, commandnr, command);
    switch (event) {
        case event_blink1:
            blinkStep(datum != 0);
            break;
        case event_blink2:
            break;
        case event_getRelease:
        case event_Get_Kestran_status:
            if (finitialised) enableDevices();
            break;
        case event_get_system_status:
            if (finitialised) updatePortLabel();
            break;
        case event_TX_Flash_on:
            setFlash(led_tx, 0, true);
            break;
        case event_TX_Flash_off:
            setFlash(led_tx, 0, false);
            break;
        case event_RX_Flash_on:
            setFlash(LED_RX, 1, true);
            break;
        case event_RX_Flash_off:
            setFlash(LED_RX, 1, false);
            break;
        // A lost line: every state shown is unknown until a status shows the line online
        // after the time-out ended (69) or the line came back (81). While the line stays
        // silent the server keeps toggling 68 and 69: "NO CONNECTION" stays.
        case event_RX_Timeout_on:
            setStatusLine(QStringLiteral("NO CONNECTION"), 10);
            fnoconnection = true;
            fawaitstatus = false;
            if (finitialised) showUnknown();
            break;
        case event_RX_Timeout_off:
            fawaitstatus = true;
            if (!fnoconnection) setStatusLine(flastyp, 12);
            break;
        case event_RX_offline:
            beep();
            fnoconnection = true;
            fawaitstatus = false;
            setStatusLine(QStringLiteral("NO CONNECTION"), 10);
            if (finitialised) showUnknown();
            break;
        case event_RX_online:
            beep();
            fawaitstatus = true;
            break;
        case event_set_comport:
            if (fconfig && fconfig->isVisible()) fconfig->selectCurrentPort();
            break;
        case event_kestran_closed:
            fnoconnection = true;
            // A server started again publishes afresh: its first status with the line
            // online ends the no-connection state.
            fawaitstatus = true;
            fflashoff = {};
            fflashhold = {};
            led_tx->setLedOn(false);
            LED_RX->setLedOn(false);
            setStatusLine(QStringLiteral("NO CONNECTION"), 10);
            if (finitialised) displayUpdate();
            break;
        case event_RX_Error:
        case event_error_command_fail:
        case event_error_unknow_command:
        case event_error_command_busy:
        case event_error_command_queue:
        case event_error_getstatus:
            beep();
            break;
        default:
            break;
    }
}

// An event that names one of the panel's commands: a refusal or an unknown outcome is shown
// in words; the final event of "Laser off and exit"'s command lets the panel close.
void TForm_main::commandAnswered(std::uint8_t event, std::uint8_t datum, std::uint16_t commandnr,
                                 std::uint16_t command) {
    const kx_outcome o = commandOutcome(command, event, datum);
    if (o == kxo_pending) return;
    QString action = actionText(command, tparam{});
    for (TSent& t : fsent) {
        if (t.nr == commandnr && t.code == command && t.nr != 0) {
            action = t.action;
            t = TSent{};
            break;
        }
    }
    const QString words = outcomeText(action, o, event);
    if (!words.isEmpty()) showMessage(words);
    if (fexitnr != 0 && commandnr == fexitnr && command == kxcom_LASER_OFF) finishExit();
}

void TForm_main::showMessage(const QString& text) {
    fmessage = text;
    fitMessage();
    fmessagetimer.start();
}

void TForm_main::fitMessage() {
    const QString shown =
        lab_message->fontMetrics().elidedText(fmessage, Qt::ElideRight, lab_message->width());
    lab_message->setText(shown);
    lab_message->setToolTip(shown == fmessage ? QString() : fmessage);
}

QString TForm_main::messageText() const {
    return fmessage;
}

void TForm_main::setStatusLine(const QString& text, int points) {
    if (fstatuspoints == points && Label_lastyp->text() == text) return;
    QFont f = Label_lastyp->font();
    f.setPointSizeF(points);
    setDesignFont(Label_lastyp, f);
    fstatuspoints = points;
    Label_lastyp->setText(text);
}

// --- closing ------------------------------------------------------------------------------------

void TForm_main::closeEvent(QCloseEvent* e) {
    bool allowed = true;
    if (fexitnr != 0) {  // the laser is being switched off: the panel closes after it
        e->ignore();
        return;
    }
    if (!fclosing && !fexitconfirmed && (statusFlags() & maskN_LasWorking) != 0) {
        switch (fexit->choose()) {
            case Texithint::LaserOffAndExit:
                startLaserOffExit();
                if (fexitnr != 0) {
                    e->ignore();
                    return;
                }
                break;  // not taken by the library: nothing to wait for
            case Texithint::ExitKeepRunning:
                break;
            default:
                allowed = false;
                break;
        }
    }
    if (x() != fxpos || y() != fypos) foptionschanged = true;
    if (allowed && (fstatus.FLAG8 & mask_autosave) != 0 && foptionschanged) {
        writeOptions();
        foptionschanged = false;
    }
    if (!allowed) {
        e->ignore();
        return;
    }
    e->accept();
    // The energy window reads the status copy, which is gone once the library is released.
    fenergy->close();
    fenergy->setSource(TEnergySource{});
    if (finitialised) {
        fapi.releasedll(fhandle);
        finitialised = false;
    }
    fclosing = true;
}

// "Laser off and exit": LASER OFF is sent and the panel waits for its final event, at most
// kExitWait, then closes; meanwhile it takes no other command.
void TForm_main::startLaserOffExit() {
    const std::uint16_t nr = fcommandnr;
    fhvwait = 0;
    if (lascommand(kxcom_LASER_OFF) != 0) return;
    fexitnr = nr;
    client->setEnabled(false);
    showMessage(QStringLiteral("Switching the laser off, then closing…"));
    fexittimer.start();
}

void TForm_main::exitWaitExpired() {
    if (fexitnr == 0) return;
    finishExit();
}

void TForm_main::finishExit() {
    fexitnr = 0;
    fexittimer.stop();
    fexitconfirmed = true;
    // Closing from the event handler itself would delete nothing, but a queued close lets the
    // notification that ended the wait finish first.
    QTimer::singleShot(0, this, &QWidget::close);
}

bool TForm_main::writeOptions() {
    TPanelOptions o;
    o.ShowHint = showHintOf(this);
    o.Xpos = x();
    o.Ypos = y();
    o.Scale = fscale;
    return foptionsFile.write(o) == IniResult::ok;
}

// --- keys
// -----------------------------------------------------------------------------------------

bool TForm_main::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched == label_com &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        Options1Click();
        return true;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this || QApplication::activeModalWidget() != nullptr) return false;
    if (fexitnr != 0) return true;  // closing: no more commands
    return handleKey(static_cast<QKeyEvent*>(e)->key());
}

bool TForm_main::handleKey(int key) {
    switch (key) {
        case Qt::Key_Space:
            btn_lasoffClick();
            return true;
        case Qt::Key_PageUp:
            btn_hvuuClick();
            return true;
        case Qt::Key_PageDown:
            btn_hvddClick();
            return true;
        case Qt::Key_E:
            LCD_HzClick();
            return true;
        case Qt::Key_M:
            led_pemerrorClick();
            return true;
        case Qt::Key_Y:
            LCD_quantClick();
            return true;
        case Qt::Key_Plus:
            btn_hvuClick();
            return true;
        case Qt::Key_Minus:
            btn_hvdClick();
            return true;
        default:
            return false;
    }
}

// --- geometry
// ---------------------------------------------------------------------------------------

void TForm_main::setClientHeight(int h) {
    if (h == fclientHeight && fclientsized) return;
    fclientsized = true;
    fclientHeight = h;
    setDesignSize(client, QSize(kClientWidth, h));
    keepOnScreen();
}

// The client area is zoomed as a form; the menu bar, its menus, the dialogs and the energy
// window follow with their fonts and sizes. The window is then moved back onto its screen.
void TForm_main::applyScale(int percent) {
    if (percent != 150 && percent != 200) percent = 100;
    fscale = percent;
    ::applyScale(client, percent / 100.0);
    Scale100->setChecked(percent == 100);
    Scale150->setChecked(percent == 150);
    Scale200->setChecked(percent == 200);
    if (fexit) scaleMenusAndDialogs(percent / 100.0);
    keepOnScreen();
}

void TForm_main::scaleMenusAndDialogs(double f) {
    // Menus are windows of their own: each gets the zoomed font.
    static const char* const kDesign = "kxDesignFont";
    std::vector<QWidget*> menus{menuBar()};
    for (QMenu* m : menuBar()->findChildren<QMenu*>()) menus.push_back(m);
    for (QWidget* w : menus) {
        if (!w->property(kDesign).isValid()) w->setProperty(kDesign, w->font());
        QFont font = w->property(kDesign).value<QFont>();
        font.setPointSizeF(font.pointSizeF() * f);
        w->setFont(font);
    }
    for (QDialog* d : {static_cast<QDialog*>(fexit.get()), static_cast<QDialog*>(fabout.get()),
                       static_cast<QDialog*>(fconfig.get())})
        if (d) ::applyScale(d, f);
    fInBox.setZoom(f);
    if (fmbox) fmbox->setZoom(f);
    if (fenergy) fenergy->setZoom(f);
    fitMessage();
}

// The whole window on the screen it is on: moved left and up as far as needed, and to the
// screen's top left corner when it is larger than the screen.
void TForm_main::keepOnScreen() {
    const QScreen* s = screen();
    if (s == nullptr) return;
    if (layout() != nullptr) layout()->activate();
    const QRect avail = s->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint p = pos();
    const QPoint inset = pos() - frame.topLeft();
    int left = frame.left();
    int top = frame.top();
    if (frame.right() > avail.right()) left -= frame.right() - avail.right();
    if (frame.bottom() > avail.bottom()) top -= frame.bottom() - avail.bottom();
    left = std::max(left, avail.left());
    top = std::max(top, avail.top());
    p = QPoint(left, top) + inset;
    if (p != pos()) move(p);
}
