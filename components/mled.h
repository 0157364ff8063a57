// TMled: a square LED, lit or dark, in one of eight shapes and sixteen colours; blinks when
// its owner calls ledaltern from a timer.
#pragma once

#include "components/mpanel.h"

#include <QImage>
#include <cstdint>

enum class TLedOnColors : std::uint8_t { Grau, Rot, Gruen, Gelb, Blau, Mangenta, Cyan, Weiss };
enum class TLedOffColors : std::uint8_t {
    Schwarz,
    drot,
    dGruen,
    dGelb,
    dBlau,
    dMangenta,
    dCyan,
    dGrau
};
enum class TLedStatus : std::uint8_t { lOff, lOn };

// The colours of the LED colour enumerations.
QRgb ActualOnColors(TLedOnColors c);
QRgb ActualOffColors(TLedOffColors c);

class TMled : public TMPanel {
    Q_OBJECT
public:
    // Colour meanings in the LED strip.
    static constexpr QRgb kBackground = 0xFF808000;  // olive: becomes the frame colour
    static constexpr QRgb kBody = 0xFFFF0000;        // red: becomes the on or off colour
    static constexpr QRgb kDisabled = 0xFF808080;    // body colour of a disabled LED
    static constexpr int kCell = 15;

    explicit TMled(QWidget* parent = nullptr);

    bool LedOn() const { return FLedIsOn; }
    void setLedOn(bool on);
    TLedOnColors LedOnColor() const { return FLedOnColor; }
    void setLedOnColor(TLedOnColors c);
    TLedOffColors LedOffColor() const { return FLedOffColor; }
    void setLedOffColor(TLedOffColors c);
    QColor LedframeColor() const { return QColor(fframecolor); }
    void setLedframeColor(QColor c);
    TLedStatus LedStatus() const { return FLedStatus; }
    void setLedStatus(TLedStatus s);
    int LedTyp() const { return fledtype; }
    void setLedTyp(int t);  // a value beyond the last cell selects the last cell
    // Toggles the LED (the owner's blink timer calls it).
    void ledaltern();

    // The shape picture with the frame colour applied (rebuilt on full repaints only).
    const QImage& shapePicture() const { return fledpic; }
    // How often the shape picture has been rebuilt.
    int shapeBuildCount() const { return fshapebuilds; }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void redraw();
    void fullRepaint();
    void chcolor();

    QImage FLedAllPic;   // the strip
    QImage fledpic;      // chosen cell, frame colour applied
    QImage fledDrawpic;  // the coloured LED
    bool FLedIsOn = false;
    QRect FLedRect;  // destination: the whole control
    QRect frect0{0, 0, kCell, kCell};
    QRect FsourceRect;  // the chosen cell in the strip
    bool fchange = false;
    int fledtype = 0;
    int fledmax = 0;  // number of cells - 1
    bool fullmode = true;
    bool finit = false;
    TLedOnColors FLedOnColor = TLedOnColors::Rot;
    TLedOffColors FLedOffColor = TLedOffColors::dGrau;
    QRgb fframecolor = 0xFFC0C0C0;
    TLedStatus FLedStatus = TLedStatus::lOff;
    int fshapebuilds = 0;
};
