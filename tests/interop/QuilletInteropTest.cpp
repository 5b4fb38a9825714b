// Quillet's window against the demo application service run by PHP: the
// button's fixed request as the service judges it, and a refused login.

#include "PhpPeer.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "servicetest/TestZarn.h"
#include "soap/soap.h"
#include "verzaanvraag/verzaanvraag.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vindral;

// Qt Test runs all the tests on one object, so the peer, the settings path and the recorded boxes
// are shared. Each test writes its own settings and opens its own window through clickOnce.
class QuilletInteropTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void theFixedRequestListsTheServicesErrors();
    void aWrongServiceIdEndsInTheErrorBox();

private:
    void writeSettings(const std::string& serviceId);
    QString clickOnce();

    QTemporaryDir dir_;
    std::string settingsPath_;
    std::unique_ptr<PhpPeer> peer_;
    std::vector<ErrorBox> boxes_;
};

void QuilletInteropTest::initTestCase() {
    QVERIFY(dir_.isValid());
    registerQuilletContracts();
    settingsPath_ = dir_.filePath("Quillet.conf").toStdString();
    peer_ = std::make_unique<PhpPeer>(PhpService::Application);
}

void QuilletInteropTest::cleanupTestCase() { peer_.reset(); }

// Boxes recorded by one test would otherwise be counted in the next.
void QuilletInteropTest::init() { boxes_.clear(); }

void QuilletInteropTest::writeSettings(const std::string& serviceId) {
    {
        // The inner block closes the stream, so the text is in the file before its mode is set and
        // the window reads it.
        std::ofstream out(settingsPath_, std::ios::trunc);
        out << "ApplicationServiceHost=127.0.0.1\n"
            << "ApplicationServicePort=" << peer_->port() << "\n"
            << "TestServiceId=" << serviceId << "\n"
            << "TestPassword=" << peer_->password() << "\n";
    }
    // The file holds a password, so only its owner may read and write it.
    QCOMPARE(::chmod(settingsPath_.c_str(), 0600), 0);
}

QString QuilletInteropTest::clickOnce() {
    // Declared before the form that uses it, so it outlives the form. The error box is replaced by
    // a recorder, which keeps a dialog from holding up the test.
    ProgramContext context{.program = "Quillet",
                           .settingsPath = settingsPath_,
                           .errorBox = [this](const ErrorBox& box) { boxes_.push_back(box); }};
    TTestZarnForm form(context);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The click has run to its end when mouseClick returns; the text is copied out before the form
    // is destroyed.
    return form.OutputMemo->toPlainText();
}

void QuilletInteropTest::theFixedRequestListsTheServicesErrors() {
    writeSettings(peer_->user());
    const QString pane = clickOnce();

    // The message may be evaluated even when the check passes, so front() has to be guarded
    // against an empty list.
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
    // The start date of 2008 is long past and no tariff group is named: the
    // service says so in-band.
    QCOMPARE(pane, QStringLiteral("Tariefsoorten ophalen\n"
                                  "Fout: Ingangsdatum 01-02-2008 ligt in het verleden\n"
                                  "Fout: Geen tariefgroep opgegeven, alle tariefgroepen getoond\n"
                                  "Klaar"));
}

void QuilletInteropTest::aWrongServiceIdEndsInTheErrorBox() {
    writeSettings("SomeoneElse");
    const QString pane = clickOnce();

    // The closing "Klaar" is absent: the refusal ended the click after its first line. The box
    // shows the service's message with a full stop added.
    QCOMPARE(pane, QStringLiteral("Tariefsoorten ophalen"));
    QCOMPARE(boxes_.size(), std::size_t(1));
    QCOMPARE(boxes_.front().text, QStringLiteral("Toegang geweigerd: onbekende service-id of verkeerd wachtwoord."));
}

QTEST_MAIN(QuilletInteropTest)
#include "QuilletInteropTest.moc"
