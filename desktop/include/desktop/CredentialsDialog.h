#pragma once
// The credentials prompt both programs offer when a server (401) or a proxy
// (407) asks for a user name and password, and the memory of what was given
// there. Credentials are kept in memory for this run only, so a later click
// does not ask again; they are never written, logged or shown.

#include "soapclient/THTTPRIO.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace vindral {

// Who asks, as the dialog tells the user.
struct CredentialsRequest {
    bool proxy = false;        // a proxy (407), else the server (401)
    QString host;              // host[:port] of the party that asks
    QString realm;             // outside text, shown as plain text; may be empty
    QString userName;          // filled in beforehand
    bool refused = false;      // the credentials just sent were not accepted
    bool unencrypted = false;  // the password would cross plain HTTP
};

struct Credentials {
    QString userName;
    QString password;
};

// Asks for credentials; nullopt: the user cancelled.
using CredentialsPrompt = std::function<std::optional<Credentials>(const CredentialsRequest&)>;

// The dialog: what asks, a user name, a masked password, Retry and Cancel.
// Retry stays disabled while the user name is empty.
class CredentialsDialog : public QDialog {
    Q_OBJECT

public:
    explicit CredentialsDialog(const CredentialsRequest& request, QWidget* parent = nullptr);

    // What was entered (meaningful once accepted).
    Credentials credentials() const;

    // The controls, named by role; each is also its objectName.
    QLabel* message;
    QLineEdit* userName;
    QLineEdit* password;
    QDialogButtonBox* buttons;
};

// The text of the dialog's message for request.
QString credentialsMessage(const CredentialsRequest& request);

// What was given in the prompt, per party that asked: server or proxy, its
// address and its realm.
class RememberedCredentials {
public:
    // The transport's interactive handler: answers challenge with the
    // credentials given earlier for the same party, else (or when those were
    // just refused) asks prompt, which when empty is the modal dialog. Cancel
    // in the prompt cancels the call (EAbort).
    InteractiveAnswer answer(const HTTPChallenge& challenge, HTTPTransportOptions& options,
                             const CredentialsPrompt& prompt);

private:
    struct Party {
        bool proxy;
        std::string host;
        std::string realm;
        bool operator<(const Party& other) const;
    };
    struct Given {
        std::string userName;
        std::string password;
    };
    std::map<Party, Given> given_;
};

}  // namespace vindral
