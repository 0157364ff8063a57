// The server's main window and its operator windows.
#include "server/app/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include "server/app/attentiontexts.h"
#include "server/app/headlessui.h"

TForm1::TForm1() {
    setWindowTitle("KESTRAN");
    setFixedSize(286, 70);
    flabel = new QLabel(QString("KESTRAN laser server %1").arg(KESTRAN_VERSION), this);
    fled = new TMled(this);
    fled->setFixedSize(15, 15);
    fled->setToolTip("laser online");
    fled->setLedOnColor(TLedOnColors::Gruen);
    fled->setLedOffColor(TLedOffColors::dGruen);
    fled->setLedOn(false);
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
}

TForm1::~TForm1() = default;

void TForm1::SetServer(TKestranServer* server) {
    fserver = server;
    fcalibration = std::make_unique<TenergyCalForm>(server->Calibration());
    fprotocol.Attach(&server->Shell().ProtocolWindow());
}

void TForm1::Message(const std::string& text, const char* caption) {
    // Shown without blocking: the server keeps polling and publishing meanwhile.
    ServerLog(std::string(caption) + ": " + text);
    if (QThread::currentThread()->loopLevel() == 0) {
        // Before the event loop runs (start-up): shown modally.
        QMessageBox(QMessageBox::Critical, caption, QString::fromStdString(text), QMessageBox::Ok,
                    this)
            .exec();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, caption, QString::fromStdString(text),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void TForm1::ShowCalibration() {
    if (!fcalibration) return;
    fcalibration->ShowCalibration();
    // The application to the front.
    activateWindow();
    fcalibration->raise();
}

void TForm1::RefreshCalWindow() {
    if (fcalibration) fcalibration->RefreshCalWindow();
}

void TForm1::ShowScrubberWarning() {
    fattention.ShowScrubberWarning();
}

void TForm1::Attention(TAttention which, bool show) {
    fattention.Attention(which, show);
}

void TForm1::LogEvent(tlogevents kind) {
    if (kind == KLOGTIMER || kind == KLOGTIMER2) return;
    ServerLog(std::string("log event: ") + KestranTexts::LogEventName(kind));
}

void TForm1::CloseMainWindow() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TForm1::StatusChanged() {
    if (!fserver) return;
    const bool on = (fserver->Status().kestran.FLAG1 & mask_online) != 0 &&
                    (fserver->Status().kestran.FLAG8 & mask_offline) == 0;
    if (on != fledon) {
        fledon = on;
        fled->setLedOn(on);
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (fserver && !fserver->FormClose()) {
        // Announced at the next event of the shell, which closes the window again.
        e->ignore();
        return;
    }
    e->accept();
    fprotocol.hide();
    if (fcalibration) fcalibration->hide();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
