// Quillet: registers its contracts, then runs the service test window.

#include "desktop/Application.h"
#include "desktop/CredentialsDialog.h"
#include "servicetest/TestZarn.h"

#include <QApplication>

using namespace vindral;

int main(int argc, char* argv[]) {
    registerQuilletContracts();
    installCredentialsPrompt();

    QApplication app(argc, argv);
    // Ties the window to its menu entry, and so to its icon, where the
    // desktop goes by the entry (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("quillet"));
    TTestZarnForm TestZarnForm;
    TestZarnForm.show();
    exitAfterFirstExposeIfAsked(TestZarnForm);
    app.exec();
    return 0;
}
