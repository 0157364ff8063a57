// The traffic log window.
#include "server/app/protocolwindow.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHideEvent>
#include <QMessageBox>
#include <QVBoxLayout>

// Mirrors the serial traffic log in a window. The constructor builds the fixed-pitch, unwrapped,
// read-only text box and the Save button. Attach routes the log's show, close, clear and new-line
// callbacks into the window. hideEvent sends a close back to the log so both agree on visibility.
// saveAs opens a save dialog that writes the text through SaveTo.
Tfprot::Tfprot() {
    setWindowTitle("Communicationlog");
    resize(495, 207);
    fmemo = new QPlainTextEdit(this);
    fmemo->setReadOnly(true);
    fmemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    fmemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fmemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Courier, or the system's fixed-pitch font.
    QFont f("Courier");
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // When "Courier" resolves to a proportional font, the system's fixed font replaces it so that
    // columns line up.
    if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fmemo->setFont(f);
    // One more than the log keeps: the log drops its oldest line before adding the 152nd.
    fmemo->setMaximumBlockCount(static_cast<int>(TComprot::kMaxLines));
    fsave = new QToolButton(this);
    fsave->setText(QString::fromUtf8("Save\u2026"));
    fsave->setAutoRaise(true);
    connect(fsave, &QToolButton::clicked, this, &Tfprot::saveAs);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->addWidget(fsave, 0, Qt::AlignLeft);
    all->addWidget(fmemo, 1);
}

// The log may be gone already (the server ends before its windows): not touched here.
Tfprot::~Tfprot() = default;

void Tfprot::Attach(TComprot* log) {
    flog = log;
    log->OnShow = [this](TComprot*) {
        // A window already shown is neither shown again nor raised.
        if (isVisible()) return;
        show();
        raise();
    };
    log->OnClose = [this](TComprot*) { hide(); };
    log->OnCleared = [this](TComprot*) { fmemo->clear(); };
    log->OnLineAdded = [this](TComprot*, const std::string& line) {
        // Each byte becomes one Latin-1 character, so SaveTo's toLatin1 gives back the same bytes.
        fmemo->appendPlainText(
            QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    };
}

void Tfprot::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Closed with the title bar (not minimised): the published state follows.
    if (!e->spontaneous() && flog && flog->visible()) flog->close();
}

bool Tfprot::SaveTo(const QString& fileName) const {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QString text = fmemo->toPlainText();
    // toPlainText has no newline after the last line. With "a" and "b" the file holds "a\nb\n",
    // and an empty box gives an empty file.
    if (!text.isEmpty()) text += '\n';
    const QByteArray bytes = text.toLatin1();
    // Success needs every byte written and a successful flush.
    return f.write(bytes) == bytes.size() && f.flush();
}

void Tfprot::saveAs() {
    auto* dlg = new QFileDialog(this, "Save the communication log", QString(),
                                "Log files (*.log *.txt);;All files (*)");
    // The dialog opens without blocking and frees itself when closed, as the error box below does.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->selectFile("kestran32-traffic.log");
    connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& name) {
        if (SaveTo(name)) return;
        auto* box = new QMessageBox(QMessageBox::Critical, "Error", "cannot write " + name,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    dlg->open();
}
