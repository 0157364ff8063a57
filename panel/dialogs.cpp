// The panel's dialogs: options with the port list, exit confirmation, about box, message box.
#include "panel/dialogs.h"

#include <QScreen>
#include <QShowEvent>
#include <cstring>

#include "components/hints.h"
#include "components/scaling.h"
#include "panel/mainform.h"

namespace {

// A zero-terminated text of at most `max` characters.
QString cText(const char* p, std::size_t max) {
    // strnlen stops at the first zero byte or at `max`, so a fixed-size field filled to its end
    // without a terminator is still read only within its bounds; each byte becomes one Latin-1
    // character.
    return QString::fromLatin1(p, static_cast<qsizetype>(strnlen(p, max)));
}

// Moves the dialog so that its centre lies on the centre of its screen's available area; with no
// screen it stays where it is. The showEvent handlers call it after the base class's showEvent.
void centre(QDialog& d) {
    if (const QScreen* s = d.screen()) d.move(s->availableGeometry().center() - d.rect().center());
}

}  // namespace

// An absent port gives an empty entry, which buildPortList leaves out. A free port, and the
// server's own port whatever its probe, is shown as "COM<n>"; any other probe result gives
// lower-case "com<n>". Example: n = 3, not free, serverPort 3 gives "COM3".
QString portEntry(int n, kx::platform::PortProbe probe, int serverPort) {
    using kx::platform::PortProbe;
    if (probe == PortProbe::absent) return {};
    if (probe == PortProbe::free || n == serverPort) return QStringLiteral("COM%1").arg(n);
    return QStringLiteral("com%1").arg(n);
}

// Skips the three letters of "COM" or "com" and reads the rest as a decimal number, so "com12"
// gives 12. "off", any text of three characters or fewer, and any non-number all give 0, the same
// value as "off".
int portOfEntry(const QString& entry) {
    if (entry.size() <= 3) return 0;
    bool ok = false;
    const int n = entry.mid(3).toInt(&ok, 10);
    return ok ? n : 0;
}

// ---------------------------------------------------------------------------------------------

Tconfigbox::Tconfigbox(TForm_main& owner) : QDialog(&owner), fowner(owner) {
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(294, 158);
    GroupBox1.setGeometry(8, 8, 180, 70);
    CheckBox1.setGeometry(10, 20, 160, 20);
    CheckBox2.setGeometry(10, 44, 160, 20);
    setHint(&CheckBox1, "Enable/Disenable\rHelp-Info");
    setHint(&CheckBox2, "Save Options\ron Exit Program");
    RadioGroup1.setGeometry(8, 86, 180, 62);
    setHint(&RadioGroup1, "select seriell port");
    BitBtn3.setGeometry(196, 12, 90, 26);
    BitBtn1.setGeometry(196, 44, 90, 26);
    BitBtn2.setGeometry(196, 76, 90, 26);
    BitBtn3.setDefault(true);
    connect(&BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(&BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    // The options are written at once; the dialog then rejects, so execute does not call
    // takeOptions again.
    connect(&BitBtn2, &QPushButton::clicked, this, [this] {
        takeOptions();
        fowner.writeOptions();
        reject();  // Cancel, so that the options are not taken a second time
    });
    // showEvent rebuilds the list on every showing, so the ports are probed again each time the
    // dialog opens.
    buildPortList();
}

// Button texts in list order; index 0 is always "off" once buildPortList has run.
QStringList Tconfigbox::entries() const {
    QStringList l;
    for (const auto& b : fbuttons) l << b->text();
    return l;
}

// -1 when no button is checked.
int Tconfigbox::selectedIndex() const {
    for (std::size_t i = 0; i < fbuttons.size(); ++i)
        if (fbuttons[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void Tconfigbox::buildPortList() {
    // The buttons are owned by unique_ptr, so clearing the vector deletes the old buttons before
    // the new ones are made.
    fbuttons.clear();
    const int server = fowner.laserStatus().comport;
    QStringList list{QStringLiteral("off")};
    for (int n = 1; n <= kPorts; ++n) {
        const QString e = portEntry(n, probe(n), server);
        if (!e.isEmpty()) list << e;
    }
    for (int i = 0; i < list.size(); ++i) {
        auto b = std::make_unique<QRadioButton>(list[i], &RadioGroup1);
        setDesignGeometry(b.get(), QRect(10, 18 + 22 * i, 90, 20));
        b->show();
        // The index is captured by value, so button i always reports position i of the list it was
        // built from.
        connect(b.get(), &QRadioButton::clicked, this, [this, i] { clickEntry(i); });
        fbuttons.push_back(std::move(b));
    }
    // Designed sizes: the dialog keeps the zoom of the panel.
    const int h = 22 * static_cast<int>(list.size()) + 20;
    setDesignGeometry(&RadioGroup1, QRect(8, 86, 180, h));
    setDesignSize(this, QSize(294, 86 + h + 10));
}

void Tconfigbox::selectCurrentPort() {
    // While this flag is set, clickEntry returns at once, so checking a button here never sends a
    // command.
    fselecting = true;
    const int server = fowner.laserStatus().comport;
    std::size_t sel = 0;
    // Port 0, or a server port missing from the list, leaves sel at 0, the "off" entry; the search
    // starts at 1 to skip "off".
    if (server != 0) {
        for (std::size_t i = 1; i < fbuttons.size(); ++i) {
            if (portOfEntry(fbuttons[i]->text()) == server) {
                sel = i;
                break;
            }
        }
    }
    if (sel < fbuttons.size()) fbuttons[sel]->setChecked(true);
    fselecting = false;
}

void Tconfigbox::clickEntry(int index) {
    if (fselecting || index < 0 || static_cast<std::size_t>(index) >= fbuttons.size()) return;
    const int port =
        index == 0 ? 0 : portOfEntry(fbuttons[static_cast<std::size_t>(index)]->text());
    // A command is sent only when the chosen port differs from the server's; entry 0 asks for port
    // 0. The port is narrowed to one byte for B1.
    if (port != fowner.laserStatus().comport) {
        tparam p{};
        p.B1 = static_cast<std::uint8_t>(port);
        fowner.lascommand(kxcom_Set_comport, p);
    }
    // The list keeps the server's port until the server confirms the change (event 82).
    selectCurrentPort();
}

// The list is rebuilt before the base showEvent, so the dialog first appears with the freshly
// probed ports.
void Tconfigbox::showEvent(QShowEvent* e) {
    buildPortList();
    selectCurrentPort();
    QDialog::showEvent(e);
    centre(*this);
}

int Tconfigbox::execute() {
    // Both boxes start from the current state: the panel's hint setting and the server's autosave
    // flag.
    CheckBox1.setChecked(showHintOf(&fowner));
    CheckBox2.setChecked((fowner.laserStatus().FLAG8 & mask_autosave) != 0);
    const int r = exec();
    // Only OK applies the boxes; Cancel and Escape discard them.
    if (r == QDialog::Accepted) takeOptions();
    return r;
}

void Tconfigbox::takeOptions() {
    const bool autosave = (fowner.laserStatus().FLAG8 & mask_autosave) != 0;
    // The options count as changed only when a box differs from the current state, but the
    // autosave command is sent every time.
    if (CheckBox1.isChecked() != showHintOf(&fowner) || CheckBox2.isChecked() != autosave)
        fowner.setOptionsChanged(true);
    fowner.setShowHints(CheckBox1.isChecked());
    tparam p{};
    p.B1 = CheckBox2.isChecked() ? 1 : 0;
    fowner.lascommand(kxcom_Set_autosave, p);
}

// ---------------------------------------------------------------------------------------------

Texithint::Texithint(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("EXIT"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(461, 189);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::red);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    Label1.setFont(big);
    Label2.setFont(big);
    QFont normal = font();
    normal.setPointSize(11);
    Label1.setGeometry(20, 20, 421, 30);
    Label2.setGeometry(20, 62, 421, 30);
    // Label2 ends with the 11-point font; the big font set above no longer applies to it.
    Label2.setFont(normal);
    Label1.setAlignment(Qt::AlignCenter);
    Label2.setAlignment(Qt::AlignCenter);
    LaserOff.setGeometry(14, 130, 150, 34);
    KeepRunning.setGeometry(172, 130, 182, 34);
    CancelButton.setGeometry(362, 130, 85, 34);
    QFont bold = LaserOff.font();
    bold.setBold(true);
    LaserOff.setFont(bold);
    LaserOff.setDefault(true);  // Enter: the laser is switched off; Escape: Cancel
    connect(&LaserOff, &QPushButton::clicked, this, [this] { done(LaserOffAndExit); });
    connect(&KeepRunning, &QPushButton::clicked, this, [this] { done(ExitKeepRunning); });
    connect(&CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

Texithint::Choice Texithint::choose() {
    const int r = exec();
    // Any other result of exec, such as the reject of Cancel or Escape, becomes Cancel.
    return r == LaserOffAndExit || r == ExitKeepRunning ? static_cast<Choice>(r) : Cancel;
}

void Texithint::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    centre(*this);
    // Focus moves to LaserOff after the dialog is shown, so Enter reaches that button.
    LaserOff.setFocus();
}

// ---------------------------------------------------------------------------------------------

TAbout::TAbout(TForm_main& owner) : QDialog(&owner), fowner(owner) {
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(289, 259);
    // lower() puts the panel beneath the labels and the button, so they are drawn over it.
    auto* panel = new TMPanel(this);  // owned by the dialog
    panel->setGeometry(8, 8, 273, 200);
    panel->setBevelOuter(TBevelCut::bvLowered);
    panel->setColor(QColor::fromRgb(0xFFECECFF));
    panel->lower();
    QFont big = font();
    big.setPointSize(16);
    big.setBold(true);
    Title.setFont(big);
    Title.setAlignment(Qt::AlignCenter);
    Title.setGeometry(16, 16, 257, 34);
    int y = 64;
    // The five labels are stacked 26 px apart, at y = 64, 90, 116, 142 and 168.
    for (QLabel* l :
         {&labVelmoraVersion, &lab_firmware, &lab_ser, &lab_kestranVersion, &label_DLLversion}) {
        l->setGeometry(24, y, 249, 22);
        y += 26;
    }
    OKButton.setGeometry(104, 220, 80, 28);
    OKButton.setDefault(true);
    connect(&OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAbout::fill() {
    const TKestranStatus& s = fowner.laserStatus();
    lab_firmware.setText(QStringLiteral("Firmware: ") + cText(s.Release, sizeof s.Release) +
                         QStringLiteral("  "));
    labVelmoraVersion.setText(QStringLiteral("Version  ") + QStringLiteral(KESTRAN_VERSION));
    // With no status record, both version labels stay empty.
    const tstatusrec* r = fowner.statusRecord();
    lab_kestranVersion.setText(r ? cText(r->kestranver.VersionStr, sizeof r->kestranver.VersionStr)
                                 : QString());
    label_DLLversion.setText((r ? cText(r->dll32ver, sizeof r->dll32ver) : QString()) +
                             QStringLiteral("  "));
    lab_ser.setText(QStringLiteral("Serial no.: ") + QString::number(s.SerialNumber));
}

void TAbout::showEvent(QShowEvent* e) {
    // fill runs before the base showEvent, so each showing shows the current status.
    fill();
    QDialog::showEvent(e);
    centre(*this);
}

// ---------------------------------------------------------------------------------------------

Tmesbox::Tmesbox(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(339, 150);
    Label1.setGeometry(16, 16, 307, 80);
    Label1.setWordWrap(true);
    but1.setGeometry(130, 110, 80, 28);
    but1.setDefault(true);
    // The OK button only hides the box; the dialog is not modal and is not deleted here.
    connect(&but1, &QPushButton::clicked, this, &QDialog::hide);
}

void tmbox::execute(const QString& title, const QString& mess, const QString& buttontxt) {
    // Each call makes a new parentless box, and assigning the unique_ptr deletes the previous box.
    fform = std::make_unique<Tmesbox>();
    if (fzoom != 1.0) ::applyScale(fform.get(), fzoom);
    fform->setWindowTitle(title);
    fform->Label1.setText(mess);
    fform->but1.setText(buttontxt);
    // show() does not block, so execute returns while the box is still open.
    fform->show();
    centre(*fform);
}
