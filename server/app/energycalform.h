// TenergyCalForm, the server's energy calibration window ("Calibrate Energy"): fixed border,
// always on top, shown without being modal. Panel1 (firmware below 189) takes a reference
// for "OK"; Panel2 (189 and above) has "CAL", the HV buttons and the HV display. Refusals are
// boxes captioned "ERROR", modal to this window and opened from the click handler, so the
// server keeps polling while one waits for the operator.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <string>
#include <vector>

#include "components/mnumedit.h"
#include "server/app/energycal.h"

class TenergyCalForm : public QDialog {
public:
    explicit TenergyCalForm(TEnergyCal& cal);

    // The calibration command: initial values and layout, then shown (a visible window is
    // only raised).
    void ShowCalibration();
    // Laser status event: the HV display of Panel2.
    void RefreshCalWindow();

    // The controls, for the program and its tests.
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    TMnumedit* Mnumedit1 = nullptr;
    TMnumedit* Mnumedit2 = nullptr;
    QPushButton* btn_ResetCal = nullptr;
    QPushButton* btn_ResetCal2 = nullptr;
    QPushButton* BitBtn1 = nullptr;    // OK
    QPushButton* Btn_Exit = nullptr;   // CANCEL
    QPushButton* BitBtn3 = nullptr;    // CAL
    QPushButton* BitBtn4 = nullptr;    // 100% HV
    QPushButton* BitBtn5 = nullptr;    // 0% HV
    QPushButton* btn_close = nullptr;  // CLOSE
    QLabel* Lab_HV = nullptr;

    // The refusal box waiting for the operator, if any.
    QWidget* OpenMessage() const { return fbox; }

protected:
    void done(int r) override;

private:
    void FormShow();
    void BitBtn1Click();
    void BitBtn3Click();
    // Opens the refusal boxes one after the other; then closes the window when asked to.
    void showMessages(std::vector<std::string> texts, bool closeAfter);
    void nextMessage();

    TEnergyCal& fcal;
    std::deque<std::string> fpending;
    bool fcloseAfter = false;
    QWidget* fbox = nullptr;
};
