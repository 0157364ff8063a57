// TForm1, the server's small main window ("KESTRAN"): an identification label, two buttons
// and a LED showing whether the laser is online; it owns the operator windows - the three
// attention windows, the energy calibration window and the protocol window of the serial
// line - and closes only after the shutdown has been announced to the clients.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "components/mled.h"
#include "server/app/attention.h"
#include "server/app/energycalform.h"
#include "server/app/kestranserver.h"
#include "server/app/protocolwindow.h"

class TForm1 : public QWidget, public TServerUi {
public:
    TForm1();
    ~TForm1() override;

    // Binds the logic (created after the window): the calibration window and the protocol
    // window.
    void SetServer(TKestranServer* server);

    void Message(const std::string& text, const char* caption) override;
    void ShowCalibration() override;
    void RefreshCalWindow() override;
    void ShowScrubberWarning() override;
    void Attention(TAttention which, bool show) override;
    void LogEvent(tlogevents kind) override;
    void CloseMainWindow() override;
    void StatusChanged() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    TKestranServer* fserver = nullptr;
    QLabel* flabel = nullptr;
    TMled* fled = nullptr;
    QPushButton* fbutton1 = nullptr;
    QPushButton* fbutton2 = nullptr;
    // Windows of their own (no parent), owned here.
    TAttentionDialogs fattention;
    std::unique_ptr<TenergyCalForm> fcalibration;
    Tfprot fprotocol;
    bool fledon = false;
};
