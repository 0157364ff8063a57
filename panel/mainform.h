// TForm_main: the panel's front-panel window. It registers its message port with the client
// library, reads the server's notifications at most once per frame (25 a second), refreshes
// its status copy and updates what changed for each of them in order, and sends every
// operator action through lascommand, following each one to its answer. The dialogs it opens
// are in dialogs.h; the display and command rules are in mainform_display.cpp and
// mainform_commands.cpp.
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "clientlib/lasdef/lasdef.h"
#include "components/inputbox.h"
#include "components/mgauge.h"
#include "components/mlcd.h"
#include "components/mled.h"
#include "components/mpanel.h"
#include "components/mplcd.h"
#include "components/mplcdin.h"
#include "panel/kestlibapi.h"
#include "panel/paneloptions.h"

class Tconfigbox;
class Texithint;
class TAbout;
class tmbox;
class TEnergyWindow;

// The accepted range of a command's value (the first field of its parameter), from the
// protocol table; 0..0 for a command without a value.
struct TValueRange {
    double lo = 0.0;
    double hi = 0.0;
};
TValueRange commandRange(std::uint16_t code);
// The input box's prompt: "<what> in <unit>, <lo> to <hi>" (without " in <unit>" when empty).
QString inputPrompt(const QString& what, const QString& unit, TValueRange r, int decimals);

// The window message an outside tool may post to switch the all-enabled override.
inline constexpr std::uint32_t RequestMsgID = 2258;

// The window colour of the panel (RGB 236, 236, 255).
inline constexpr QRgb kPanelColor = 0xFFECECFF;

// "VelmoraControl 64 - 1 V <version>  <flag words>": the flag words of `flags` that are set in
// `mask` too, in the order Debug, InfoInferred, Patched, PreRelease, PrivateBuild,
// SpecialBuild (bits 0..5), each followed by two blanks.
QString panelCaption(const QString& version, unsigned flags, unsigned mask);

class TForm_main : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 451;
    // The front panel (268) with the fault line and the message line below the status line.
    static constexpr int kClientHeight = 316;
    // With the error panels below.
    static constexpr int kClientHeightErrors = 403;
    static constexpr std::uint16_t kLastCommandNr = 65520;
    // One frame: notifications are read and the panel repainted at most this often.
    static constexpr std::chrono::milliseconds kFrame{50};
    // Frames a TX or RX flash keeps its LED lit.
    static constexpr int kFlashHold = 2;
    // How long a refusal stays in the message line.
    static constexpr std::chrono::milliseconds kMessageTime{6000};
    // How long "Laser off and exit" waits for the laser-off command's final event.
    static constexpr std::chrono::milliseconds kExitWait{2000};

    // The creation step: state, caption, options, message port, placement, colours.
    TForm_main(const TKestlibApi& api, const TPanelOptionsFile& options, QWidget* parent = nullptr);
    ~TForm_main() override;

    // The initialisation step, after the dialogs exist. False when the program must end
    // (registration table full).
    bool initialise();

    // Scales the front panel (the client area and every control in it) to `percent` (100,
    // 150, 200) of its design size; the seven-segment glyphs grow by whole factors only.
    void applyScale(int percent);
    int scale() const { return fscale; }

    // Sends one command and advances the command number (1..65520, then 1 again); the
    // command is followed to its final event. Returns the library's result (0 = taken).
    std::uint16_t lascommand(std::uint16_t code, tparam param = tparam{});

    // One message from the port: the server's notification, RequestMsgID, or others (ignored).
    void handleMessage(std::uint32_t msg, std::uint32_t wparam, std::uint32_t lparam);
    // Reads the port (the notifier's handler); later messages are read once per frame.
    void readPort();
    // The frame timer's handler: shows what was latched, reads the port again or sleeps.
    void frameTick();
    bool framePending() const { return fframe.isActive(); }

    // --- status display ---
    void statusRefresh();
    void displayUpdate();
    void blinkStep(bool phaseOn);
    void enableDevices();
    void updatePortLabel();
    void buttonRules();
    // Every state indication as unknown (no connection): LEDs grey, displays blank, operating
    // buttons disabled; only LASER OFF stays.
    void showUnknown();

    // --- operator actions (the buttons' and keys' handlers) ---
    void btn_lasonClick();
    void btn_lasoffClick();
    void btn_repClick();
    void btn_quantClick();
    void btn_offClick();
    void btn_exttrigClick();
    void btn_hvuClick();
    void btn_hvdClick();
    void btn_hvuuClick();
    void btn_hvddClick();
    void btn_shutterClick();
    void btn_attuClick();
    void btn_attdClick();
    void btn_attuuClick();
    void btn_attddClick();
    void led_pemerrorClick();
    void LCD_HzClick();
    void LCD_quantClick();
    void lcd_attInput();
    void lcd_OutputEnergyInput();
    void Adjustenergy1Click();
    void Options1Click();
    void About1Click();
    // "Energy…": shows the pulse-energy window (one for the panel's lifetime).
    void Energy1Click();

    // --- state, for the dialogs and tests ---
    bool initialised() const { return finitialised; }
    bool noConnection() const { return fnoconnection; }
    // The fault line and the message line as plain text.
    QString faultLineText() const { return ffaulttext; }
    QString messageText() const;
    // "Laser off and exit" is waiting for the laser-off command's final event.
    bool exitPending() const { return fexitnr != 0; }
    // The wait for the laser-off command ran out (the timer's handler).
    void exitWaitExpired();
    std::uint16_t commandNr() const { return fcommandnr; }
    void setCommandNr(std::uint16_t n) { fcommandnr = n; }
    std::uint8_t hvShadow() const { return fhvshadow; }
    void setHvShadow(std::uint8_t v) { fhvshadow = v; }
    float attShadow() const { return fattshadow; }
    void setAttShadow(float v) { fattshadow = v; }
    int hvWaitCounter() const { return fhvwait; }
    bool allEnabled() const { return fallenabled; }
    bool optionsChanged() const { return foptionschanged; }
    void setOptionsChanged(bool on) { foptionschanged = on; }
    // Main/ShowHint: the window-wide ShowHint of the panel.
    bool showHints() const;
    void setShowHints(bool on);
    const TKestranStatus& laserStatus() const { return fstatus; }
    const tstatusrec* statusRecord() const { return fstatusrec; }
    const TLaserStatus2& laserStatus2() const;
    QString laserTypeText() const { return flastyp; }
    std::uint32_t handle() const { return fhandle; }
    int clientHeight() const { return fclientHeight; }
    int beepCount() const { return fbeeps; }
    // Writes the options file now (the "Save" of the options dialog).
    bool writeOptions();
    const TPanelOptionsFile& optionsFile() const { return foptionsFile; }
    Tconfigbox* configbox() const { return fconfig.get(); }
    Texithint* exithint() const { return fexit.get(); }
    TAbout* aboutbox() const { return fabout.get(); }
    tmbox* tmbox1() const { return fmbox.get(); }
    TEnergyWindow* energyWindow() const { return fenergy.get(); }
    TInputBox& InBox() { return fInBox; }

    // Message boxes ("Error" and the like); tests may answer them themselves.
    std::function<void(const QString& title, const QString& text)> OnMessageBox;

    // --- controls ---
    QWidget* client = nullptr;
    TMled *led_lready, *led_lon, *led_freq, *led_quant, *led_exttrigger;
    TMLCD *LCD_Hz, *LCD_quant;
    QLabel *lab_impz, *lab_count, *lab_automode;
    QLabel *lab_impzCaption, *lab_countCaption;
    TMGauge* gauge_temperature;
    QLabel* lab_temperatureValue;
    TMGauge* Gauge_hv;
    QLabel* Label_85;
    TMPLCD* LCD_TubeEnergy;
    QToolButton* btn_shutter;
    TMled* led_shutter;
    QLabel* lab_shutter;
    TMPLcdIn *lcd_att, *lcd_OutputEnergy;
    TMGauge* Gauge_att;
    TMPanel *Panel_Stat_error, *Panel_Op_Error;
    TMled *led_stat_err, *led_box, *led_temp;
    QLabel *lab_stat_err, *lab_box, *lab_temp;
    TMled *led_op_err, *led_hvtemp, *led_temperature, *led_power1, *led_power2;
    QLabel *lab_op_err, *lab_hvtemp, *lab_temperature, *lab_power1, *lab_power2;
    TMled* led_loop;
    TMled *led_pemerror, *led_cpu, *led_ee, *led_stepperError;
    QLabel *lab_pemerror, *lab_cpu, *lab_ee, *lab_stepper;
    QLabel *Label_lastyp, *label_com;
    TMled *led_tx, *LED_RX;
    // Every active fault, interlock and warning in words; below it the answer to a refused
    // command for a few seconds.
    QLabel *lab_faults, *lab_message;
    QToolButton *btn_lason, *btn_lasoff, *btn_rep, *btn_quant, *btn_off, *btn_exttrig;
    QToolButton *btn_hvu, *btn_hvd, *btn_hvuu, *btn_hvdd;
    QToolButton *btn_attuu, *btn_attu, *btn_attd, *btn_attdd;
    QAction *Adjustenergy1, *Options1, *About1, *Energy1;
    QAction *Scale100, *Scale150, *Scale200;

signals:
    // Every decoded notification of the server, after its dispatch: event code, datum, and
    // the requester's command number and command code.
    void OnNotification(std::uint8_t event, std::uint8_t datum, std::uint16_t commandnr,
                        std::uint16_t command);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildMenu();
    int drainPort();
    void eventDispatch(std::uint8_t event, std::uint8_t datum, std::uint16_t commandnr,
                       std::uint16_t command);
    void commandAnswered(std::uint8_t event, std::uint8_t datum, std::uint16_t commandnr,
                         std::uint16_t command);
    void setFlash(TMled* led, int which, bool on);
    void showMessage(const QString& text);
    // The message in the line's width: the end elided, the whole text in the hint.
    void fitMessage();
    void updateFaultLine();
    void updateErrorPanels();
    bool errorPanelsWanted() const;
    void restoreKnown();
    void setHintIfChanged(QWidget* w, const QString& hint);
    void keepOnScreen();
    void scaleMenusAndDialogs(double f);
    void startLaserOffExit();
    void finishExit();
    void beep();
    void message(const QString& title, const QString& text);
    void fatalClose(const QString& text);
    void setClientHeight(int h);
    void setStatusLine(const QString& text, int points);
    bool handleKey(int key);
    void sendHv(std::uint8_t percent);
    void sendAtt(float ratio);
    std::uint32_t statusFlags() const;
    std::uint32_t errorFlags() const;

    TKestlibApi fapi;
    TPanelOptionsFile foptionsFile;
    std::uint32_t fhandle = 0;
    int fportFd = -1;
    std::unique_ptr<QSocketNotifier> fnotifier;
    std::uint32_t fmessagenr = 0;
    tstatusrec* fstatusrec = nullptr;
    TKestranStatus fstatus{};
    TLaserStatus2* fstatus2 = nullptr;
    bool finitialised = false;
    bool fnoconnection = true;
    std::uint16_t fcommandnr = 1;
    std::uint8_t fhvshadow = 0;
    float fattshadow = 0.0F;
    bool fkeepshadows = false;
    int fhvwait = 0;
    bool fallenabled = false;
    // A 69 or 81 came (or nothing yet since the start or the server's end): the next status
    // that shows the line online ends the no-connection state.
    bool fawaitstatus = true;
    bool fshowingunknown = false;
    // What the widgets show now: a notification whose status is the same changes nothing.
    TKestranStatus fshownstatus{};
    TLaserStatus2 fshownstatus2{};
    int fshownhvwait = -1;
    bool fshowndirty = true;
    int fstatuspoints = 0;                     // the status line's font size
    std::map<const QWidget*, QString> fhints;  // the hint last set by the display
    bool fclientsized = false;
    // Commands sent and not yet answered, by command number (a small ring).
    struct TSent {
        std::uint16_t nr = 0;
        std::uint16_t code = 0;
        QString action;
    };
    std::array<TSent, 16> fsent{};
    std::size_t fsentnext = 0;
    // Reading the port once per frame. The TX and RX LEDs show traffic: a flash lights its LED
    // for at least kFlashHold frames, so that a line polled steadily keeps it lit instead of
    // repainting it every frame, and it goes dark two frames after the traffic stops.
    QTimer fframe;
    QElapsedTimer fframeclock;  // since the last reading of the port
    bool fdraining = false;
    std::array<int, 2> fflashhold{};  // frames the TX/RX LED stays lit after its last flash
    std::array<bool, 2> fflashoff{};  // its flash ended; dark when the hold has run out
    QString ffaulttext;
    QString ffaulthtml = QStringLiteral("?");
    QTimer fmessagetimer;
    QString fmessage;           // the message line's whole text
    std::uint16_t fexitnr = 0;  // the laser-off command of "Laser off and exit"
    bool fexitconfirmed = false;
    QTimer fexittimer;
    QString flastyp;
    bool foptionschanged = false;
    int fxpos = 0;
    int fypos = 0;
    int fscale = 100;
    int fclientHeight = kClientHeight;
    int fbeeps = 0;
    bool fclosing = false;
    TInputBox fInBox;
    std::unique_ptr<Tconfigbox> fconfig;
    std::unique_ptr<Texithint> fexit;
    std::unique_ptr<TAbout> fabout;
    std::unique_ptr<tmbox> fmbox;
    std::unique_ptr<TEnergyWindow> fenergy;
};
