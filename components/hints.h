// Control hints as the front panel uses them: every widget may carry a hint text and the
// ShowHint and ParentShowHint settings; the hint's short part (up to the first "|") becomes
// the widget's tool tip while hints are shown for it, its long part (after the "|") the
// status tip; a carriage return in a hint is a line break.
#pragma once

#include <QString>

class QWidget;

// Short part of a hint: the text before the first '|', or the whole text without one.
QString shortHint(const QString& hint);
// Long part of a hint: the text after the first '|', or the whole text without one.
QString longHint(const QString& hint);
// A hint part as a tool tip shows it: "\r\n" and "\r" become line breaks. A text that Qt
// would take for rich text is escaped, so that it shows exactly as written.
QString hintToolTip(const QString& part);
// A hint part as one line for a status bar: every line break becomes a space.
QString hintStatusTip(const QString& part);

// The hint text of `w` as set (empty when none was set).
QString hintOf(const QWidget* w);
// Sets the hint text of `w` and refreshes its tool tip and status tip.
void setHint(QWidget* w, const QString& hint);

// Whether `w` shows its hint. A control with ParentShowHint takes its parent's setting; a
// window (or a control without a parent) whose ShowHint was never set shows hints.
bool showHintOf(const QWidget* w);
// Sets ShowHint of `w` and clears its ParentShowHint, as an explicit setting does; every
// descendant that takes its parent's setting follows. Calling it on a window switches the
// hints of the whole window.
void setShowHint(QWidget* w, bool on);

// Whether `w` takes its parent's ShowHint (true unless set otherwise).
bool parentShowHintOf(const QWidget* w);
// Sets ParentShowHint of `w`; turning it off keeps the setting `w` showed until then.
void setParentShowHint(QWidget* w, bool on);
