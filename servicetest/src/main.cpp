// Quillet: registers both contracts, then runs the service test window.

#include "desktop/Application.h"
#include "desktop/CredentialsDialog.h"
#include "servicetest/TestZarn.h"
#include "soap/soap.h"
#include "verzaanvraag/verzaanvraag.h"

#include <QApplication>

using namespace vindral;

int main(int argc, char* argv[]) {
    // Quillet never calls the address service; its contract is registered
    // all the same, with no hosts.
    registerAddressContract(invRegistry(), remTypeRegistry(), AddressServiceSettings{});
    registerApplicationContract(invRegistry(), remTypeRegistry());
    installCredentialsPrompt();

    QApplication app(argc, argv);
    TTestZarnForm TestZarnForm;
    TestZarnForm.show();
    exitAfterFirstExposeIfAsked(TestZarnForm);
    app.exec();
    return 0;
}
