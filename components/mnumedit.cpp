// TMnumedit: numeric edit field.
#include "components/mnumedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

namespace {
constexpr QChar kBackspace{u'\b'};

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A decimal real: optional sign, digits with at most one point (at least one digit), and an
// optional exponent. Nothing else is read (no blanks, no "inf" or "nan").
bool parseDecimal(const QString& token, double& out) {
    const QByteArray b = token.toLatin1();
    const char* s = b.constData();
    const auto n = static_cast<std::size_t>(b.size());
    std::size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    int digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        int exp = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    // Any character left after the grammar was read, such as a blank or a second point, rejects
    // the whole token.
    if (i != n || token.size() != b.size()) return false;
    // std::from_chars takes a leading minus but not a plus, so a plus is skipped here.
    const char* begin = s[0] == '+' ? s + 1 : s;
    double v = 0.0;
    const auto r = std::from_chars(begin, s + n, v);
    // An out-of-range value such as 1e999 fails here, and the caller then falls back to the input
    // default.
    if (r.ec != std::errc() || r.ptr != s + n) return false;
    out = v;
    return true;
}

// A hexadecimal integer of up to 16 digits, read as a 64-bit two's-complement number.
bool parseHex(const QString& digits, double& out) {
    if (digits.isEmpty() || digits.size() > 16) return false;
    std::uint64_t u = 0;
    for (QChar c : digits) {
        int d;
        if (isDigit(c)) {
            d = c.unicode() - u'0';
        } else if (c >= u'a' && c <= u'f') {
            d = 10 + (c.unicode() - u'a');
        } else if (c >= u'A' && c <= u'F') {
            d = 10 + (c.unicode() - u'A');
        } else {
            return false;
        }
        u = (u << 4) | static_cast<std::uint64_t>(d);
    }
    // Sixteen digits fill all 64 bits, so FFFFFFFFFFFFFFFF reads as -1.
    out = static_cast<double>(static_cast<std::int64_t>(u));
    return true;
}
}  // namespace

TMnumedit::TMnumedit(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString());
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Every change of the text, whether typed, pasted or set by code, runs Change, which reads the
    // value back out of the text.
    connect(this, &QLineEdit::textChanged, this, &TMnumedit::Change);
    refreshfvalue();
}

void TMnumedit::setValue(double v) {
    if (v == fvalue) return;  // a NaN never equals: it always counts as a change
    fvalue = v;
    refreshfvalue();
}

void TMnumedit::setPoints(int p) {
    if (p == fpoint) return;
    fpoint = std::clamp(p, 0, 8);
    refreshfvalue();
}

int TMnumedit::digitPositions(int len) const {
    return std::clamp(len, 2, nkind == tnumkind::cshex ? 8 : 10);
}

void TMnumedit::setMaxLength(int len) {
    if (len == floclength) return;
    floclength = digitPositions(len);
    // The limit is the digit positions, plus one for a point when decimals are shown and one for a
    // minus when the value is negative. For example, 5 positions, 2 decimals and -3 give 7.
    fmaxlength = floclength + (fpoint > 0 ? 1 : 0) + (fvalue < 0 ? 1 : 0);
    refreshfvalue();
}

void TMnumedit::setnumedit(double value, int len, int pointCount) {
    fvalue = value;
    finputdefault = value;
    fpoint = std::clamp(pointCount, 0, 8);
    floclength = digitPositions(len);
    fmaxlength = floclength + (fpoint > 0 ? 1 : 0) + (fvalue < 0 ? 1 : 0);
    refreshfvalue();
}

void TMnumedit::refreshfvalue() {
    QString t;
    if (nkind != tnumkind::cshex) {
        const int w = floclength + (fpoint > 0 ? 1 : 0) + (fvalue < 0 ? 1 : 0);
        // For 4 positions and 2 decimals, 3.14159 gives a width of 5 and the text " 3.14". Longer
        // output is cut to its left w characters.
        t = QString::asprintf("%*.*f", w, fpoint, fvalue).left(w);
    } else {
        // Whole number, magnitude in hex (held within the 64-bit range).
        const double r = std::isnan(fvalue) ? 0.0 : std::nearbyint(fvalue);
        const double mag = std::min(std::fabs(r), 9223372036854775807.0);
        // Casting a double of 2^63 or more to a 64-bit integer would be out of range, so the
        // largest magnitude is used instead. For 4 positions, -26 becomes 001A and then -001A.
        const auto m = mag >= 9223372036854775807.0 ? std::uint64_t{0x7FFFFFFFFFFFFFFF}
                                                    : static_cast<std::uint64_t>(mag);
        t = QString::number(m, 16).toUpper().rightJustified(floclength, u'0');
        if (r < 0) t.prepend(u'-');
    }
    setText(t);
}

bool TMnumedit::keyAccepted(QChar key) const {
    // Backspace and digits pass for every kind. csword takes nothing else, integer kinds add the
    // minus, cspoint adds comma, point and minus, and cshex adds the minus and A to F in either
    // case.
    if (key == kBackspace || isDigit(key)) return true;
    switch (nkind) {
        case tnumkind::csword:
            return false;
        case tnumkind::csinteger:
        case tnumkind::cslong:
            return key == u'-';
        case tnumkind::cspoint:
            return key == u',' || key == u'-' || key == u'.';
        case tnumkind::cshex:
            return key == u'-' || (key >= u'A' && key <= u'F') || (key >= u'a' && key <= u'f');
    }
    return false;
}

void TMnumedit::incmaxlength() {
    const QString t = text();
    // Leaves room for one more character, the minus or point about to be typed; Change later
    // recomputes the limit from the text.
    fmaxlength = floclength + (t.contains(u'.') ? 1 : 0) + (t.contains(u'-') ? 1 : 0) + 1;
}

void TMnumedit::filterKey(QChar& key) {
    if (!keyAccepted(key)) key = QChar();
    // A comma becomes a point only after the kind check, so only cspoint accepts it.
    if (key == u'-' && !fminus) key = QChar();
    if (key == u',') key = QChar(u'.');
    // With a selection, an existing point or minus may be the text being replaced, so duplicates
    // are left for clearminuspoint to remove.
    if (!hasSelectedText()) {
        if (key == u'.' && text().contains(u'.')) key = QChar();
        if (key == u'-' && text().contains(u'-')) key = QChar();
    }
    if (key == u'-' || key == u'.') incmaxlength();
}

void TMnumedit::insertLimited(const QString& s) {
    // Room is the limit minus the characters that stay after the selection is replaced. With a
    // limit of 5, five characters and two selected, pasting 1234 inserts 12.
    const int room =
        fmaxlength - (static_cast<int>(text().size()) - static_cast<int>(selectedText().size()));
    if (room <= 0 || s.isEmpty()) return;
    insert(s.left(room));
}

void TMnumedit::pasteLimited(QClipboard::Mode mode) {
    if (isReadOnly()) return;
    const QClipboard* cb = QApplication::clipboard();
    if (cb == nullptr) return;
    QString s = cb->text(mode);
    // Line breaks become blanks so the text stays on one line; mystrtoint then reads only the
    // first blank-free token.
    s.replace(u'\n', u' ').replace(u'\r', u' ');
    insertLimited(s);
}

void TMnumedit::keyPressEvent(QKeyEvent* e) {
    // The standard paste is taken over so that clipboard text also passes through the length
    // limit.
    if (e->matches(QKeySequence::Paste)) {
        pasteLimited(QClipboard::Clipboard);
        e->accept();
        return;
    }
    QChar key;
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Only a plain backspace or a single printable character goes through the filter. Arrows,
    // Delete and shortcuts are left to QLineEdit.
    if (e->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
        key = kBackspace;
    } else if (mods == Qt::NoModifier && e->text().size() == 1 && e->text()[0].isPrint()) {
        key = e->text()[0];
    } else {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The handler sees the raw key and may change or clear it, but filterKey still applies
    // afterwards.
    if (OnKeyPress) OnKeyPress(*this, key);
    filterKey(key);
    // The event is accepted even when the key is dropped, so it does not reach the parent.
    e->accept();
    if (key.isNull()) return;
    if (key == kBackspace) {
        backspace();
    } else {
        insertLimited(QString(key));
    }
}

void TMnumedit::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* a : menu->actions()) {
        // The standard menu's paste entry is rewired to the length-limited paste. The menu is
        // deleted when exec returns.
        if (a->objectName() == QLatin1String("edit-paste")) {
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] { pasteLimited(QClipboard::Clipboard); });
        }
    }
    menu->exec(e->globalPos());
}

void TMnumedit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        // Pasting the selection goes through the length limit like every other paste.
        if (QApplication::clipboard()->supportsSelection()) pasteLimited(QClipboard::Selection);
        // The event is accepted even without selection support, so QLineEdit does not paste on its
        // own.
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void TMnumedit::clearminuspoint() {
    QString s = text();
    if (s.isEmpty()) return;
    int caret = cursorPosition();
    int i = 0;
    while (i < s.size() - 1 && s[i] == u' ') ++i;
    // One misplaced minus is removed per call, so " 1-2" becomes " 12". The caret moves left when
    // the removed character stood before it.
    const auto m = s.indexOf(u'-', i + 1);
    if (m >= 0) {
        s.remove(m, 1);
        if (m < caret) --caret;
    }
    int j = i;
    if (j < s.size() && s[j] == u'-') ++j;
    const auto p1 = s.indexOf(u'.', j);
    if (p1 >= 0) {
        const auto p2 = s.indexOf(u'.', p1 + 1);
        if (p2 >= 0) {
            s.remove(p2, 1);
            if (p2 < caret) --caret;
        }
    }
    if (s != text()) {
        // setText fires textChanged again, and the ChangingActiv guard in Change ignores that
        // nested call.
        setText(s);
        setCursorPosition(std::clamp(caret, 0, static_cast<int>(s.size())));
    }
}

void TMnumedit::cleanspace() {
    QString s = text();
    const int caret = cursorPosition();
    int k = 0;
    while (s.size() - k > 2 && s[k] == u' ') ++k;
    if (k == 0) return;
    s.remove(0, k);
    setText(s);
    setCursorPosition(std::clamp(caret - k, 0, static_cast<int>(s.size())));
}

double TMnumedit::mystrtoint(const QString& s) {
    finputerror = false;
    int b = 0;
    while (b < s.size() && s[b] == u' ') ++b;
    // Empty or all-blank text reads as 0 and is not flagged as an input error.
    if (b == s.size()) return 0.0;
    const auto e = s.indexOf(u' ', b);
    const QString token = s.mid(b, e < 0 ? -1 : e - b);
    double v = 0.0;
    bool ok;
    if (nkind == tnumkind::cshex) {
        const bool neg = token.startsWith(u'-');
        ok = parseHex(neg ? token.mid(1) : token, v);
        if (neg) v = -v;
    } else {
        ok = parseDecimal(token, v);
    }
    if (!ok) {
        finputerror = true;
        // Text that is not a number gives the input default and sets finputerror; the text itself
        // stays as typed.
        return finputdefault;
    }
    return v;
}

void TMnumedit::Change() {
    // Guards against the nested textChanged that clearminuspoint and cleanspace cause through
    // setText.
    if (ChangingActiv) return;
    ChangingActiv = true;
    clearminuspoint();
    cleanspace();
    double v = mystrtoint(text());
    if (nkind == tnumkind::csword) {
        // Only csword and csinteger are clamped, to the 16-bit unsigned and signed ranges; the
        // other kinds keep the value as read.
        v = std::clamp(v, 0.0, 65535.0);
    } else if (nkind == tnumkind::csinteger) {
        v = std::clamp(v, -32768.0, 32767.0);
    }
    fvalue = v;
    const QString t = text();
    // The limit is recomputed from the point and minus actually in the text, so the extra slot
    // added by incmaxlength goes away again once that character is deleted.
    const int want = floclength + (t.contains(u'.') ? 1 : 0) + (t.contains(u'-') ? 1 : 0);
    if (want != fmaxlength) fmaxlength = want;
    ChangingActiv = false;
    emit OnChange();
}
