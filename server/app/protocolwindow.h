// Tfprot, the window of the serial line's traffic log ("Communicationlog"): resizable,
// 495 x 207 at first, one read-only text box in a fixed-pitch font without line wrap and with
// both scroll bars, and a "Save…" action that writes the lines to a file. It follows the
// log (TComprot) and tells the log when the operator closes it, so that the published
// visibility is the window's own.
#pragma once

#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "server/link/comprot.h"

class Tfprot : public QWidget {
public:
    Tfprot();
    ~Tfprot() override;

    // Hooks the log's show, close, clear and new lines to this window.
    void Attach(TComprot* log);

    QPlainTextEdit* Memo1() const { return fmemo; }
    QToolButton* SaveButton() const { return fsave; }
    // Writes every line of the text box, each ended by "\n"; false when it cannot be written.
    bool SaveTo(const QString& fileName) const;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void saveAs();

    TComprot* flog = nullptr;
    QPlainTextEdit* fmemo = nullptr;
    QToolButton* fsave = nullptr;
};
