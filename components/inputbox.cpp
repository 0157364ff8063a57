// TInputBox and its form Tbox.
#include "components/inputbox.h"

#include <QMessageBox>

#include "components/scaling.h"

Tbox::Tbox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    // The short form is 277 x 103. setPrompt rebuilds this size and every geometry below with a
    // 22-pixel shift, so the numbers here and there must change together.
    setFixedSize(277, 103);
    Mnumedit1.setGeometry(24, 16, 229, 25);
    BitBtn2.setGeometry(40, 60, 89, 27);
    BitBtn1.setGeometry(148, 60, 89, 27);
    // OK is the default button, so Enter in the edit accepts the form. CANCEL never becomes the
    // default when it takes focus.
    BitBtn2.setDefault(true);
    BitBtn2.setAutoDefault(true);
    BitBtn1.setAutoDefault(false);
    connect(&BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
    connect(&BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    Mnumedit1.setText(QStringLiteral("0"));
    // The label fills the band that setPrompt opens by moving the edit and the buttons down. It
    // stays hidden until a non-empty prompt is given.
    Prompt.setGeometry(24, 8, 229, 18);
    Prompt.hide();
}

void Tbox::setPrompt(const QString& prompt) {
    const bool shown = !prompt.isEmpty();
    Prompt.setText(prompt);
    Prompt.setVisible(shown);
    // With a prompt, the edit moves from y 16 to 38, the buttons from 60 to 82, and the form grows
    // to 277 x 125. An empty prompt restores the short form.
    const int down = shown ? 22 : 0;
    setFixedSize(277, 103 + down);
    Mnumedit1.setGeometry(24, 16 + down, 229, 25);
    BitBtn2.setGeometry(40, 60 + down, 89, 27);
    BitBtn1.setGeometry(148, 60 + down, 89, 27);
}

void Tbox::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // This runs on every show, including the reopening after a range message. The typed digits
    // then replace the selected value instead of being appended.
    Mnumedit1.setFocus(Qt::OtherFocusReason);
    Mnumedit1.selectAll();
}

TInputBox::TInputBox(QObject* parent) : QObject(parent) {}

QString TInputBox::rangeMessage() const {
    // Each bound is padded to six characters with three decimals. For example, 5 gives " 5.000"
    // and 100 gives "100.000".
    return finboxmess + QString::asprintf("%6.3f", finmin) + QStringLiteral(" <...<  ") +
           QString::asprintf("%6.3f", finmax);
}

double TInputBox::execute(const QString& txt, double defaultv, std::uint8_t x, std::uint8_t y,
                          intype mode) {
    ffresult = mrNone;
    Tbox form;
    // A -1 in either coordinate leaves the form where Qt places it.
    if (fxpos != -1 && fypos != -1) form.move(fxpos, fypos);

    tnumkind kind;
    switch (mode) {
        case intype::tint:
            kind = tnumkind::csinteger;
            break;
        case intype::tword:
            kind = tnumkind::csword;
            break;
        case intype::thex:
            kind = tnumkind::cshex;
            break;
        case intype::tlong:
            kind = tnumkind::cslong;
            break;
        case intype::treal:
        default:
            kind = tnumkind::cspoint;
            break;
    }
    TMnumedit& edit = form.Mnumedit1;
    edit.setNumKind(kind);
    form.setWindowTitle(txt);
    form.BitBtn2.setText(finbyesbut);
    form.BitBtn1.setText(finbnobut);
    edit.setMinus(finboxminus);
    edit.setnumedit(defaultv, x, y);
    form.setPrompt(fprompt);
    if (fzoom != 1.0) applyScale(&form, fzoom);

    bool ok;
    double v;
    for (;;) {
        ok = form.exec() == QDialog::Accepted;
        v = edit.value();
        // The value is read after every exec, even on cancel. Only an accepted value outside
        // finmin..finmax brings the warning and reopens the form. A cancel leaves the loop with ok
        // false.
        if (ok && finboxminmax && (v > finmax || v < finmin)) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), rangeMessage(),
                            QMessageBox::Ok, &form);
            if (fzoom != 1.0) {
                QFont big = box.font();
                big.setPointSizeF(big.pointSizeF() * fzoom);
                box.setFont(big);
            }
            box.exec();
            continue;
        }
        break;
    }
    // An input error outranks OK: the form may have been accepted, yet mrIgnore and the default
    // are still returned.
    if (edit.inputerror()) {
        ffresult = mrIgnore;
        return defaultv;
    }
    if (ok) {
        ffresult = mrOk;
        return v;
    }
    ffresult = mrCancel;
    return defaultv;
}
