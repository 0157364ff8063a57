// The server's main window and its operator windows.
#include "server/app/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QThread>
#include <QVBoxLayout>

#include "server/app/attentiontexts.h"
#include "server/app/headlessui.h"

namespace {

#ifdef KESTRAN_WITH_COMPONENTS
// Only switches the LED between its two states; the colours are set once by initLed.
void setLed(TMled* led, bool on) {
    led->setLedOn(on);
}
// Green when on, dark green when off. The LED starts dark, matching fledon's initial false, so it
// reads offline until StatusChanged finds the laser online.
void initLed(TMled* led) {
    led->setLedOnColor(TLedOnColors::Gruen);
    led->setLedOffColor(TLedOffColors::dGruen);
    led->setLedOn(false);
}
#else
// Without the components a plain round label stands in for the LED.
void setLed(QLabel* led, bool on) {
    // Both styles share the border and the 7px radius, so only the fill tells on from off. On the
    // 15x15 widget the radius makes the label round.
    led->setStyleSheet(on ? "background:#20d020; border:1px solid #104010; border-radius:7px;"
                          : "background:#305030; border:1px solid #104010; border-radius:7px;");
}
// Starts in the off style, matching fledon's initial false.
void initLed(QLabel* led) {
    setLed(led, false);
}
#endif

}  // namespace

// Builds the fixed 286x70 window: the LED and the label in the top row, with the label taking the
// spare width through stretch 1, and the two disabled buttons below. The operator windows are
// created here but stay hidden until the server asks for them.
TForm1::TForm1() {
    setWindowTitle("KESTRAN");
    setFixedSize(286, 70);
    flabel = new QLabel(QString("KESTRAN laser server %1").arg(KESTRAN_VERSION), this);
    fled = new TForm1Led(this);
    fled->setFixedSize(15, 15);
    fled->setToolTip("laser online");
    initLed(fled);
    fbutton1 = new QPushButton("Laser", this);
    fbutton2 = new QPushButton("Line", this);
    fbutton1->setEnabled(false);
    fbutton2->setEnabled(false);
    auto* top = new QHBoxLayout;
    top->addWidget(fled);
    top->addWidget(flabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fbutton1);
    buttons->addWidget(fbutton2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);

    // The scrubber reminder has no heading, so its text opens the box directly.
    fscrubber = makeAttention("", KestranTexts::kScrubber);
    fhvcharging = makeAttention(KestranTexts::kHVHeading, KestranTexts::kHVCharging);
    fbootmode = makeAttention(KestranTexts::kBootHeading, KestranTexts::kBootmode);
    // Not modal, so the event loop keeps polling while the operator reads the figures.
    // ShowCalibration refills the text on each request.
    fcalibration = new QMessageBox(QMessageBox::Information, KestranTexts::kCalibrationCaption, "",
                                   QMessageBox::Ok, this);
    fcalibration->setModal(false);
    fprotocol = std::make_unique<QPlainTextEdit>();
    fprotocol->setReadOnly(true);
    // Once more than 151 lines are held, the oldest are dropped.
    fprotocol->setMaximumBlockCount(151);
    fprotocol->setWindowTitle("Protocol");
    fprotocol->resize(640, 400);
}

TForm1::~TForm1() = default;

// The heading and the text are joined without a separator. CR-LF pairs in the text become plain
// line feeds. Not modal and on top, so a warning stays visible while the server keeps working.
QMessageBox* TForm1::makeAttention(const char* heading, const char* text) {
    auto* box = new QMessageBox(QMessageBox::Warning, KestranTexts::kAttentionCaption,
                                QString(heading) + QString(text).replace("\r\n", "\n"),
                                QMessageBox::Ok, this);
    box->setModal(false);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

// A window that is already visible is left alone, so repeated requests neither re-show it nor
// raise it over what the operator has put in front.
void TForm1::showOnce(QWidget* w) {
    if (w->isVisible()) return;
    w->show();
    w->raise();
}

// Must follow FormCreate, since Shell() dereferences the shell that FormCreate creates. Connects
// the serial line's traffic log to the protocol window: show, hide, clear, and one appended line
// per logged line.
void TForm1::SetServer(TKestranServer* server) {
    fserver = server;
    TComprot& log = server->Shell().KxLaser.Traffic();
    log.OnShow = [this](TComprot*) { showOnce(fprotocol.get()); };
    log.OnClose = [this](TComprot*) { fprotocol->hide(); };
    log.OnCleared = [this](TComprot*) { fprotocol->clear(); };
    log.OnLineAdded = [this](TComprot*, const std::string& line) {
        // Latin-1 turns each byte of the line into one character, whatever the bytes are.
        fprotocol->appendPlainText(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
    };
}

void TForm1::Message(const std::string& text, const char* caption) {
    // Shown without blocking: the server keeps polling and publishing meanwhile.
    ServerLog(std::string(caption) + ": " + text);
    // Loop level 0 means no event loop runs on this thread yet, so a box that is not modal would
    // never be served.
    if (QThread::currentThread()->loopLevel() == 0) {
        // Before the event loop runs (a failed start): shown modally, then the program ends.
        QMessageBox(QMessageBox::Critical, caption, QString::fromStdString(text), QMessageBox::Ok,
                    this)
            .exec();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, caption, QString::fromStdString(text),
                                QMessageBox::Ok, this);
    // The box is freed when the operator closes it. Each call opens its own box, so several
    // messages can be open at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Does nothing before SetServer. The energy and the range are shown with two decimals and the
// factor with three, e.g. a factor of 1.2 reads 1.200 and an energy of 7 reads 7.00.
void TForm1::ShowCalibration() {
    if (!fserver) return;
    const TKestranStatus* s = fserver->Shell().pstatus();
    fcalibration->setText(QString("Energy now: %1\nCorrection factor: %2\nRange: %3 .. %4")
                              .arg(static_cast<double>(s->Energyreal), 0, 'f', 2)
                              .arg(static_cast<double>(s->Energycorrfact), 0, 'f', 3)
                              .arg(static_cast<double>(fserver->Shell().RANGEm()), 0, 'f', 2)
                              .arg(static_cast<double>(fserver->Shell().RANGEp()), 0, 'f', 2));
    showOnce(fcalibration);
    activateWindow();
}

void TForm1::ShowScrubberWarning() {
    showOnce(fscrubber);
}

void TForm1::Attention(TAttention which, bool show) {
    // Any value other than Bootmode selects the HV-charging box. Hiding a box that is already
    // hidden changes nothing.
    QMessageBox* box = which == TAttention::Bootmode ? fbootmode : fhvcharging;
    if (show)
        showOnce(box);
    else
        box->hide();
}

void TForm1::LogEvent(tlogevents kind) {
    // The two periodic timer events are dropped; every other kind is logged by name.
    if (kind == KLOGTIMER || kind == KLOGTIMER2) return;
    ServerLog(std::string("log event: ") + KestranTexts::LogEventName(kind));
}

// Queued, so the close runs after the current shell event has returned. By then the shutdown has
// been announced, so FormClose lets the window close.
void TForm1::CloseMainWindow() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TForm1::StatusChanged() {
    if (!fserver) return;
    // Online needs the online bit in FLAG1 and no offline bit in FLAG8. The LED is restyled only
    // when that result changes.
    const bool on = (fserver->Status().kestran.FLAG1 & mask_online) != 0 &&
                    (fserver->Status().kestran.FLAG8 & mask_offline) == 0;
    if (on != fledon) {
        fledon = on;
        setLed(fled, on);
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    // Without a server the window closes at once; otherwise FormClose decides.
    if (fserver && !fserver->FormClose()) {
        // Announced at the next event of the shell, which closes the window again.
        e->ignore();
        return;
    }
    e->accept();
    // The protocol window has no parent, so it is hidden explicitly. Quitting is queued so that
    // this close event finishes first.
    fprotocol->hide();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
