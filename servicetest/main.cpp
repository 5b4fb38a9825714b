// Quillet: registers both contracts, then runs the service test window.

#include "desktop/Application.h"
#include "desktop/TCredentialsDialog.h"
#include "servicetest/TestZarn.h"
#include "soap/soap.h"
#include "verzaanvraag/verzaanvraag.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Quillet never calls the address service; its contract is registered
    // all the same, with no hosts.
    RegisterAddressContract(InvRegistry(), RemTypeRegistry(), TAddressServiceSettings{});
    RegisterApplicationContract(InvRegistry(), RemTypeRegistry());
    InstallCredentialsPrompt();

    QApplication app(argc, argv);
    TTestZarnForm TestZarnForm;
    TestZarnForm.show();
    ExitAfterFirstExposeIfAsked(TestZarnForm);
    app.exec();
    return 0;
}
