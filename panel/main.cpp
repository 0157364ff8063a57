// VelmoraCtrl64: the operator panel. Answers --help and --version, sets the application title,
// creates the main window and its dialogs, registers with the client library and runs the
// message loop.
#include <QApplication>
#include <QFileInfo>

#include "panel/kestlibapi.h"
#include "panel/mainform.h"
#include "panel/paneloptions.h"
#include "platform/info_options.h"

namespace {

const char* const kHelp =
    "Usage: VelmoraCtrl64 [--help] [--version] [--energy] [Qt options]\n"
    "The laser's front panel on screen: seven-segment displays, LEDs and bar gauges show the\n"
    "laser's state; buttons and keys switch it on and off, select burst or repetition, set\n"
    "rate, quantity, high voltage, energy and attenuator, and open and close the shutter.\n"
    "Registering with the client library starts the laser server kestran32 when needed.\n"
    "\n"
    "Options:\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "  --energy     also open the pulse-energy window (File -> Energy...)\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KORAMI-LASER/VelmoraCtrl64.INI   the panel's options (default ~/.config)\n";

}  // namespace

int main(int argc, char** argv) {
    if (const int rc =
            kx::platform::answerInfoOptions(argc, argv, "VelmoraCtrl64 " KESTRAN_VERSION, kHelp);
        rc >= 0)
        return rc;
    // The window is small and repainted a little at a time: shared-memory images would cost an
    // X round trip (a completion event that wakes the program) per repaint for nothing.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraControl"));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const TPanelOptionsFile options(program.absolutePath().toStdString() + "/",
                                    program.completeBaseName().toStdString());
    TForm_main form(realKestlib(), options);
    if (!form.initialise()) return 0;
    form.show();
    if (QCoreApplication::arguments().contains(QStringLiteral("--energy"))) form.Energy1Click();
    return QApplication::exec();
}
