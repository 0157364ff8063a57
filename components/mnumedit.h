// TMnumedit: a one-line edit for a single number. Filters the keys by number kind, keeps at
// most one leading minus and one decimal point, re-reads its value after every change of the
// text, limits the number of digit positions, and falls back to a default value (flagging an
// input error) when the text is not a number.
#pragma once

#include <QChar>
#include <QClipboard>
#include <QLineEdit>
#include <cstdint>
#include <functional>

enum class tnumkind : std::uint8_t { csword, csinteger, cspoint, cshex, cslong };

class TMnumedit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMnumedit(QWidget* parent = nullptr);

    tnumkind NumKind() const { return nkind; }
    void setNumKind(tnumkind k) { nkind = k; }  // does not reformat
    double value() const { return fvalue; }
    void setValue(double v);
    int points() const { return fpoint; }
    void setPoints(int p);  // 0..8
    // Characters the field takes (digit positions plus room for a point and a minus).
    int MaxLength() const { return fmaxlength; }
    // Sets the number of digit positions: 2..10 (2..8 for cshex).
    void setMaxLength(int len);
    int loclength() const { return floclength; }
    bool inputerror() const { return finputerror; }
    bool minus() const { return fminus; }
    void setMinus(bool on) { fminus = on; }
    double inputdefault() const { return finputdefault; }
    void setInputdefault(double v) { finputdefault = v; }

    // Sets value and default, decimals and digit positions at once, and shows the value.
    void setnumedit(double value, int len, int pointCount);

    // Sees every typed character before the filtering and may change it (null = no key).
    std::function<void(TMnumedit& sender, QChar& key)> OnKeyPress;

signals:
    // The text changed and the value has been read from it.
    void OnChange();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Change();
    void refreshfvalue();
    void clearminuspoint();
    void cleanspace();
    double mystrtoint(const QString& s);
    void incmaxlength();
    void filterKey(QChar& key);
    bool keyAccepted(QChar key) const;
    void insertLimited(const QString& s);
    void pasteLimited(QClipboard::Mode mode);
    int digitPositions(int len) const;

    tnumkind nkind = tnumkind::csword;
    double fvalue = 0.0;
    int fpoint = 0;
    int floclength = 2;
    bool finputerror = false;
    bool fminus = true;
    double finputdefault = 0.0;
    bool ChangingActiv = false;
    int fmaxlength = 2;
};
