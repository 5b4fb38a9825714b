// The credentials prompt: what the dialog says and takes, and how the
// transport handler asks, remembers and asks again.

#include "desktop/CredentialsDialog.h"
#include "support/QtTestEnvironment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using namespace vindral;

namespace {

CredentialsRequest request(bool proxy, const char* host, const char* realm) {
    CredentialsRequest r;
    r.proxy = proxy;
    r.host = QString::fromUtf8(host);
    r.realm = QString::fromUtf8(realm);
    return r;
}

TEST(CredentialsDialog, SaysWhoAsks) {
    struct Row {
        const char* name;
        CredentialsRequest request;
        QString text;
    };
    CredentialsRequest refused = request(false, "svc.example.test", "Zarn");
    refused.refused = true;
    refused.unencrypted = true;
    const Row rows[] = {
        {"server with realm", request(false, "svc.example.test:8443", "Zarn test"),
         "The server svc.example.test:8443 asks for a user name and password.\nRealm: Zarn test"},
        {"proxy without realm", request(true, "10.1.2.3:3128", ""),
         "The proxy 10.1.2.3:3128 asks for a user name and password."},
        {"proxy of unknown address", request(true, "", "gw"),
         "The proxy asks for a user name and password.\nRealm: gw"},
        {"refused, over plain HTTP", refused,
         "The server svc.example.test asks for a user name and password.\nRealm: Zarn\n"
         "The user name or password was not accepted.\n"
         "The connection is not encrypted: the password can be read on its way."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CredentialsDialog dialog(row.request);
        EXPECT_EQ(dialog.message->text(), row.text);
    }
}

// A realm is the peer's text: markup in it is shown, not rendered.
TEST(CredentialsDialog, ShowsTheRealmAsPlainText) {
    CredentialsDialog dialog(request(false, "h", "<b>bold</b><img src=\"file:///etc/passwd\">"));
    EXPECT_EQ(dialog.message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.message->text().contains(QStringLiteral("<b>bold</b><img src=\"file:///etc/passwd\">")));
}

TEST(CredentialsDialog, TakesAUserNameAndAMaskedPassword) {
    CredentialsDialog dialog(request(false, "h", "r"));
    dialog.show();
    QPushButton* retry = dialog.buttons->button(QDialogButtonBox::Retry);
    ASSERT_TRUE(retry && dialog.buttons->button(QDialogButtonBox::Cancel));
    EXPECT_EQ(dialog.password->echoMode(), QLineEdit::Password);
    // Nothing to retry with before a user name is given.
    EXPECT_FALSE(retry->isEnabled());

    // Typed where the test library can type it; non-ASCII text inserted.
    QTest::keyClicks(dialog.userName, QStringLiteral("j"));
    dialog.userName->insert(QStringLiteral("\u00e9r\u00f4me"));
    QTest::keyClicks(dialog.password, QStringLiteral("pass w0rd"));
    dialog.password->insert(QStringLiteral("\u00e4"));
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_NE(dialog.password->displayText(), dialog.password->text());
    QTest::mouseClick(retry, Qt::LeftButton);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.credentials().userName, QStringLiteral("j\u00e9r\u00f4me"));
    EXPECT_EQ(dialog.credentials().password, QStringLiteral("pass w0rd\u00e4"));
}

TEST(CredentialsDialog, CancelAndEscapeReject) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        CredentialsRequest r = request(false, "h", "r");
        r.userName = QStringLiteral("known");
        CredentialsDialog dialog(r);
        dialog.show();
        EXPECT_EQ(dialog.userName->text(), QStringLiteral("known"));
        // A known user name: the password is what is left to type.
        EXPECT_EQ(dialog.focusWidget(), dialog.password);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// A prompt that answers from a script and records what it was asked, with
// a memory of its own that answers a challenge as a proxy's handler does.
class ScriptedPrompt {
public:
    explicit ScriptedPrompt(std::vector<std::optional<Credentials>> answers) : answers_(std::move(answers)) {}
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    InteractiveAnswer answer(const HTTPChallenge& challenge, HTTPTransportOptions& options) {
        return remembered_.answer(challenge, options, [this](const CredentialsRequest& r) {
            asked.push_back(r);
            if (answers_.empty()) return std::optional<Credentials>();
            std::optional<Credentials> next = answers_.front();
            answers_.erase(answers_.begin());
            return next;
        });
    }
    std::vector<CredentialsRequest> asked;

private:
    std::vector<std::optional<Credentials>> answers_;
    RememberedCredentials remembered_;
};

HTTPChallenge challenge(int status, const char* host = "h:1", const char* realm = "r",
                        const char* url = "https://h:1/soap") {
    return {status, url, host, realm};
}

// The life of one set of credentials: asked for, sent, remembered for the
// next proxy, asked for again once refused.
TEST(CredentialsHandler, AsksRemembersAndAsksAgainWhenRefused) {
    ScriptedPrompt prompt({Credentials{"user", "right"}, Credentials{"user", "newer"}});

    HTTPTransportOptions first;
    EXPECT_EQ(prompt.answer(challenge(401), first), InteractiveAnswer::Retry);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_FALSE(prompt.asked[0].proxy);
    EXPECT_EQ(prompt.asked[0].host, QStringLiteral("h:1"));
    EXPECT_EQ(prompt.asked[0].realm, QStringLiteral("r"));
    EXPECT_FALSE(prompt.asked[0].refused);
    EXPECT_FALSE(prompt.asked[0].unencrypted);
    EXPECT_EQ(first.userName, "user");
    EXPECT_EQ(first.password, "right");
    EXPECT_TRUE(first.proxyUserName.empty() && first.proxyPassword.empty());

    // A later click's proxy: the same party gets the same answer unasked.
    HTTPTransportOptions second;
    EXPECT_EQ(prompt.answer(challenge(401), second), InteractiveAnswer::Retry);
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(second.userName, "user");
    EXPECT_EQ(second.password, "right");

    // Asked again with those very credentials: they were refused.
    EXPECT_EQ(prompt.answer(challenge(401), second), InteractiveAnswer::Retry);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(prompt.asked[1].refused);
    EXPECT_EQ(prompt.asked[1].userName, QStringLiteral("user"));
    EXPECT_EQ(second.password, "newer");

    // Another realm or host is another party.
    HTTPTransportOptions third;
    EXPECT_EQ(prompt.answer(challenge(401, "h:1", "other"), third), InteractiveAnswer::Cancel);
    EXPECT_EQ(prompt.answer(challenge(401, "h:2", "r"), third), InteractiveAnswer::Cancel);
    EXPECT_EQ(prompt.asked.size(), 4u);
    // Cancel leaves the options as they were.
    EXPECT_TRUE(third.userName.empty() && third.password.empty());
}

// What one program's prompt was given is not another's: each context keeps
// its own.
TEST(CredentialsHandler, EachMemoryIsItsOwn) {
    ScriptedPrompt one({Credentials{"user", "right"}});
    ScriptedPrompt other({});
    HTTPTransportOptions first;
    EXPECT_EQ(one.answer(challenge(401), first), InteractiveAnswer::Retry);
    HTTPTransportOptions second;
    EXPECT_EQ(other.answer(challenge(401), second), InteractiveAnswer::Cancel);
    EXPECT_EQ(other.asked.size(), 1u);
    EXPECT_TRUE(second.userName.empty() && second.password.empty());
}

TEST(CredentialsHandler, AProxyGetsTheProxyPairOnly) {
    ScriptedPrompt prompt({Credentials{"pu", "pp"}});
    HTTPTransportOptions options;
    options.userName = "server-user";
    options.password = "server-pass";
    EXPECT_EQ(prompt.answer(challenge(407, "127.0.0.1:3128", "gw", "http://h/x"), options), InteractiveAnswer::Retry);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].proxy);
    // Not refused: the proxy had been sent nothing yet.
    EXPECT_FALSE(prompt.asked[0].refused);
    // The warning is about a server's password over plain HTTP.
    EXPECT_FALSE(prompt.asked[0].unencrypted);
    EXPECT_EQ(options.proxyUserName, "pu");
    EXPECT_EQ(options.proxyPassword, "pp");
    EXPECT_EQ(options.userName, "server-user");
    EXPECT_EQ(options.password, "server-pass");
}

TEST(CredentialsHandler, WarnsOfAPasswordOverPlainHTTP) {
    ScriptedPrompt prompt({});
    HTTPTransportOptions options;
    prompt.answer(challenge(401, "h", "r", "HTTP://h/wsa/wsa1"), options);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].unencrypted);
}

// Without a replaced prompt the real dialog comes up modally, with the
// ordinary cursor even inside a busy click.
TEST(CredentialsHandler, TheDefaultPromptIsTheModalDialog) {
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retry" : "cancel");
        std::optional<Qt::CursorShape> cursorInDialog;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CredentialsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (const QCursor* c = QApplication::overrideCursor()) cursorInDialog = c->shape();
            if (retry) {
                dialog->userName->setText(QStringLiteral("u"));
                dialog->password->setText(QStringLiteral("p"));
                dialog->buttons->button(QDialogButtonBox::Retry)->click();
            } else {
                dialog->buttons->button(QDialogButtonBox::Cancel)->click();
            }
        });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        HTTPTransportOptions options;
        RememberedCredentials remembered;
        const InteractiveAnswer answer = remembered.answer(challenge(401), options, {});
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(cursorInDialog, Qt::ArrowCursor);
        EXPECT_EQ(answer, retry ? InteractiveAnswer::Retry : InteractiveAnswer::Cancel);
        EXPECT_EQ(options.userName, retry ? "u" : "");
        EXPECT_EQ(options.password, retry ? "p" : "");
    }
}

}  // namespace
