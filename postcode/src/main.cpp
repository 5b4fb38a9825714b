#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"

#include <QApplication>

using namespace vindral;

int main(int argc, char* argv[]) {
    // Where the settings come from is fixed at start-up; each click reads
    // them afresh and registers the contract over the hosts they name, so
    // nothing missing stops the window from opening.
    ProgramContext context = vindralContext();
    // The contract's own GetAddressPort goes by the same settings as a click.
    setAddressPortSource(vindralAddressPorts(context));

    QApplication app(argc, argv);
    // Ties the window to its menu entry, and so to its icon, where the
    // desktop goes by the entry (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("vindral"));
    // NOLINTNEXTLINE(readability-identifier-naming): the window's own name
    TForm1 Form1(context);
    Form1.show();
    prepareOnceShown(Form1, context);
    exitAfterFirstExposeIfAsked(Form1);
    return app.exec();
}
