// Quillet: registers its contracts, then runs the service test window.

#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "servicetest/QuilletPorts.h"
#include "servicetest/TestZarn.h"

#include <QApplication>

using namespace vindral;

int main(int argc, char* argv[]) {
    registerQuilletContracts();
    ProgramContext context = quilletContext();
    // The contract's own GetApplicationPort goes by the same settings as a
    // click.
    setApplicationPortSource(quilletApplicationPorts(context));

    QApplication app(argc, argv);
    // Ties the window to its menu entry, and so to its icon, where the
    // desktop goes by the entry (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("quillet"));
    // NOLINTNEXTLINE(readability-identifier-naming): the window's own name
    TTestZarnForm TestZarnForm(context);
    TestZarnForm.show();
    prepareOnceShown(TestZarnForm, context);
    exitAfterFirstExposeIfAsked(TestZarnForm);
    app.exec();
    return 0;
}
