// TMPLCD: a real number with a fixed number of decimals as seven-segment digits, 1 to 10
// digits, the decimal point merged into the digit that follows it.
#pragma once

#include "components/lcdbase.h"

class TMPLCD : public TLcdBase {
    Q_OBJECT
public:
    explicit TMPLCD(QWidget* parent = nullptr);

    double Value() const { return fvalue; }
    void setValue(double v);
    void setNumOfDigits(int n);  // 1..10
    int NumOfDecimals() const { return fdecim; }
    void setNumOfDecimals(int d);  // 0..NumOfDigits
    bool AutoDist() const { return fmode; }
    void setAutoDist(bool on);

    // The text for the present state (formatted value, or blanks when off or disabled).
    QString text() const;

    QSize sizeHint() const override { return size(); }

protected:
    void buildPlan(TGlyphPlan& out) const override;
    void layout() override;

private:
    int bordwidth = 0;  // spacing unit: a sixteenth of a full cell
    double fvalue = 0.0;
    int fdecim = 0;
    bool fmode = true;  // AutoDist: narrow cells, points merged
};
