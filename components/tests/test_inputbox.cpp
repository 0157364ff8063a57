// TInputBox: outcomes of execute, the range check with its message, number kinds and
// placement of the form.
#include "components/inputbox.h"
#include "modaldriver.h"

#include <QMessageBox>
#include <QtTest>

// These declarations let the two enums be used as QTest columns and read back with QFETCH.
Q_DECLARE_METATYPE(intype)
Q_DECLARE_METATYPE(tnumkind)

namespace {
// Types `keys` into the form's edit (replacing its text) and presses `finish`.
ModalDriver::Step typeInto(const QString& keys, Qt::Key finish) {
    // keys and finish are captured by value, because the step runs later from the driver's timer.
    // A window that is not a Tbox is left open, and ModalDriver then closes it and counts it as
    // unexpected.
    return [keys, finish](QWidget* w) {
        auto* form = qobject_cast<Tbox*>(w);
        if (form == nullptr) return;
        // Selecting everything first lets the typed keys replace the initial value that execute
        // put into the edit.
        form->Mnumedit1.selectAll();
        QTest::keyClicks(&form->Mnumedit1, keys);
        // Return or Enter ends the form with OK, and Escape cancels it.
        QTest::keyClick(&form->Mnumedit1, finish);
    };
}
}  // namespace

class TestInputBox : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void outcomes_data();
    void outcomes();
    void outOfRangeAsksAgain();
    void numberKinds_data();
    void numberKinds();
    void formSetup();
    void promptAndZoom_data();
    void promptAndZoom();
};

// The prompt (what to enter, its unit and range) stands above the edit in a taller form; the
// form takes the zoom of the window that opens it.
void TestInputBox::promptAndZoom_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("client");
    // A prompt adds 22 to the height, 103 becomes 125, and the zoom scales both sides. Worked
    // example at 150 %: 277 × 1.5 = 415.5 gives 416, and 125 × 1.5 = 187.5 gives 188.
    QTest::newRow("no prompt") << QString() << 1.0 << QSize(277, 103);
    QTest::newRow("prompt") << QStringLiteral("Repetition rate in Hz, 0 to 200") << 1.0
                            << QSize(277, 125);
    QTest::newRow("prompt at 200 %")
        << QStringLiteral("Repetition rate in Hz, 0 to 200") << 2.0 << QSize(554, 250);
    QTest::newRow("prompt at 150 %")
        << QStringLiteral("Pulses per burst, 0 to 65535") << 1.5 << QSize(416, 188);
}

void TestInputBox::promptAndZoom() {
    QFETCH(QString, prompt);
    QFETCH(double, zoom);
    QFETCH(QSize, client);
    TInputBox box;
    box.setInbox_prompt(prompt);
    box.setZoom(zoom);
    QString shown;
    bool visible = false;
    QSize size;
    int editTop = 0, promptBottom = 0;
    // The step runs inside execute, while the form's modal loop is active. It reads the form into
    // these locals by reference and then rejects the form, so execute returns before the
    // comparisons.
    ModalDriver driver({[&](QWidget* w) {
        auto* form = qobject_cast<Tbox*>(w);
        if (form == nullptr) return;
        shown = form->Prompt.text();
        visible = form->Prompt.isVisible();
        size = form->size();
        editTop = form->Mnumedit1.y();
        promptBottom = form->Prompt.geometry().bottom();
        form->reject();
    }});
    (void)box.execute(QStringLiteral("Input repetition rate"), 10, 3, 0, intype::tword);
    QCOMPARE(shown, prompt);
    QCOMPARE(visible, !prompt.isEmpty());
    QCOMPARE(size, client);
    // With a prompt, the edit must start below the prompt's bottom edge.
    if (!prompt.isEmpty()) QVERIFY(editTop > promptBottom);
}

void TestInputBox::defaults() {
    TInputBox box;
    QCOMPARE(box.inbox_yesbut(), QStringLiteral("OK"));
    QCOMPARE(box.inbox_nobut(), QStringLiteral("CANCEL"));
    QVERIFY(box.inbox_minus());
    QVERIFY(!box.inbox_minmax());
    QCOMPARE(box.inbox_min(), 0.0);
    QCOMPARE(box.inbox_max(), 100.0);
    // -1 is what a fresh box holds for both positions, and fresult is mrNone before any execute.
    QCOMPARE(box.Xpos(), -1);
    QCOMPARE(box.Ypos(), -1);
    QCOMPARE(box.fresult(), TInputBox::mrNone);
}

void TestInputBox::outcomes_data() {
    QTest::addColumn<intype>("mode");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("finish");
    QTest::addColumn<double>("result");
    QTest::addColumn<int>("fresult");
    // result is what execute returns. A cancelled or unparsable entry returns the initial value
    // 5.0 unchanged, and a lone "-" gives mrIgnore.
    QTest::newRow("OK by Enter") << intype::tlong << "42" << int(Qt::Key_Return) << 42.0
                                 << TInputBox::mrOk;
    QTest::newRow("cancel by Escape")
        << intype::tlong << "42" << int(Qt::Key_Escape) << 5.0 << TInputBox::mrCancel;
    QTest::newRow("not a number") << intype::tlong << "-" << int(Qt::Key_Return) << 5.0
                                  << TInputBox::mrIgnore;
    QTest::newRow("real") << intype::treal << "2.25" << int(Qt::Key_Enter) << 2.25
                          << TInputBox::mrOk;
    // In hex mode the typed "1F" is read as 31.
    QTest::newRow("hex") << intype::thex << "1F" << int(Qt::Key_Return) << 31.0 << TInputBox::mrOk;
}

void TestInputBox::outcomes() {
    QFETCH(intype, mode);
    QFETCH(QString, keys);
    QFETCH(int, finish);
    QFETCH(double, result);
    QFETCH(int, fresult);
    TInputBox box;
    ModalDriver driver({typeInto(keys, Qt::Key(finish))});
    const double r = box.execute(QStringLiteral("Value"), 5.0, 4, 2, mode);
    // One step run and nothing unexpected means exactly one modal window appeared and the step
    // closed it.
    QCOMPARE(driver.done(), std::size_t{1});
    QCOMPARE(driver.unexpected(), 0);
    QCOMPARE(r, result);
    QCOMPARE(box.fresult(), fresult);
}

// 120 is out of 0..100: the message with both limits, then the form again; 80 is taken.
void TestInputBox::outOfRangeAsksAgain() {
    TInputBox box;
    box.setInbox_minmax(true);
    box.setInbox_mess(QStringLiteral("Inputvalue out of range"));
    // The range message appends both limits, the defaults 0 and 100, with three decimals to
    // inbox_mess.
    QCOMPARE(box.rangeMessage(), QStringLiteral("Inputvalue out of range 0.000 <...<  100.000"));
    QString message;
    QString caption;
    // The steps run on successive modal windows: first the form with 120, then the error
    // QMessageBox, then the form again with 80. Three steps done proves that the form reopened
    // exactly once after the error.
    ModalDriver driver({typeInto(QStringLiteral("120"), Qt::Key_Return),
                        [&](QWidget* w) {
                            auto* mb = qobject_cast<QMessageBox*>(w);
                            if (mb == nullptr) return;
                            message = mb->text();
                            caption = mb->windowTitle();
                            // The error box must offer a single button, which accept() then
                            // presses.
                            QCOMPARE(mb->buttons().size(), 1);
                            mb->accept();
                        },
                        typeInto(QStringLiteral("80"), Qt::Key_Return)});
    const double r = box.execute(QStringLiteral("Rate"), 10.0, 3, 0, intype::tlong);
    QCOMPARE(driver.done(), std::size_t{3});
    QCOMPARE(driver.unexpected(), 0);
    QCOMPARE(message, box.rangeMessage());
    QCOMPARE(caption, QStringLiteral("Error"));
    QCOMPARE(r, 80.0);
    QCOMPARE(box.fresult(), TInputBox::mrOk);
}

void TestInputBox::numberKinds_data() {
    QTest::addColumn<intype>("mode");
    QTest::addColumn<tnumkind>("kind");
    QTest::newRow("tint") << intype::tint << tnumkind::csinteger;
    QTest::newRow("tword") << intype::tword << tnumkind::csword;
    QTest::newRow("treal") << intype::treal << tnumkind::cspoint;
    QTest::newRow("thex") << intype::thex << tnumkind::cshex;
    QTest::newRow("tlong") << intype::tlong << tnumkind::cslong;
    // An intype value outside the enumerators still opens the form, with the cspoint kind.
    QTest::newRow("out of range") << intype(200) << tnumkind::cspoint;
}

void TestInputBox::numberKinds() {
    QFETCH(intype, mode);
    QFETCH(tnumkind, kind);
    TInputBox box;
    // seen starts as csword. The done() check below confirms that the step ran on a modal window.
    tnumkind seen = tnumkind::csword;
    ModalDriver driver({[&seen](QWidget* w) {
        auto* form = qobject_cast<Tbox*>(w);
        if (form == nullptr) return;
        seen = form->Mnumedit1.NumKind();
        form->reject();
    }});
    (void)box.execute(QString(), 0.0, 4, 0, mode);
    QCOMPARE(driver.done(), std::size_t{1});
    QCOMPARE(seen, kind);
}

// Captions, the edit's setup, the focus and a given position.
void TestInputBox::formSetup() {
    TInputBox box;
    box.setInbox_yesbut(QStringLiteral("&Yes"));
    box.setInbox_nobut(QStringLiteral("&No"));
    box.setInbox_minus(false);
    box.setXpos(120);
    box.setYpos(80);
    QString yes, no, text, title;
    bool minus = true;
    bool focused = false;
    QPoint pos;
    QSize client;
    ModalDriver driver({[&](QWidget* w) {
        auto* form = qobject_cast<Tbox*>(w);
        if (form == nullptr) return;
        // BitBtn2 carries the yes caption and BitBtn1 the no caption.
        yes = form->BitBtn2.text();
        no = form->BitBtn1.text();
        text = form->Mnumedit1.text();
        title = form->windowTitle();
        minus = form->Mnumedit1.minus();
        focused = form->focusWidget() == &form->Mnumedit1;
        pos = form->pos();
        client = form->size();
        form->reject();
    }});
    (void)box.execute(QStringLiteral("Quantity"), -3.5, 5, 1, intype::treal);
    QCOMPARE(yes, QStringLiteral("&Yes"));
    QCOMPARE(no, QStringLiteral("&No"));
    // The treal value -3.5 fills the edit as "-3.5", although its minus key is switched off.
    QCOMPARE(text, QStringLiteral("-3.5"));
    QCOMPARE(title, QStringLiteral("Quantity"));
    QVERIFY(!minus);
    QVERIFY(focused);
    // The given Xpos and Ypos place the form exactly, and the form keeps the no-prompt size at
    // zoom 1.
    QCOMPARE(pos, QPoint(120, 80));
    QCOMPARE(client, QSize(277, 103));
}

QTEST_MAIN(TestInputBox)
#include "test_inputbox.moc"
