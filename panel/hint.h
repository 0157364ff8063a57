// Hint texts of the panel's controls as tool tips: "\r" starts a new line and only the text
// before a "|" is shown (the text after it is the long hint).
#pragma once

#include <QString>
#include <QWidget>

inline QString hintText(const QString& hint) {
    QString t = hint.section(QLatin1Char('|'), 0, 0);
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

inline void setHint(QWidget* w, const char* hint) {
    w->setToolTip(hintText(QString::fromLatin1(hint)));
}
