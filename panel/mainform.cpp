// The panel's main window: creation, options file, registration, the message port, the
// notification decode and event dispatch, the command routine, closing and scaling.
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

void TForm_main::lascommand(std::uint16_t code, tparam param) {
    TCommandMsg m{};
    m.ApId = static_cast<std::int32_t>(fhandle);
    m.commandnr = fcommandnr;
    m.command.commandID = code;
    m.command.param = param;
    if (fapi.putcommand(&m) > 0) beep();
    ++fcommandnr;
    if (fcommandnr > kLastCommandNr) fcommandnr = 1;
}

void TForm_main::readPort() {
    std::uint32_t msg = 0, w = 0, l = 0;
    // Read what is there now; the notifier fires again for later messages.
    for (int i = 0; i < 1000 && fapi.readmessage(fportFd, &msg, &w, &l) == 1; ++i) {
        handleMessage(msg, w, l);
        if (fclosing) break;
    }
}

void TForm_main::handleMessage(std::uint32_t msg, std::uint32_t wparam, std::uint32_t lparam) {
    if (msg == RequestMsgID) {
        fallenabled = wparam != 0;
        if (finitialised) buttonRules();
        return;
    }
    if (fmessagenr == 0 || msg != fmessagenr) return;
    const auto event = static_cast<std::uint8_t>(lparam & 0xFF);
    const auto datum = static_cast<std::uint8_t>((lparam >> 8) & 0xFF);
    eventDispatch(event, datum);
    emit OnNotification(event, datum, static_cast<std::uint16_t>(wparam & 0xFFFF),
                        static_cast<std::uint16_t>(lparam >> 16));
}

void TForm_main::eventDispatch(std::uint8_t event, std::uint8_t datum) {
    statusRefresh();
    if (fclosing) return;
    if (finitialised) displayUpdate();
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
            led_tx->setLedOn(true);
            break;
        case event_TX_Flash_off:
            led_tx->setLedOn(false);
            break;
        case event_RX_Flash_on:
            LED_RX->setLedOn(true);
            break;
        case event_RX_Flash_off:
            LED_RX->setLedOn(false);
            break;
        case event_RX_Timeout_on:
            setStatusLine(QStringLiteral("NO CONNECTION"), 10);
            fnoconnection = true;
            break;
        case event_RX_Timeout_off:
            setStatusLine(flastyp, 12);
            break;
        case event_RX_offline:
            beep();
            fnoconnection = true;
            break;
        case event_RX_online:
            beep();
            fnoconnection = false;
            break;
        case event_set_comport:
            if (fconfig && fconfig->isVisible()) fconfig->selectCurrentPort();
            break;
        case event_kestran_closed:
            fnoconnection = true;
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

void TForm_main::setStatusLine(const QString& text, int points) {
    QFont f = Label_lastyp->font();
    f.setPointSizeF(points);
    setDesignFont(Label_lastyp, f);
    Label_lastyp->setText(text);
}

// --- closing ------------------------------------------------------------------------------------

void TForm_main::closeEvent(QCloseEvent* e) {
    bool allowed = true;
    if (!fclosing && (statusFlags() & maskN_LasWorking) != 0) {
        allowed = fexit->exec() == QDialog::Accepted;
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
    fclientHeight = h;
    setDesignSize(client, QSize(kClientWidth, h));
}

// The client area is the form that is zoomed: the menu bar and the dialogs keep their size.
void TForm_main::applyScale(int percent) {
    if (percent != 150 && percent != 200) percent = 100;
    fscale = percent;
    ::applyScale(client, percent / 100.0);
    Scale100->setChecked(percent == 100);
    Scale150->setChecked(percent == 150);
    Scale200->setChecked(percent == 200);
}
