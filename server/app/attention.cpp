// The attention windows.
#include "server/app/attention.h"

#include <QFont>
#include <QScreen>
#include <QVBoxLayout>

#include "server/app/attentiontexts.h"

namespace {

// Replaces the texts' "\r\n" breaks with "\n" so that a QLabel shows one line break for each, not
// two.
QString lines(const char* text) {
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

}  // namespace

TAttentionDialog::TAttentionDialog(const char* heading, const char* text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(KestranTexts::kAttentionCaption);
    setModal(false);
    // Arial, or its metric twin Liberation Sans (fonts-liberation) through fontconfig.
    QFont f("Arial", 12, QFont::Bold);
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(24, 16, 24, 16);
    all->setSpacing(10);
    // A null or empty heading adds no label, so the scrubber window (built with "") shows only its
    // text above the OK button.
    if (heading && *heading) {
        fheading = new QLabel(lines(heading), this);
        fheading->setAlignment(Qt::AlignCenter);
        all->addWidget(fheading);
    }
    ftext = new QLabel(lines(text), this);
    ftext->setAlignment(Qt::AlignCenter);
    all->addWidget(ftext);
    fok = new QPushButton("OK", this);
    fok->setDefault(true);
    fok->setMinimumWidth(90);
    all->addWidget(fok, 0, Qt::AlignHCenter);
    connect(fok, &QPushButton::clicked, this, &QDialog::close);
    // With a fixed-size constraint the window takes its layout's size hint and cannot be resized
    // by the user.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

void TAttentionDialog::showOnce() {
    // An already visible window is left alone, so repeated requests do not raise it again over
    // other windows.
    if (isVisible()) return;
    show();
    raise();
}

void TAttentionDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window is centred on every show, after the base class has placed it; with no screen it
    // stays where Qt put it.
    if (const QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

TAttentionDialogs::TAttentionDialogs()
    : fscrubber("", KestranTexts::kScrubber),
      fhvcharging(KestranTexts::kHVHeading, KestranTexts::kHVCharging),
      fbootmode(KestranTexts::kBootHeading, KestranTexts::kBootmode) {}

void TAttentionDialogs::Attention(TAttention which, bool show) {
    // Every value other than Bootmode selects the HV charging window; the scrubber window is never
    // chosen here and opens only through ShowScrubberWarning.
    TAttentionDialog& d = which == TAttention::Bootmode ? fbootmode : fhvcharging;
    if (show)
        d.showOnce();
    else if (d.isVisible())
        d.close();
}
