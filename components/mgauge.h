// TMGauge: a horizontal or vertical bar graph made of equal spots or of one continuous bar,
// with a value range and step-wise increment and decrement.
#pragma once

#include "components/mpanel.h"

#include <QRect>
#include <cstdint>
#include <vector>

enum class Tbartype : std::uint8_t { gkhorizontal, gkvertikal };

class TMGauge : public TMPanel {
    Q_OBJECT
public:
    static constexpr QRgb kDisabledBar = 0xFF808080;

    explicit TMGauge(QWidget* parent = nullptr);

    std::int32_t value() const { return Fvalue; }
    void setValue(std::int32_t v);  // clamped to MinValue..MaxValue
    std::int32_t MinValue() const { return FMinValue; }
    void setMinValue(std::int32_t v);
    std::int32_t MaxValue() const { return FMaxValue; }
    void setMaxValue(std::int32_t v);
    std::int32_t Steps() const { return FSteps; }
    void setSteps(std::int32_t v);  // 1..2147483647
    int Spots() const { return FSpots; }
    void setSpots(int v);  // 1..65500
    int HSpace() const { return FHSpace; }
    void setHSpace(int v);
    int VSpace() const { return FVSpace; }
    void setVSpace(int v);
    Tbartype Bartype() const { return Fbartype; }
    void setBartype(Tbartype t);
    bool SpotEnabled() const { return fspotenabled; }
    void setSpotEnabled(bool on);
    QColor BarColor() const { return QColor(FBarColor); }
    void setBarColor(QColor c);

    void Increment();
    void Decrement();

    // Inset of the bar area: border width plus the widths of the bevels in use.
    int inset() const;
    // Number of lit spots for the present value.
    int litSpots() const;
    // The rectangles filled with the bar colour (lit spots, or the single bar).
    std::vector<QRect> barRects() const;

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void panelBordersChanged() override;

private:
    double fraction() const;
    std::int32_t step() const;
    // Resizes the length so that the spots tile it exactly (when not aligned and with spots).
    void snap();
    void snapDue();

    std::int32_t Fvalue = 100;
    std::int32_t FMaxValue = 100;
    std::int32_t FMinValue = 0;
    int FSpots = 10;
    int FHSpace = 1;
    int FVSpace = 1;
    std::int32_t FSteps = 100;
    QRgb FBarColor = 0xFF000080;
    Tbartype Fbartype = Tbartype::gkhorizontal;
    bool fspotenabled = true;
    bool fsnapping = false;  // a snap is resizing the gauge
};
