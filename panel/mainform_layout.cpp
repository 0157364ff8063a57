// The front panel's controls at their design places (client 451 x 316 with the fault line and
// the message line, error panels below up to 403), their captions and hints, and the menu.
#include <QActionGroup>
#include <QLayout>
#include <QMenuBar>

#include "components/hints.h"
#include "panel/mainform.h"

namespace {

// Default caption size in points; the helpers below use it unless a caller passes another size,
// and 0 means "leave the font alone".
constexpr qreal kFontPoints = 8.0;

}  // namespace

// Builds every front-panel control at fixed pixel positions inside one fixed-size client widget,
// each parented so Qt deletes it with the window. The member pointers are null or unset until this
// has run, and the signal connections at its end need every control to exist first.
void TForm_main::buildControls() {
    client = new QWidget(this);  // owned by the window
    setCentralWidget(client);
    // The fixed client size together with the SetFixedSize constraint on the window's layout makes
    // the window take exactly the client's size and keeps the user from resizing it.
    client->setFixedSize(kClientWidth, kClientHeight);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Sets the geometry and, only when points is positive, the point size. It copies the widget's
    // font, so any bold set before this call would be lost.
    auto remember = [this](QWidget* w, QRect r, qreal points = kFontPoints) {
        w->setGeometry(r);
        if (points > 0) {
            QFont f = w->font();
            f.setPointSizeF(points);
            w->setFont(f);
        }
    };
    // Raised outer and lowered inner bevels give the framed panel look. Points 0 keeps the panel's
    // own font because a panel draws no caption.
    auto panel = [&](QWidget* parent, QRect r) {
        auto* p = new TMPanel(parent);
        p->setBevelOuter(TBevelCut::bvRaised);
        p->setBevelInner(TBevelCut::bvLowered);
        p->setColor(QColor::fromRgb(kPanelColor));
        remember(p, r, 0);
        return p;
    };
    // Bold is applied after remember because remember replaces the font; in the other order, the
    // size change would drop the bold.
    auto label = [&](QWidget* parent, const QString& text, QRect r, qreal points = kFontPoints,
                     bool bold = false) {
        auto* l = new QLabel(text, parent);
        remember(l, r, points);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        return l;
    };
    // Every LED is 15 x 15 pixels; callers give only its top-left corner and its on and off
    // colours.
    auto led = [&](QWidget* parent, int x, int y, TLedOnColors on, TLedOffColors off) {
        auto* l = new TMled(parent);
        l->setLedOnColor(on);
        l->setLedOffColor(off);
        remember(l, QRect(x, y, 15, 15), 0);
        return l;
    };
    // NoFocus keeps a click from taking the keyboard focus. Captions up to three characters get 7
    // points: "▲▲" has size 2 and gets 7, while "&BURST" has size 6 and gets the default 8.
    auto button = [&](QWidget* parent, const QString& text, QRect r) {
        auto* b = new QToolButton(parent);
        b->setText(text);
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus);
        remember(b, r, text.size() > 3 ? kFontPoints : 7.0);
        return b;
    };
    // The rectangle uses the widget's own width and height after the digit count is set, so
    // remember only moves the display and keeps its size.
    auto lcd = [&](QWidget* parent, int x, int y, int digits) {
        auto* l = new TMLCD(parent);
        l->setNumOfDigits(digits);
        l->setLCDOnColor(TLCDColors::Gelb);
        l->setLCDOffColor(TLCDColors::dGelb);
        remember(l, QRect(x, y, l->width(), l->height()), 0);
        return l;
    };
    // Vertical bar whose range is given by min and max; the hints of the callers state the same
    // range in their units.
    auto gauge = [&](QWidget* parent, QRect r, int min, int max) {
        auto* g = new TMGauge(parent);
        g->setBartype(Tbartype::gkvertikal);
        g->setMinValue(min);
        g->setMaxValue(max);
        g->setBarColor(QColor(0, 0, 128));
        remember(g, r, 0);
        return g;
    };

    // Control panel (left).
    TMPanel* ctl = panel(client, QRect(2, 2, 238, 240));
    // The control panel spans 238 x 240 at the client's top-left. Its LEDs sit at x = 8, 20 pixels
    // apart from y = 8, and each caption sits at x = 27, one pixel higher, beside the 15-pixel
    // LED.
    led_lready = led(ctl, 8, 8, TLedOnColors::Gruen, TLedOffColors::dGruen);
    label(ctl, QStringLiteral("READY"), QRect(27, 7, 70, 16));
    setHint(led_lready, "laser ready \rfor operation");
    led_lon = led(ctl, 8, 28, TLedOnColors::Rot, TLedOffColors::drot);
    label(ctl, QStringLiteral("HV ON"), QRect(27, 27, 70, 16));
    setHint(led_lon, "high voltage");
    led_freq = led(ctl, 8, 48, TLedOnColors::Gelb, TLedOffColors::dGelb);
    label(ctl, QStringLiteral("REPETITION"), QRect(27, 47, 70, 16));
    setHint(led_freq, "repetition\ron");
    led_quant = led(ctl, 8, 68, TLedOnColors::Gelb, TLedOffColors::dGelb);
    label(ctl, QStringLiteral("BURST"), QRect(27, 67, 70, 16));
    setHint(led_quant, "burst\ron");
    led_exttrigger = led(ctl, 8, 88, TLedOnColors::Gelb, TLedOffColors::dGelb);
    label(ctl, QStringLiteral("EXT.TRIGGER"), QRect(27, 87, 72, 16));
    setHint(led_exttrigger, "External trigger enabled");

    // Every number with what it is above it and its unit beside it.
    constexpr qreal kCaption = 7.0;
    // The numeric column starts at x = 104: a 12-pixel caption row at y = 2, with the display at y
    // = 14 right under it.
    label(ctl, QStringLiteral("REPETITION RATE"), QRect(104, 2, 104, 12), kCaption);
    LCD_Hz = lcd(ctl, 104, 14, 3);
    // The unit's x follows the LCD's actual width plus a 4-pixel gap, so it stays beside the
    // display whatever the digit count gives.
    label(ctl, QStringLiteral("Hz"), QRect(104 + LCD_Hz->width() + 4, 18, 30, 16));
    setHint(LCD_Hz, "repetition rate \rinput ");
    label(ctl, QStringLiteral("PULSES PER BURST"), QRect(104, 40, 104, 12), kCaption);
    LCD_quant = lcd(ctl, 104, 52, 5);
    // The burst count starts at 1.
    LCD_quant->setValue(1);
    setHint(LCD_quant, "quantity -input ");
    // Captions are 40 pixels wide from x = 104; their values sit at x = 140 and are 68 wide, so
    // they end at 208, just left of the temperature gauge at 214.
    lab_countCaption = label(ctl, QStringLiteral("counter"), QRect(104, 78, 40, 14), kCaption);
    lab_count = label(ctl, QStringLiteral("0"), QRect(140, 77, 68, 16));
    lab_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setHint(lab_count, "pulse counter of the laser");
    lab_impzCaption = label(ctl, QStringLiteral("in burst"), QRect(104, 94, 40, 14), kCaption);
    lab_impz = label(ctl, QStringLiteral("00000"), QRect(140, 93, 68, 16));
    lab_impz->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setHint(lab_impz, "pulses of the running burst");
    // Captions are aligned left and their values right, so the digits of both counters line up
    // under each other.
    for (QLabel* l : {lab_countCaption, lab_impzCaption})
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The gauge runs from 20 to 70, matching its hint in °C. The value label below it is centred
    // under the 16-pixel bar.
    gauge_temperature = gauge(ctl, QRect(214, 8, 16, 86), 20, 70);
    setHint(gauge_temperature, "laser temperature, 20 to 70 °C");
    lab_temperatureValue = label(ctl, QStringLiteral("–– °C"), QRect(196, 96, 40, 14), kCaption);
    lab_temperatureValue->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lab_automode =
        label(ctl, QStringLiteral("AUTOMODE  ACTIVE"), QRect(8, 108, 150, 16), kFontPoints, true);
    {
        // Red text comes from the palette's WindowText role. The label is hidden at start and
        // takes no room from the buttons below it.
        QPalette p = lab_automode->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        lab_automode->setPalette(p);
        lab_automode->hide();
    }
    // The buttons form two columns at x = 6 and x = 122, each 110 wide, in rows 32 pixels apart
    // from y = 128. An ampersand in the text makes the next letter the button's Alt shortcut.
    btn_lason = button(ctl, QStringLiteral("ST&AND BY"), QRect(6, 128, 110, 28));
    setHint(btn_lason, "stand by");
    btn_lasoff = button(ctl, QStringLiteral("LASER& OFF"), QRect(122, 128, 110, 28));
    setHint(btn_lasoff, "power off");
    btn_rep = button(ctl, QStringLiteral("&REPETITION ON"), QRect(6, 160, 110, 28));
    setHint(btn_rep, "preselected rep-rate");
    btn_quant = button(ctl, QStringLiteral("&BURST"), QRect(122, 160, 110, 28));
    setHint(btn_quant, "start burst");
    btn_off = button(ctl, QStringLiteral("ST&OP"), QRect(6, 192, 110, 28));
    setHint(btn_off, "trigger off");
    btn_exttrig = button(ctl, QStringLiteral("E&XT-TRIGGER"), QRect(122, 192, 110, 28));
    setHint(btn_exttrig, "Enable external trigger");
    // The interlock LED sits at y = 223, near the bottom of the 240-pixel panel, under the last
    // button row that ends at 220.
    led_loop = led(ctl, 8, 223, TLedOnColors::Rot, TLedOffColors::drot);
    label(ctl, QStringLiteral("INTERLOCK"), QRect(27, 222, 80, 16));
    setHint(led_loop, "safety interlock open");

    // Energy panel (right).
    TMPanel* en = panel(client, QRect(242, 2, 207, 240));
    // The energy panel runs from x = 242 to 449, leaving the same 2-pixel border as on the left of
    // the 451-pixel client. The HV gauge covers 0 to 100, and Label_85 shows its percentage as
    // text.
    Gauge_hv = gauge(en, QRect(8, 8, 18, 112), 0, 100);
    Label_85 = label(en, QStringLiteral("   0 %"), QRect(30, 8, 44, 16));
    label(en, QStringLiteral("HV"), QRect(30, 24, 30, 16));
    // The four HV step buttons are stacked 20 pixels apart from y = 42; their hints name the keys
    // for the same steps.
    btn_hvuu = button(en, QStringLiteral("▲▲"), QRect(30, 42, 34, 18));
    setHint(btn_hvuu, "increment  10%\ruse PAGE UP");
    btn_hvu = button(en, QStringLiteral("▲"), QRect(30, 62, 34, 18));
    setHint(btn_hvu, "increment 1%  / use  +  key");
    btn_hvd = button(en, QStringLiteral("▼"), QRect(30, 82, 34, 18));
    setHint(btn_hvd, "decrement 1%  / use - key");
    btn_hvdd = button(en, QStringLiteral("▼▼"), QRect(30, 102, 34, 18));
    setHint(btn_hvdd, "decrement 10%\ruse PAGE DOWN");

    // The energy display is configured before remember places it at its current size, the same way
    // the lcd helper works: 4 digits with 1 decimal, starting at 10.6.
    LCD_TubeEnergy = new TMPLCD(en);
    LCD_TubeEnergy->setNumOfDigits(4);
    LCD_TubeEnergy->setNumOfDecimals(1);
    LCD_TubeEnergy->setLCDOnColor(TLCDColors::Gruen);
    LCD_TubeEnergy->setLCDOffColor(TLCDColors::dGruen);
    LCD_TubeEnergy->setValue(10.6);
    label(en, QStringLiteral("LASER ENERGY"), QRect(80, 2, 110, 12), 7.0);
    remember(LCD_TubeEnergy, QRect(80, 14, LCD_TubeEnergy->width(), LCD_TubeEnergy->height()), 0);
    setHint(LCD_TubeEnergy, "generated energy of laser tube");
    // The unit is placed 2 pixels right of the display's actual width.
    label(en, QStringLiteral("µJ"), QRect(82 + LCD_TubeEnergy->width(), 18, 20, 16));

    // The shutter button, its LED and its caption all start hidden.
    btn_shutter = button(en, QStringLiteral("OPEN SH&UTTER"), QRect(80, 41, 96, 22));
    led_shutter = led(en, 182, 45, TLedOnColors::Gelb, TLedOffColors::dGelb);
    lab_shutter = label(en, QStringLiteral("SHUTTER"), QRect(80, 64, 90, 14), 7.0);
    // The casts give the initializer list one element type; without them the three different
    // pointer types cannot form a list.
    for (QWidget* w : {static_cast<QWidget*>(btn_shutter), static_cast<QWidget*>(led_shutter),
                       static_cast<QWidget*>(lab_shutter)})
        w->hide();

    // Builds an entry display whose input box limits and prompt come from commandRange(command),
    // so the bounds always match the command that sends the value. Negative values are refused. It
    // starts disabled with input off, so it accepts nothing until something enables it.
    auto input = [&](int x, int y, int digits, const char* hint, const char* box,
                     std::uint16_t command, const QString& what, const QString& unit) {
        const TValueRange range = commandRange(command);
        auto* l = new TMPLcdIn(en);
        l->setNumOfDigits(digits);
        l->setNumOfDecimals(1);
        l->setLCDOnColor(TLCDColors::Gruen);
        l->setLCDOffColor(TLCDColors::dGruen);
        l->setINBoxText(QString::fromLatin1(box));
        l->setInbox_minmax(true);
        l->setInbox_minus(false);
        l->setInbox_min(range.lo);
        l->setInbox_max(range.hi);
        l->setInbox_prompt(inputPrompt(what, unit, range, 0));
        l->setInbox_mess(QStringLiteral("Inputvalue out of range"));
        l->setUseInput(false);
        l->setEnabled(false);
        remember(l, QRect(x, y, l->width(), l->height()), 0);
        setHint(l, hint);
        return l;
    };
    label(en, QStringLiteral("ATTENUATOR %"), QRect(80, 128, 110, 14), 7.0);
    // The attenuator ratio uses 3 digits and the output energy uses 4; each is placed 16 pixels
    // under its caption.
    lcd_att =
        input(80, 144, 3, "attenuator ratio", "Input Attenuator Ratio", kxcom_AttenuatorSetRatio,
              QStringLiteral("Attenuator ratio"), QStringLiteral("%"));
    label(en, QStringLiteral("OUTPUT ENERGY"), QRect(80, 174, 110, 14), 7.0);
    lcd_OutputEnergy =
        input(80, 190, 4, "calculated ouput energy", "Input Output Energy",
              kxcom_AttenuatorSetEnergy, QStringLiteral("Output energy"), QStringLiteral("µJ"));
    label(en, QStringLiteral("µJ"), QRect(82 + lcd_OutputEnergy->width(), 194, 20, 16));
    lcd_OutputEnergy->setEnabled(false);
    // The attenuator gauge and its four step buttons start disabled, together with the two entry
    // displays.
    Gauge_att = gauge(en, QRect(8, 124, 18, 110), 0, 100);
    Gauge_att->setEnabled(false);
    btn_attuu = button(en, QStringLiteral("▲▲"), QRect(30, 136, 34, 18));
    setHint(btn_attuu, "increment  10%");
    btn_attu = button(en, QStringLiteral("▲"), QRect(30, 156, 34, 18));
    setHint(btn_attu, "increment 5%  ");
    btn_attd = button(en, QStringLiteral("▼"), QRect(30, 176, 34, 18));
    setHint(btn_attd, "decrement 5%  ");
    btn_attdd = button(en, QStringLiteral("▼▼"), QRect(30, 196, 34, 18));
    setHint(btn_attdd, "decrement 10%");
    for (QToolButton* b : {btn_attuu, btn_attu, btn_attd, btn_attdd}) b->setEnabled(false);

    // Device panel (inside the energy panel, under the shutter).
    led_pemerror = led(en, 80, 86, TLedOnColors::Rot, TLedOffColors::drot);
    // The M key resets it: the M is underlined, as a menu shows its key.
    lab_pemerror = label(en, QStringLiteral("PE<u>M</u> ERROR"), QRect(98, 85, 56, 16), 7.0);
    // The PEM label is set to rich text so that the <u> tag underlines the M instead of being
    // shown as text. The LED starts disabled; its click is connected below.
    lab_pemerror->setTextFormat(Qt::RichText);
    setHint(led_pemerror, "Energy Measurement\rError\rpress to reset");
    led_pemerror->setEnabled(false);
    led_cpu = led(en, 80, 106, TLedOnColors::Rot, TLedOffColors::drot);
    lab_cpu = label(en, QStringLiteral("CPU"), QRect(98, 105, 34, 16), 7.0);
    led_ee = led(en, 136, 106, TLedOnColors::Rot, TLedOffColors::drot);
    lab_ee = label(en, QStringLiteral("EEPROM"), QRect(154, 105, 50, 16), 7.0);
    // The attenuator's stepper beside the attenuator display.
    led_stepperError = led(en, 138, 148, TLedOnColors::Rot, TLedOffColors::drot);
    // The stepper LED and its caption are hidden at start and sit right of the attenuator display,
    // at y = 148.
    lab_stepper = label(en, QStringLiteral("STEPPER"), QRect(156, 147, 50, 16), 7.0);
    led_stepperError->hide();
    lab_stepper->hide();

    // Status line.
    Label_lastyp =
        label(client, QStringLiteral("NO CONNECTION"), QRect(6, 246, 230, 20), 10.0, true);
    // The status line sits under both panels: a bold 10-point connection state on the left, then
    // the port label with a pointing-hand cursor and the TX and RX LEDs.
    label_com = label(client, QStringLiteral("COM?"), QRect(250, 248, 60, 18));
    label_com->setCursor(Qt::PointingHandCursor);
    led_tx = led(client, 330, 250, TLedOnColors::Cyan, TLedOffColors::dCyan);
    label(client, QStringLiteral("TX"), QRect(348, 249, 20, 16));
    LED_RX = led(client, 380, 250, TLedOnColors::Gruen, TLedOffColors::dGruen);
    label(client, QStringLiteral("RX"), QRect(398, 249, 20, 16));

    // The fault line and the message line.
    lab_faults = label(client, QString(), QRect(6, 268, 439, 30), kFontPoints, true);
    // The fault line is 30 pixels tall; rich text with word wrap and top alignment lets it hold
    // two lines of faults.
    lab_faults->setTextFormat(Qt::RichText);
    lab_faults->setWordWrap(true);
    lab_faults->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHint(lab_faults, "active faults, interlocks and warnings");
    // The message line runs from y = 298 to 314, the last row inside the 316-pixel client.
    lab_message = label(client, QString(), QRect(6, 298, 439, 16), kFontPoints);
    {
        // Dark red text, set through the palette's WindowText role like the automode label.
        QPalette p = lab_message->palette();
        p.setColor(QPalette::WindowText, QColor(160, 0, 0));
        lab_message->setPalette(p);
    }

    // Error panels (shown with the taller client area).
    Panel_Stat_error = panel(client, QRect(2, 318, 220, 83));
    // Both error panels start at y = 318, below the 316-pixel client, and end at 401. They are
    // hidden and come into view only with the taller client area.
    led_stat_err = led(Panel_Stat_error, 8, 8, TLedOnColors::Rot, TLedOffColors::drot);
    lab_stat_err = label(Panel_Stat_error, QStringLiteral("STATICAL ERROR"), QRect(28, 7, 180, 16),
                         kFontPoints, true);
    led_box = led(Panel_Stat_error, 8, 32, TLedOnColors::Rot, TLedOffColors::drot);
    lab_box = label(Panel_Stat_error, QStringLiteral("ENCLOSURE"), QRect(28, 31, 180, 16));
    led_temp = led(Panel_Stat_error, 8, 54, TLedOnColors::Rot, TLedOffColors::drot);
    lab_temp = label(Panel_Stat_error, QStringLiteral("TEMPERATURE LIMIT"), QRect(28, 53, 180, 16));
    Panel_Op_Error = panel(client, QRect(226, 318, 223, 83));
    led_op_err = led(Panel_Op_Error, 8, 8, TLedOnColors::Rot, TLedOffColors::drot);
    lab_op_err = label(Panel_Op_Error, QStringLiteral("OPERATION ERROR"), QRect(28, 7, 180, 16),
                       kFontPoints, true);
    led_hvtemp = led(Panel_Op_Error, 8, 32, TLedOnColors::Rot, TLedOffColors::drot);
    lab_hvtemp = label(Panel_Op_Error, QStringLiteral("HV SUPPLY"), QRect(28, 31, 80, 16));
    led_temperature = led(Panel_Op_Error, 8, 54, TLedOnColors::Rot, TLedOffColors::drot);
    lab_temperature =
        label(Panel_Op_Error, QStringLiteral("OVERTEMPERATURE"), QRect(28, 53, 110, 16));
    led_power1 = led(Panel_Op_Error, 140, 32, TLedOnColors::Rot, TLedOffColors::drot);
    lab_power1 = label(Panel_Op_Error, QStringLiteral("POWER1"), QRect(160, 31, 60, 16));
    led_power2 = led(Panel_Op_Error, 140, 54, TLedOnColors::Rot, TLedOffColors::drot);
    lab_power2 = label(Panel_Op_Error, QStringLiteral("POWER2"), QRect(160, 53, 60, 16));
    Panel_Stat_error->hide();
    Panel_Op_Error->hide();

    // The controls' handlers.
    connect(btn_lason, &QToolButton::clicked, this, &TForm_main::btn_lasonClick);
    // Clicks on the LED and the LCD displays use the OnClick signal named through TMPanel; the two
    // entry displays report through OnInput.
    connect(btn_lasoff, &QToolButton::clicked, this, &TForm_main::btn_lasoffClick);
    connect(btn_rep, &QToolButton::clicked, this, &TForm_main::btn_repClick);
    connect(btn_quant, &QToolButton::clicked, this, &TForm_main::btn_quantClick);
    connect(btn_off, &QToolButton::clicked, this, &TForm_main::btn_offClick);
    connect(btn_exttrig, &QToolButton::clicked, this, &TForm_main::btn_exttrigClick);
    connect(btn_hvu, &QToolButton::clicked, this, &TForm_main::btn_hvuClick);
    connect(btn_hvd, &QToolButton::clicked, this, &TForm_main::btn_hvdClick);
    connect(btn_hvuu, &QToolButton::clicked, this, &TForm_main::btn_hvuuClick);
    connect(btn_hvdd, &QToolButton::clicked, this, &TForm_main::btn_hvddClick);
    connect(btn_shutter, &QToolButton::clicked, this, &TForm_main::btn_shutterClick);
    connect(btn_attu, &QToolButton::clicked, this, &TForm_main::btn_attuClick);
    connect(btn_attd, &QToolButton::clicked, this, &TForm_main::btn_attdClick);
    connect(btn_attuu, &QToolButton::clicked, this, &TForm_main::btn_attuuClick);
    connect(btn_attdd, &QToolButton::clicked, this, &TForm_main::btn_attddClick);
    connect(led_pemerror, &TMPanel::OnClick, this, &TForm_main::led_pemerrorClick);
    connect(LCD_Hz, &TMPanel::OnClick, this, &TForm_main::LCD_HzClick);
    connect(LCD_quant, &TMPanel::OnClick, this, &TForm_main::LCD_quantClick);
    connect(lcd_att, &TMPLcdIn::OnInput, this, &TForm_main::lcd_attInput);
    connect(lcd_OutputEnergy, &TMPLcdIn::OnInput, this, &TForm_main::lcd_OutputEnergyInput);
}

// Builds the File, View and Help menus. The actions that are kept are stored in members, so other
// code can show, hide or check them.
void TForm_main::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    Options1 = file->addAction(QStringLiteral("&Options"), this, &TForm_main::Options1Click);
    Adjustenergy1 =
        file->addAction(QStringLiteral("Adjust &energy"), this, &TForm_main::Adjustenergy1Click);
    // The energy-adjust entry exists but is hidden at start.
    Adjustenergy1->setVisible(false);
    Energy1 = file->addAction(QStringLiteral("Energy…"), this, &TForm_main::Energy1Click);
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    // A QActionGroup is exclusive by default, so checking one scale unchecks the other two.
    auto* group = new QActionGroup(this);  // owned by the window
    auto scaleAction = [&](int percent) {
        // Each scale action applies the size and saves only WND/Scale. For example, 150 gives the
        // text "150 %" and the call writeScale(150).
        QAction* a = view->addAction(QStringLiteral("%1 %").arg(percent), this, [this, percent] {
            applyScale(percent);
            foptionsFile.writeScale(percent);
        });
        a->setCheckable(true);
        group->addAction(a);
        return a;
    };
    Scale100 = scaleAction(100);
    Scale150 = scaleAction(150);
    Scale200 = scaleAction(200);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = help->addAction(QStringLiteral("&About"), this, &TForm_main::About1Click);
}
