// TMLCD: an integer shown as lit seven-segment digits, decimal or hexadecimal, 1 to 10 digits.
#pragma once

#include "components/lcdbase.h"

#include <cstdint>

class TMLCD : public TLcdBase {
    Q_OBJECT
public:
    explicit TMLCD(QWidget* parent = nullptr);

    std::int32_t Value() const { return fvalue; }
    void setValue(std::int32_t v);
    void setNumOfDigits(int n);  // 1..10
    TLcdFormat Format() const { return lcdformat; }
    void setFormat(TLcdFormat f);
    // The text last shown (set by painting).
    QString ValueString() const { return fvaluestring; }

    // The text for the present state, one character per digit position.
    QString text() const;

    QSize sizeHint() const override { return size(); }

protected:
    void buildPlan(TGlyphPlan& out) const override;
    void layout() override;
    void planPainted(const QString& shownText) override { fvaluestring = shownText; }

private:
    std::int32_t fvalue = 0;
    QString fvaluestring;
    TLcdFormat lcdformat = TLcdFormat::DEZ;
};
