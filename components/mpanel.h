// The panel base of the display components: bevels, border, background colour, alignment
// and the mouse notifications every component publishes.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

enum class TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum class TBorderStyle : std::uint8_t { bsNone, bsSingle };
// Alignment within the parent; anything but alNone means the parent manages the size.
enum class TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TMPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMPanel(QWidget* parent = nullptr);

    TBevelCut BevelInner() const { return fbevelinner; }
    void setBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return fbevelouter; }
    void setBevelOuter(TBevelCut v);
    int BevelWidth() const { return fbevelwidth; }
    void setBevelWidth(int v);  // at least 1
    int BorderWidth() const { return fborderwidth; }
    void setBorderWidth(int v);  // at least 0
    TBorderStyle BorderStyle() const { return fborderstyle; }
    void setBorderStyle(TBorderStyle v);
    QColor Color() const { return fcolor; }
    void setColor(QColor c);
    TAlign Align() const { return falign; }
    void setAlign(TAlign a);

    // The control's own Enabled setting. A disabled parent stops input to the control but
    // does not change how it shows its state.
    bool ownEnabled() const { return !testAttribute(Qt::WA_ForceDisabled); }

    // Pixels of the single border on each side (1 when BorderStyle is bsSingle).
    int singleBorder() const { return fborderstyle == TBorderStyle::bsSingle ? 1 : 0; }

    // Hint text, ShowHint and ParentShowHint (components/hints.h): the hint's short part is
    // the tool tip while hints are shown; ParentShowHint (the default) takes the parent's.
    QString Hint() const;
    void setHint(const QString& hint);
    bool ShowHint() const;
    void setShowHint(bool on);
    bool ParentShowHint() const;
    void setParentShowHint(bool on);

signals:
    void OnClick();
    void OnDblClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    // Called after a bevel or border setting changed (the new value is already stored).
    virtual void panelBordersChanged() {}
    // Paints the single border, the outer bevel, the border width, the inner bevel and
    // the background, as a panel does, over the control or over `r`.
    void paintPanel(QPainter& p) const { paintPanel(p, rect()); }
    void paintPanel(QPainter& p, QRect r) const;

    // A plain panel paints itself (paintPanel); the components paint their own content.
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    TBevelCut fbevelinner = TBevelCut::bvNone;
    TBevelCut fbevelouter = TBevelCut::bvNone;
    int fbevelwidth = 1;
    int fborderwidth = 0;
    TBorderStyle fborderstyle = TBorderStyle::bsNone;
    QColor fcolor;
    TAlign falign = TAlign::alNone;
};
