// Control hints: hint text, ShowHint and ParentShowHint on any widget, kept as dynamic
// properties, and the tool tip and status tip made from them.
#include "components/hints.h"

#include <QEvent>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kHint = "kxHint";
constexpr const char* kShowHint = "kxShowHint";
constexpr const char* kParentShowHint = "kxParentShowHint";

// Refreshes the tips of a widget with a hint when it moves to another parent, since it may
// take its ShowHint from there. Owned by the widget it watches.
class THintWatch : public QObject {
public:
    explicit THintWatch(QWidget* w) : QObject(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

void applyTips(QWidget* w) {
    const QVariant h = w->property(kHint);
    if (!h.isValid()) return;  // a widget without a hint keeps the tips it was given
    const QString hint = h.toString();
    w->setToolTip(showHintOf(w) ? hintToolTip(shortHint(hint)) : QString());
    w->setStatusTip(hintStatusTip(longHint(hint)));
}

void applyTipsBelow(QWidget* w) {
    applyTips(w);
    const auto children = w->findChildren<QWidget*>();
    for (QWidget* c : children) applyTips(c);
}

bool THintWatch::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::ParentChange && o->isWidgetType()) {
        applyTipsBelow(static_cast<QWidget*>(o));
    }
    return false;
}
}  // namespace

QString shortHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString hintToolTip(const QString& part) {
    QString t = part;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    if (Qt::mightBeRichText(t)) return Qt::convertFromPlainText(t, Qt::WhiteSpacePre);
    return t;
}

QString hintStatusTip(const QString& part) {
    QString t = part;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\r', u' ');
    t.replace(u'\n', u' ');
    return t;
}

QString hintOf(const QWidget* w) {
    return w->property(kHint).toString();
}

void setHint(QWidget* w, const QString& hint) {
    if (!w->property(kHint).isValid()) new THintWatch(w);  // owned by w
    w->setProperty(kHint, hint);
    applyTips(w);
}

bool showHintOf(const QWidget* w) {
    while (parentShowHintOf(w) && !w->isWindow() && w->parentWidget() != nullptr) {
        w = w->parentWidget();
    }
    const QVariant own = w->property(kShowHint);
    return own.isValid() ? own.toBool() : true;
}

void setShowHint(QWidget* w, bool on) {
    w->setProperty(kShowHint, on);
    w->setProperty(kParentShowHint, false);
    applyTipsBelow(w);
}

bool parentShowHintOf(const QWidget* w) {
    const QVariant v = w->property(kParentShowHint);
    return v.isValid() ? v.toBool() : true;
}

void setParentShowHint(QWidget* w, bool on) {
    if (!on) w->setProperty(kShowHint, showHintOf(w));
    w->setProperty(kParentShowHint, on);
    applyTipsBelow(w);
}
