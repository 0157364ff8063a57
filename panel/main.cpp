// VelmoraCtrl64: the operator panel. Sets the application title, creates the main window and
// its dialogs, registers with the client library and runs the message loop.
#include <QApplication>
#include <QFileInfo>

#include "panel/kestlibapi.h"
#include "panel/mainform.h"
#include "panel/paneloptions.h"

int main(int argc, char** argv) {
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
