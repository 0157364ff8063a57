// TForm1, the server's small main window ("KESTRAN"): an identification label, two buttons
// and a LED showing whether the laser is online; it owns the operator windows - the three
// attention windows, the energy calibration window and the protocol window of the serial
// line - and closes only after the shutdown has been announced to the clients.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "server/app/kestranserver.h"

#ifdef KESTRAN_WITH_COMPONENTS
#include "components/mled.h"
using TForm1Led = TMled;
#else
using TForm1Led = QLabel;
#endif

class TForm1 : public QWidget, public TServerUi {
public:
    TForm1();
    ~TForm1() override;

    // Binds the logic (created after the window) and hooks the protocol window.
    void SetServer(TKestranServer* server);

    void Message(const std::string& text, const char* caption) override;
    void ShowCalibration() override;
    void ShowScrubberWarning() override;
    void Attention(TAttention which, bool show) override;
    void LogEvent(tlogevents kind) override;
    void CloseMainWindow() override;
    void StatusChanged() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QMessageBox* makeAttention(const char* heading, const char* text);
    void showOnce(QWidget* w);

    TKestranServer* fserver = nullptr;
    QLabel* flabel = nullptr;
    TForm1Led* fled = nullptr;
    QPushButton* fbutton1 = nullptr;
    QPushButton* fbutton2 = nullptr;
    QMessageBox* fscrubber = nullptr;
    QMessageBox* fhvcharging = nullptr;
    QMessageBox* fbootmode = nullptr;
    QMessageBox* fcalibration = nullptr;
    std::unique_ptr<QPlainTextEdit> fprotocol;  // a window of its own, so no parent
    bool fledon = false;
};
