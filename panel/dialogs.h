// The panel's dialogs: the options dialog with the serial-port list (Tconfigbox), the exit
// confirmation (Texithint), the about box (TAbout) and the non-modal message box (tmbox).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/portname.h"

class TForm_main;

// Entry text of port n in the port list by the probe's answer: "COM<n>" when the port is free
// or is the server's port, "com<n>" when another program holds it, empty when it is absent.
QString portEntry(int n, kx::platform::PortProbe probe, int serverPort);
// Port named by an entry: 0 for "off" and for a text that does not parse.
int portOfEntry(const QString& entry);

class Tconfigbox : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPorts = 50;

    explicit Tconfigbox(TForm_main& owner);

    QGroupBox GroupBox1{QStringLiteral("System"), this};
    QCheckBox CheckBox1{QStringLiteral("Show&Hints"), &GroupBox1};
    QCheckBox CheckBox2{QStringLiteral("&AutoSaveOptions"), &GroupBox1};
    QGroupBox RadioGroup1{QStringLiteral("Port"), this};
    QPushButton BitBtn3{QStringLiteral("OK"), this};
    QPushButton BitBtn1{QStringLiteral("CANCEL"), this};
    QPushButton BitBtn2{QStringLiteral("&Save"), this};

    // The probe used for the list (tests put their own in).
    std::function<kx::platform::PortProbe(int)> probe = &kx::platform::probePort;

    // Rebuilds the port list from the probe and the server's port.
    void buildPortList();
    // Selects the entry of the server's port ("off" when none names it).
    void selectCurrentPort();
    // Sets the check boxes from the panel, rebuilds the list, runs the dialog and takes the
    // options on OK.
    int execute();
    // Takes the options (after OK and by Save).
    void takeOptions();

    QStringList entries() const;
    int selectedIndex() const;
    // Clicks the entry at `index` as the operator would.
    void clickEntry(int index);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TForm_main& fowner;
    std::vector<std::unique_ptr<QRadioButton>> fbuttons;
    bool fselecting = false;
};

// The exit confirmation while the laser works: switch it off and exit (the default), exit
// and leave it running, or stay.
class Texithint : public QDialog {
    Q_OBJECT

public:
    enum Choice { Cancel = 0, LaserOffAndExit = 1, ExitKeepRunning = 2 };

    explicit Texithint(QWidget* parent = nullptr);
    QLabel Label1{QStringLiteral("Laser is working !"), this};
    QLabel Label2{QStringLiteral("Nobody watches it once the panel is closed."), this};
    QPushButton LaserOff{QStringLiteral("Laser off and exit"), this};
    QPushButton KeepRunning{QStringLiteral("Exit, laser keeps running"), this};
    QPushButton CancelButton{QStringLiteral("Cancel"), this};

    // Shows the dialog modally; Escape and closing it are Cancel.
    Choice choose();

protected:
    void showEvent(QShowEvent* e) override;
};

class TAbout : public QDialog {
    Q_OBJECT

public:
    explicit TAbout(TForm_main& owner);
    QLabel Title{QStringLiteral("VelmoraControl"), this};
    QLabel labVelmoraVersion{this};
    QLabel lab_firmware{this};
    QLabel lab_ser{this};
    QLabel lab_kestranVersion{this};
    QLabel label_DLLversion{this};
    QPushButton OKButton{QStringLiteral("OK"), this};

    // Fills the labels from the panel's status copy.
    void fill();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TForm_main& fowner;
};

// The message form of tmbox.
class Tmesbox : public QDialog {
    Q_OBJECT

public:
    explicit Tmesbox(QWidget* parent = nullptr);
    QLabel Label1{this};
    QPushButton but1{QStringLiteral("OK"), this};
};

class tmbox {
public:
    // Shows a message form without waiting; the button hides it.
    void execute(const QString& title, const QString& mess, const QString& buttontxt);
    Tmesbox* form() const { return fform.get(); }
    // Zoom of the forms it shows, as the panel is zoomed.
    void setZoom(double z) { fzoom = z; }

private:
    std::unique_ptr<Tmesbox> fform;
    double fzoom = 1.0;
};
