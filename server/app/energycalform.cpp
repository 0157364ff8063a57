// The energy calibration window.
#include "server/app/energycalform.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>

namespace {

QString lines(const char* text) {
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

// Decimal point, one decimal, at most 11 characters, no minus sign.
TMnumedit* makeEdit(QWidget* parent) {
    // The edit starts at 0 and is refilled with the laser's energy by FormShow each time the
    // window opens.
    auto* e = new TMnumedit(parent);
    e->setNumKind(tnumkind::cspoint);
    e->setMinus(false);
    e->setnumedit(0.0, 11, 1);
    e->setAlignment(Qt::AlignRight);
    QFont f = e->font();
    f.setPointSize(14);
    f.setBold(true);
    e->setFont(f);
    e->setMinimumWidth(130);
    return e;
}

QPushButton* makeButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(lines(text), parent);
    b->setAutoDefault(false);
    b->setMinimumSize(90, 44);
    return b;
}

}  // namespace

// This is a top-level, non-modal window with no parent, so the rest of the server keeps running
// while it is open.
TenergyCalForm::TenergyCalForm(TEnergyCal& cal)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      fcal(cal) {
    setWindowTitle("Calibrate Energy");
    setModal(false);
    const char* inputLabel = "INPUT\r\nREFERENCE\r\nVALUE";

    // Both panels share one spot in the window; FormShow makes exactly one of them visible.
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* g1 = new QGridLayout(Panel1);
    g1->addWidget(new QLabel(lines(inputLabel), Panel1), 0, 0);
    Mnumedit1 = makeEdit(Panel1);
    g1->addWidget(Mnumedit1, 0, 1);
    btn_ResetCal = makeButton("Reset\r\nCalibration", Panel1);
    g1->addWidget(btn_ResetCal, 1, 0);
    BitBtn1 = makeButton("OK", Panel1);
    // OK is the default, so Enter submits panel 1; the other buttons have auto-default turned off
    // so that focusing them does not take Enter away.
    BitBtn1->setDefault(true);
    Btn_Exit = makeButton("CANCEL", Panel1);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(BitBtn1);
    row1->addWidget(Btn_Exit);
    g1->addLayout(row1, 1, 1);

    Panel2 = new QFrame(this);
    Panel2->setFrameShape(QFrame::StyledPanel);
    auto* g2 = new QGridLayout(Panel2);
    g2->addWidget(new QLabel(lines(inputLabel), Panel2), 0, 0);
    Mnumedit2 = makeEdit(Panel2);
    g2->addWidget(Mnumedit2, 0, 1);
    BitBtn3 = makeButton("CAL", Panel2);
    g2->addWidget(BitBtn3, 0, 2);
    BitBtn4 = makeButton("100% HV", Panel2);
    BitBtn5 = makeButton("0%    HV", Panel2);
    Lab_HV = new QLabel("HV = xxx %", Panel2);
    Lab_HV->setAlignment(Qt::AlignCenter);
    auto* hv = new QHBoxLayout;
    hv->addWidget(BitBtn4);
    hv->addWidget(BitBtn5);
    hv->addStretch(1);
    g2->addLayout(hv, 1, 0, 1, 2);
    g2->addWidget(Lab_HV, 1, 2);
    btn_ResetCal2 = makeButton("Reset\r\nCalibration", Panel2);
    btn_close = makeButton("CLOSE", Panel2);
    g2->addWidget(btn_ResetCal2, 2, 0);
    g2->addWidget(btn_close, 2, 2);

    connect(BitBtn1, &QPushButton::clicked, this, &TenergyCalForm::BitBtn1Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TenergyCalForm::BitBtn3Click);
    // The HV and reset buttons call the calibration directly and show no messages.
    connect(BitBtn4, &QPushButton::clicked, this, [this] { fcal.Hv100(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { fcal.Hv0(); });
    connect(btn_ResetCal, &QPushButton::clicked, this, [this] { fcal.Reset(); });
    connect(btn_ResetCal2, &QPushButton::clicked, this, [this] { fcal.Reset(); });
    // Every close ends in done(), which tells the laser when the second panel was open.
    connect(Btn_Exit, &QPushButton::clicked, this, &QWidget::close);
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);
}

// An already visible window is only brought forward; FormShow is not rerun, so the values the
// operator typed remain.
void TenergyCalForm::ShowCalibration() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // FormShow runs before show() so that the size, the edits and the chosen panel are set before
    // the window appears.
    FormShow();
    show();
    raise();
    activateWindow();
}

void TenergyCalForm::FormShow() {
    // The laser and the shell are read anew on every opening.
    const TEnergyCal::TShow s = fcal.Show();
    Mnumedit1->setnumedit(s.energy, 11, 1);
    Mnumedit2->setnumedit(s.energy, 11, 1);
    btn_ResetCal->setVisible(s.resetVisible);
    // Both panels at the top-left corner with the larger width and height of the two.
    const QSize a = Panel1->sizeHint(), b = Panel2->sizeHint();
    const QSize size(std::max(a.width(), b.width()), std::max(a.height(), b.height()));
    Panel1->setGeometry(QRect(QPoint(0, 0), size));
    Panel2->setGeometry(QRect(QPoint(0, 0), size));
    // Fixing the size keeps the window matched to the panels, which are placed by hand rather than
    // by a layout.
    setFixedSize(size);
    Panel1->setVisible(!s.panel2);
    Panel2->setVisible(s.panel2);
    (s.panel2 ? Mnumedit2 : Mnumedit1)->setFocus();
}

void TenergyCalForm::RefreshCalWindow() {
    // Only the second panel has an HV label; while the window or that panel is hidden, nothing is
    // read.
    if (isVisible() && Panel2->isVisible()) Lab_HV->setText(QString::fromStdString(fcal.HvText()));
}

void TenergyCalForm::BitBtn1Click() {
    // Closed in every case, after the operator has seen the refusals.
    showMessages(fcal.Ok(Mnumedit1->value()), true);
}

void TenergyCalForm::BitBtn3Click() {
    // CAL reports its refusals but leaves the window open for another try.
    showMessages(fcal.Cal(Mnumedit2->value()), false);
}

void TenergyCalForm::showMessages(std::vector<std::string> texts, bool closeAfter) {
    // The texts are copied into the queue that nextMessage() works through one box at a time.
    fpending.assign(texts.begin(), texts.end());
    fcloseAfter = closeAfter;
    nextMessage();
}

void TenergyCalForm::nextMessage() {
    // Cleared first because the finished box deletes itself on close (WA_DeleteOnClose).
    fbox = nullptr;
    if (fpending.empty()) {
        if (fcloseAfter) {
            // The flag is cleared before close() so that a later empty set of messages from CAL
            // does not close the window.
            fcloseAfter = false;
            close();
        }
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, TEnergyCal::kCaption,
                                QString::fromStdString(fpending.front()), QMessageBox::Ok, this);
    fpending.pop_front();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    fbox = box;
    // Modal to this window only; the event loop (and the line) runs on meanwhile.
    connect(box, &QDialog::finished, this, [this] { nextMessage(); });
    // open() returns at once; the finished signal of each box shows the next text, and once the
    // queue is empty it may close the window.
    box->open();
}

void TenergyCalForm::done(int r) {
    // Every way of closing comes here (buttons, title bar, Escape).
    if (Panel2->isVisible()) {
        // Selector '5' goes to the laser whenever the second panel was showing, whichever way the
        // window was closed.
        fcal.CloseHv();
        btn_close->setFocus();
    } else {
        Btn_Exit->setFocus();
    }
    QDialog::done(r);
}
