// VelmoraCtrl64: the operator panel. Answers --help and --version, sets the application title,
// creates the main window and its dialogs, registers with the client library and runs the
// message loop.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "panel/kestlibapi.h"
#include "panel/mainform.h"
#include "panel/paneloptions.h"

namespace {

const char* const kHelp =
    "Usage: VelmoraCtrl64 [--help] [--version] [Qt options]\n"
    "The laser's front panel on screen: seven-segment displays, LEDs and bar gauges show the\n"
    "laser's state; buttons and keys switch it on and off, select burst or repetition, set\n"
    "rate, quantity, high voltage, energy and attenuator, and open and close the shutter.\n"
    "Registering with the client library starts the laser server kestran32 when needed.\n"
    "\n"
    "Options:\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KORAMI-LASER/VelmoraCtrl64.INI   the panel's options (default ~/.config)\n";

// --help and --version are answered before any window or the library starts: exit code, or -1.
int answerInfoOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("VelmoraCtrl64 %s\n", KESTRAN_VERSION);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int rc = answerInfoOptions(argc, argv); rc >= 0) return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraControl"));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const TPanelOptionsFile options(program.absolutePath().toStdString() + "/",
                                    program.completeBaseName().toStdString());
    TForm_main form(realKestlib(), options);
    if (!form.initialise()) return 0;
    form.show();
    return QApplication::exec();
}
