// The attention windows of the server's screen: scrubber change, HV charging error and boot
// mode. Each is shown without being modal (the server keeps polling), always on top, centred
// on the screen, in bold Arial, with a centred heading above its text and an "OK" that
// closes it; showing one that is already visible changes nothing.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "server/link/lascontrol.h"

class TAttentionDialog : public QDialog {
public:
    // heading may be empty (no heading label); texts may hold "\r\n" line breaks.
    TAttentionDialog(const char* heading, const char* text, QWidget* parent = nullptr);

    // Shows the window unless it is already visible.
    void showOnce();
    QLabel* heading() const { return fheading; }
    QLabel* text() const { return ftext; }
    QPushButton* okButton() const { return fok; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* fheading = nullptr;
    QLabel* ftext = nullptr;
    QPushButton* fok = nullptr;
};

// The three windows, as the server's windows use them.
class TAttentionDialogs {
public:
    // Windows of their own (no parent), owned here.
    TAttentionDialogs();

    void ShowScrubberWarning() { fscrubber.showOnce(); }
    // The link controller's request: show, or close when it is visible.
    void Attention(TAttention which, bool show);

    TAttentionDialog& Scrubber() { return fscrubber; }
    TAttentionDialog& HVCharging() { return fhvcharging; }
    TAttentionDialog& Bootmode() { return fbootmode; }

private:
    TAttentionDialog fscrubber, fhvcharging, fbootmode;
};
