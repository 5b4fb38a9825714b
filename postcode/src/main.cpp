#include "desktop/Application.h"
#include "desktop/CredentialsDialog.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "soap/soap.h"

#include <QApplication>

using namespace vindral;

int main(int argc, char* argv[]) {
    // The contract is registered before the window exists, with the hosts
    // from the settings; nothing missing stops the window from opening.
    loadVindralSettings();
    registerAddressContract(invRegistry(), remTypeRegistry(), addressServiceSettings());
    installCredentialsPrompt();

    QApplication app(argc, argv);
    // Ties the window to its menu entry, and so to its icon, where the
    // desktop goes by the entry (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("vindral"));
    TForm1 Form1;
    Form1.show();
    exitAfterFirstExposeIfAsked(Form1);
    return app.exec();
}
