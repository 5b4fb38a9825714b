/*
 * Answers a proxy's or server's request for a login, from memory where it can and by asking the
 * user where it can't. RememberedCredentials::answer writes the login into the transport options
 * and tells the caller to retry or cancel. It first tries what was entered earlier for the same
 * party, then calls the given prompt or, without one, shows the modal dialog. What the user enters
 * is kept in the object for later challenges.
 */
#include "desktop/CredentialsDialog.h"

#include "desktop/RunningProgram.h"
#include "soapclient/ASCIIText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace vindral {

namespace {

// A click runs under the wait cursor; the dialog wants the ordinary one.
class ArrowCursorGuard {
public:
    // Override cursors stack, so the destructor's restore brings back the one that was up before.
    ArrowCursorGuard() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursorGuard() { QApplication::restoreOverrideCursor(); }
    ArrowCursorGuard(const ArrowCursorGuard&) = delete;
    ArrowCursorGuard& operator=(const ArrowCursorGuard&) = delete;
};

std::optional<Credentials> showDialog(const CredentialsRequest& request) {
    ArrowCursorGuard cursor;
    CredentialsDialog dialog(request, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.credentials();
}

}  // namespace

// A refused login for host example.org and realm Staff gives three lines: the request naming the
// host, the realm, and the refusal. Empty fields drop their part.
QString credentialsMessage(const CredentialsRequest& request) {
    QString text = request.proxy ? QStringLiteral("The proxy") : QStringLiteral("The server");
    if (!request.host.isEmpty()) text += QLatin1Char(' ') + request.host;
    text += QStringLiteral(" asks for a user name and password.");
    if (!request.realm.isEmpty()) text += QStringLiteral("\nRealm: ") + request.realm;
    if (request.refused) text += QStringLiteral("\nThe user name or password was not accepted.");
    if (request.unencrypted)
        text += QStringLiteral("\nThe connection is not encrypted: the password can be read on its way.");
    return text;
}

CredentialsDialog::CredentialsDialog(const CredentialsRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CredentialsDialog"));
    setWindowTitle(applicationTitle());

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    // The realm comes from the peer: never markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(credentialsMessage(request));

    userName = new QLineEdit(request.userName, this);
    userName->setObjectName(QStringLiteral("userName"));
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);

    // Retry has the accept role, so it raises accepted() and ends exec() with Accepted.
    buttons = new QDialogButtonBox(QDialogButtonBox::Retry | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* retry = buttons->button(QDialogButtonBox::Retry);
    retry->setDefault(true);
    // The name given to the constructor raises no textChanged, so the first state is set here.
    retry->setEnabled(!userName->text().isEmpty());
    connect(userName, &QLineEdit::textChanged, retry,
            [retry](const QString& text) { retry->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("User name:"), userName);
    fields->addRow(QStringLiteral("Password:"), password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    (request.userName.isEmpty() ? userName : password)->setFocus();
}

Credentials CredentialsDialog::credentials() const { return {userName->text(), password->text()}; }

// The proxy flag is part of the key: a proxy and a server with equal host and realm keep separate
// logins.
bool RememberedCredentials::Party::operator<(const Party& other) const {
    return std::tie(proxy, host, realm) < std::tie(other.proxy, other.host, other.realm);
}

// Say the user enters ann for a realm. A later challenge from it with other or empty options gets
// ann filled in without a prompt. If the next challenge arrives with ann still in the options, she
// was refused: the entry goes and the user is asked again.
InteractiveAnswer RememberedCredentials::answer(const HTTPChallenge& challenge, HTTPTransportOptions& options,
                                                const CredentialsPrompt& prompt) {
    const bool proxy = challenge.statusCode == 407;
    // References into options, so assigning to them below changes what the retry sends.
    std::string& user = proxy ? options.proxyUserName : options.userName;
    std::string& password = proxy ? options.proxyPassword : options.password;

    const Party party{proxy, challenge.host, challenge.realm};
    if (const auto it = given_.find(party); it != given_.end()) {
        if (it->second.userName != user || it->second.password != password) {
            user = it->second.userName;
            password = it->second.password;
            return InteractiveAnswer::Retry;
        }
        // These very credentials were just refused.
        given_.erase(it);
    }

    CredentialsRequest request;
    request.proxy = proxy;
    request.host = QString::fromStdString(challenge.host);
    request.realm = QString::fromStdString(challenge.realm);
    request.userName = QString::fromStdString(user);
    // A name already in the options counts as one that was tried, so a first challenge with no
    // name shows no refusal.
    request.refused = !user.empty();
    request.unencrypted = !proxy && istartsWith(challenge.url, "http://");

    const std::optional<Credentials> entered = prompt ? prompt(request) : showDialog(request);
    // Cancelling leaves the options as they were and remembers nothing, so the next challenge asks
    // again.
    if (!entered) return InteractiveAnswer::Cancel;
    user = entered->userName.toStdString();
    password = entered->password.toStdString();
    // Kept before the peer has accepted it; a wrong login is dropped by the comparison above when
    // the challenge returns.
    given_[party] = {user, password};
    return InteractiveAnswer::Retry;
}

}  // namespace vindral
