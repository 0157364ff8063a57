// TMPLcdIn: the input display. A real number, decimal or hexadecimal, 1 to 30 digits, with
// optional sign cell, leading zeros, two's-complement hex range, gaps between groups of three
// digits, panel bevels and borders; a left click opens the numeric input box so that the
// operator can type a new value.
#pragma once

#include "components/lcdbase.h"

#include <QString>

class TMPLcdIn : public TLcdBase {
    Q_OBJECT
public:
    explicit TMPLcdIn(QWidget* parent = nullptr);

    double Value() const { return fvalue; }
    void setValue(double v);
    void setNumOfDigits(int n);  // 1..30
    int NumOfDecimals() const { return fdecim; }
    void setNumOfDecimals(int d);  // 0..NumOfDigits; non-zero selects DEZ
    TLcdFormat Format() const { return lcdformat; }
    void setFormat(TLcdFormat f);  // HEX sets NumOfDecimals to 0
    bool AutoDist() const { return fmode; }
    void setAutoDist(bool on);
    TLcdSign WithSign() const { return fsign; }
    void setWithSign(TLcdSign s);
    int ThousandGapWidth() const { return fThousandGapWidth; }
    void setThousandGapWidth(int w);
    bool UseComplement() const { return fUseComplement; }
    void setUseComplement(bool on);
    bool LeadingZeros() const { return FLeadingZeros; }
    void setLeadingZeros(bool on);
    int DigitHeigth() const { return digheight; }
    void setDigitHeigth(int h);

    // Settings handed to the input box (plain values).
    QString INBoxText() const { return finbtxt; }
    void setINBoxText(const QString& t) { finbtxt = t; }
    bool UseInput() const { return fuseinput; }
    void setUseInput(bool on) { fuseinput = on; }
    bool inbox_use() const { return fuseinput; }
    void setInbox_use(bool on) { fuseinput = on; }
    bool inbox_minmax() const { return finboxminmax; }
    void setInbox_minmax(bool on) { finboxminmax = on; }
    bool inbox_minus() const { return finboxminus; }
    void setInbox_minus(bool on) { finboxminus = on; }
    double inbox_min() const { return finmin; }
    void setInbox_min(double v) { finmin = v; }
    double inbox_max() const { return finmax; }
    void setInbox_max(double v) { finmax = v; }
    QString inbox_yesbut() const { return finbyesbut; }
    void setInbox_yesbut(const QString& t) { finbyesbut = t; }
    QString inbox_nobut() const { return finbnobut; }
    void setInbox_nobut(const QString& t) { finbnobut = t; }
    QString inbox_mess() const { return finboxmess; }
    void setInbox_mess(const QString& t) { finboxmess = t; }
    int InputXpos() const { return fxpos; }
    void setInputXpos(int x) { fxpos = x; }
    int InputYpos() const { return fypos; }
    void setInputYpos(int y) { fypos = y; }
    // The prompt of the input box: what to enter, its unit and range (empty: none).
    QString inbox_prompt() const { return finbprompt; }
    void setInbox_prompt(const QString& t) { finbprompt = t; }

    // The text for the present state, before the first/last selection of the plan.
    QString text() const;
    // Layout results: digit height, cell widths and insets.
    int digitWidth() const { return digwidth; }
    int signWidth() const { return digsign; }
    int borderUnit() const { return bordwidth; }
    int insetLeft() const { return fw; }
    int insetRight() const { return few; }

    QSize sizeHint() const override { return size(); }

signals:
    // A value was accepted from the input box.
    void OnInput(TMPLcdIn* Sender);

protected:
    void buildPlan(TGlyphPlan& out) const override;
    void layout() override;
    void paintFrame(QPainter& p) override;
    void panelBordersChanged() override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int bevels() const;
    int heightFromDigits(int dh) const;
    void runInput();

    int bordwidth = 0;      // spacing unit: a sixteenth of a full cell
    int digsign = 0;        // width of the sign cell on screen
    int picsignwidth = 11;  // width of the sign cell in the strip
    int iw = 0;             // digit area plus single border
    int fw = 0;             // left and top inset
    int iew = 0;            // digit area width
    int few = 0;            // right inset
    double fvalue = 0.0;
    int fdecim = 0;
    TLcdFormat lcdformat = TLcdFormat::DEZ;
    bool fmode = true;
    bool finboxminmax = false;
    bool finboxminus = true;
    double finmin = 0.0;
    double finmax = 100.0;
    QString finbyesbut = QStringLiteral("OK");
    QString finbnobut = QStringLiteral("CANCEL");
    QString finboxmess = QStringLiteral("Eingabewert außerhalb des Bereiches: ");
    QString finbtxt;
    QString finbprompt;
    bool fuseinput = true;
    TLcdSign fsign = TLcdSign::no;
    bool fUseComplement = true;
    bool FLeadingZeros = false;
    int fThousandGapWidth = 0;
    int fxpos = -1;
    int fypos = -1;
};
