// TInputBox: the numeric input box used for every number the operator types, and Tbox, its
// form (a caption, a numeric edit, OK and CANCEL).
#pragma once

#include "components/mnumedit.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <cstdint>

// Number kind of an input.
enum class intype : std::uint8_t { tint, tword, treal, thex, tlong };

// The input form: client 277 x 103, always on top, centred unless placed; with a prompt
// (what to enter, its unit and range) above the edit, 277 x 125.
class Tbox : public QDialog {
    Q_OBJECT
public:
    explicit Tbox(QWidget* parent = nullptr);

    // Shows `prompt` above the edit (nothing and the short form when empty).
    void setPrompt(const QString& prompt);

    QLabel Prompt{this};
    TMnumedit Mnumedit1{this};
    QPushButton BitBtn2{QStringLiteral("OK"), this};      // accepts (default button)
    QPushButton BitBtn1{QStringLiteral("CANCEL"), this};  // cancels

protected:
    void showEvent(QShowEvent* e) override;
};

class TInputBox : public QObject {
    Q_OBJECT
public:
    // Outcomes of execute (the modal results they stand for).
    static constexpr int mrNone = 0;
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;
    static constexpr int mrIgnore = 5;  // the text was not a number

    explicit TInputBox(QObject* parent = nullptr);

    QString inbox_yesbut() const { return finbyesbut; }
    void setInbox_yesbut(const QString& t) { finbyesbut = t; }
    QString inbox_nobut() const { return finbnobut; }
    void setInbox_nobut(const QString& t) { finbnobut = t; }
    bool inbox_minus() const { return finboxminus; }
    void setInbox_minus(bool on) { finboxminus = on; }
    bool inbox_minmax() const { return finboxminmax; }
    void setInbox_minmax(bool on) { finboxminmax = on; }
    double inbox_min() const { return finmin; }
    void setInbox_min(double v) { finmin = v; }
    double inbox_max() const { return finmax; }
    void setInbox_max(double v) { finmax = v; }
    QString inbox_mess() const { return finboxmess; }
    void setInbox_mess(const QString& t) { finboxmess = t; }
    int Xpos() const { return fxpos; }
    void setXpos(int x) { fxpos = x; }
    int Ypos() const { return fypos; }
    void setYpos(int y) { fypos = y; }
    // The prompt shown above the edit: what to enter, its unit and range (empty: none).
    QString inbox_prompt() const { return fprompt; }
    void setInbox_prompt(const QString& t) { fprompt = t; }
    // Zoom of the form (1.5 for 150 %), as the window that opens it is zoomed.
    double zoom() const { return fzoom; }
    void setZoom(double z) { fzoom = z; }

    // Outcome of the last execute: mrOk, mrCancel, mrIgnore, or mrNone.
    int fresult() const { return ffresult; }

    // Shows the form modally with caption `txt` and default `defaultv` in an edit of `x`
    // digit positions and `y` decimals of number kind `mode`. Returns the number typed when
    // the form ends with OK, else `defaultv`; an entry outside inbox_min..inbox_max (when
    // inbox_minmax) is answered with a message and the form again.
    double execute(const QString& txt, double defaultv, std::uint8_t x, std::uint8_t y,
                   intype mode);

    // The text of the out-of-range message.
    QString rangeMessage() const;

private:
    QString finbyesbut = QStringLiteral("OK");
    QString finbnobut = QStringLiteral("CANCEL");
    bool finboxminus = true;
    bool finboxminmax = false;
    double finmin = 0.0;
    double finmax = 100.0;
    QString finboxmess;
    int fxpos = -1;
    int fypos = -1;
    QString fprompt;
    double fzoom = 1.0;
    int ffresult = mrNone;
};
