// The service test window driven as a user would: click "Test" against a
// fake application service primed with canned answers, then read the pane,
// the error boxes and what went over the wire.

#include "SourceDir.h"
#include "desktop/CredentialsDialog.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "servicetest/TestZarn.h"
#include "soap/soap.h"
#include "support/FakeServer.h"
#include "support/TestFiles.h"
#include "verzaanvraag/CannedResponses.h"
#include "verzaanvraag/verzaanvraag.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vindral;

namespace {}  // namespace

// Drives the real form from settings file to wire and back: a test writes the settings, queues a
// reply on the fake server, clicks the button and then compares the pane, the recorded error boxes
// and the received requests. init() builds server, context and form anew, and cleanup() takes them
// down in the opposite order. The context's callbacks are the link to the test: they append to
// boxes_ and asked_ and consume answers_, so answers_ must be filled before the click. Replies are
// likewise queued first, because the click returns only once its request has ended.
class TestZarnTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowLooksAsDesigned();
    void requestOnTheWire();
    void credentialsComeFromTheSettings();
    void paneLines_data();
    void paneLines();
    void faultsEndTheClickInTheErrorBox_data();
    void faultsEndTheClickInTheErrorBox();
    void unreachableServiceLeavesTheWindowUsable();
    void missingHostIsNamedWithItsFile();
    void noSettingsFileSaysWhereToStart();
    void traceOfATest();
    void passwordInAFileOthersMayReadIsRefused();
    void eachClickReadsTheFileAfreshAndShowsItsFirstLine();
    void credentialsPrompt_data();
    void credentialsPrompt();
    void slowServicePaintsAndEscapeEndsTheClick();
    void waitCursorWhileTheRequestRuns();
    void enterInThePaneIsText();
    void screenReaderNameAndIcon();

private:
    // Writes the settings file the window reads; mode 0600 unless told.
    void writeSettings(const std::string& lines, mode_t mode = 0600);
    // Settings aimed at the fake server, plus extra lines.
    void aimAtServer(const std::string& extra = {});
    // The mouse events are delivered directly, so this returns only after the button's handler has
    // finished. Tests can therefore read the pane, the boxes and the requests on the next line.
    void click() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }
    // Lines are joined by a newline with none after the last, so expected texts end in the last
    // line's own words.
    QString pane() const { return form_->OutputMemo->toPlainText(); }

    QTemporaryDir dir_;
    std::string settingsPath_;
    std::unique_ptr<FakeServer> server_;
    // Quillet's context as main() makes it, but with no keyring, error boxes
    // recorded and the credentials dialog replaced by a script; a new one
    // for each test.
    std::unique_ptr<ProgramContext> context_;
    std::unique_ptr<TTestZarnForm> form_;
    std::vector<ErrorBox> boxes_;
    // The credentials prompt's script and what it was asked.
    QStringList answers_;
    std::vector<CredentialsRequest> asked_;
    // Proxy variables as the test environment had them.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> savedEnv_;
};

// Runs once, before the first init(), so the contracts are registered and the path is fixed by the
// time a form is built. The directory must exist before anything is written into it.
void TestZarnTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // As Quillet's main() does.
    registerQuilletContracts();
    settingsPath_ = dir_.filePath("Quillet.conf").toStdString();
    // These are the variables credentialsPrompt() changes. An unset variable is kept as nullopt,
    // apart from one set to an empty value, so that cleanup() can restore either state exactly.
    for (const char* name : {"http_proxy", "NO_PROXY", "no_proxy"})
        savedEnv_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

// Qt Test calls this before each test function and also before each data row, so no row sees the
// pane, boxes or connections of the one before it.
void TestZarnTest::init() {
    boxes_.clear();
    answers_.clear();
    asked_.clear();
    // No settings file is the starting state. A test that wants one must write it, and
    // noSettingsFileSaysWhereToStart() relies on there being none.
    QFile::remove(QString::fromStdString(settingsPath_));
    server_ = std::make_unique<FakeServer>();
    context_ = std::make_unique<ProgramContext>(ProgramContext{
        .program = "Quillet",
        .settingsPath = settingsPath_,
        .credentialsPrompt = [this](const CredentialsRequest& request) -> std::optional<Credentials> {
            // Recorded before the answer is chosen, so prompts that end in a cancel count too.
            asked_.push_back(request);
            // An exhausted script cancels instead of calling takeFirst() on an empty list, which
            // is not allowed. It also ends a click that would otherwise keep asking.
            const QString answer = answers_.isEmpty() ? QStringLiteral("cancel") : answers_.takeFirst();
            if (answer == QLatin1String("cancel")) return std::nullopt;
            // The user name is the same either way; only the password decides whether the fake
            // server accepts. An answer other than "right" or "cancel" gives the wrong one.
            return Credentials{QStringLiteral("zarn"), answer == QLatin1String("right") ? QStringLiteral("r1ght-Pa55")
                                                                                        : QStringLiteral("wr0ng-Pa55")};
        },
        .errorBox = [this](const ErrorBox& box) { boxes_.push_back(box); },
    });
    form_ = std::make_unique<TTestZarnForm>(*context_);
    form_->show();
    // Later steps need a window that is really on the screen: focus changes, and the screen grab
    // in slowServicePaintsAndEscapeEndsTheClick().
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// Runs after a failed test as well, which is why the environment is restored here and not at the
// end of the test that changes it: a failing check returns from that test early. The form goes
// before the context it was built on.
void TestZarnTest::cleanup() {
    form_.reset();
    context_.reset();
    server_.reset();
    for (const auto& [name, value] : savedEnv_) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

void TestZarnTest::writeSettings(const std::string& lines, mode_t mode) {
    {
        // The inner block closes the stream, so the text is flushed before the mode is set and
        // before a click reads the file.
        std::ofstream out(settingsPath_, std::ios::trunc);
        out << lines;
    }
    // Set explicitly because the umask affects a new file's mode, and truncating an existing file
    // leaves its old mode in place. A failure here marks the test as failed but returns only from
    // this helper.
    QCOMPARE(::chmod(settingsPath_.c_str(), mode), 0);
}

// Takes the port from server_, so it must be called while the server still exists. The extra text
// is appended as it is and must bring its own line ends.
void TestZarnTest::aimAtServer(const std::string& extra) {
    writeSettings("ApplicationServiceHost=127.0.0.1\nApplicationServicePort=" + std::to_string(server_->port()) + "\n" +
                  extra);
}

void TestZarnTest::windowLooksAsDesigned() {
    TTestZarnForm& f = *form_;
    QCOMPARE(f.windowTitle(), QStringLiteral("Test webservices Zarn"));
    QCOMPARE(f.size(), QSize(511, 330));
    QCOMPARE(f.minimumSize(), f.maximumSize());  // the user cannot resize it
    QCOMPARE(f.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.font().pixelSize(), 11);
    QCOMPARE(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));

    QCOMPARE(f.OutputMemo->objectName(), QStringLiteral("OutputMemo"));
    QCOMPARE(f.OutputMemo->geometry(), QRect(8, 8, 489, 249));
    const QFont memo = f.OutputMemo->font();
    QCOMPARE(memo.family(), QStringLiteral("Courier New"));
    QCOMPARE(memo.pixelSize(), 13);
    QVERIFY(memo.bold() && memo.italic());
    QVERIFY(!f.OutputMemo->isReadOnly());
    QCOMPARE(f.OutputMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(f.OutputMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.OutputMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(pane().isEmpty());

    QCOMPARE(f.Button1->objectName(), QStringLiteral("Button1"));
    QCOMPARE(f.Button1->geometry(), QRect(208, 272, 81, 41));
    QCOMPARE(f.Button1->text(), QStringLiteral("Test"));

    // Tab order: the pane first, then the button, and Tab leaves the pane.
    f.activateWindow();
    f.OutputMemo->setFocus();
    // A QPlainTextEdit takes Tab as text by default, which would keep the focus in the pane and
    // leave a tab character there. The focus check and the empty pane check together rule that
    // out.
    QTest::keyClick(f.OutputMemo, Qt::Key_Tab);
    QVERIFY(f.Button1->hasFocus());
    QVERIFY(pane().isEmpty());

    TSoapConnection* connection = f.findChild<TSoapConnection*>(QStringLiteral("ZarnConnection"));
    // The lookup by name and the form's own member must lead to the same object.
    QVERIFY(connection && connection == f.ZarnConnection);
    QCOMPARE(connection->serverInterface(), QStringLiteral("IAppServerSOAP - {C99F4735-D6D2-495C-8CA2-E53E5A439E61}"));
    QVERIFY(connection->useSOAPAdapter());
    QVERIFY(connection->url().isEmpty());
    // Showing the window must not connect by itself.
    QVERIFY(!connection->connected());
}

void TestZarnTest::requestOnTheWire() {
    aimAtServer();
    server_->enqueue(FakeReply::xml(canned::tariefgroepResponse("false", {})));
    click();

    // Checked before the request count, so that a failed click reports the text of its box and not
    // just a wrong number. The message may be built even when the check passes, hence the guard
    // against front() on an empty vector.
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
    QCOMPARE(server_->requestCount(), std::size_t(1));
    const FakeRequest request = server_->requests().front();
    QCOMPARE(request.method, std::string("POST"));
    QCOMPARE(request.target, std::string("/wsa/wsa1"));
    // The header must be present with a value of two quote characters. The "(none)" fallback keeps
    // a missing header from looking like an empty one.
    QCOMPARE(request.header("SOAPAction").value_or("(none)"), std::string("\"\""));
    QCOMPARE(request.header("Content-Type").value_or("(none)"), std::string("text/xml"));
    // One request row by reference, the three fixed values and 45 empty
    // fields, the default service id and an empty password; no outputs.
    const std::string expected = readFile(VINDRAL_SOURCE_DIR "/tests/servicetest/gettariefgroep-request.xml");
    // Without this, an expectation that came back empty could match an empty body.
    QVERIFY(!expected.empty());
    QCOMPARE(request.body, expected);
}

void TestZarnTest::credentialsComeFromTheSettings() {
    // The password is quoted in the file and contains a comma. The body below must carry it
    // without the quotes and with the comma and blank intact.
    aimAtServer("TestServiceId=Dealer 312\nTestPassword=\"s3cr3t, with comma\"\n");
    server_->enqueue(FakeReply::xml(canned::tariefgroepResponse("false", {})));
    click();

    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
    QCOMPARE(server_->requestCount(), std::size_t(1));
    const std::string body = server_->requests().front().body;
    QVERIFY2(body.find("<pcServiceId xsi:type=\"xsd:string\">Dealer 312</pcServiceId>") != std::string::npos,
             body.c_str());
    QVERIFY2(body.find("<pcWachtwoord xsi:type=\"xsd:string\">s3cr3t, with comma</pcWachtwoord>") != std::string::npos,
             body.c_str());
    QVERIFY(pane().endsWith(QStringLiteral("Klaar")));
}

// Each row pairs one reply with the complete text of the pane after one click. Error rows show
// only when the flag is true, and the closing line comes either way: true with "Eerste" and
// "Tweede" gives four lines, false with the same rows gives two.
void TestZarnTest::paneLines_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("expected");

    using canned::errorRow;
    // The flag's name is a parameter so that a row can send it in a different spelling.
    auto response = [](const char* flag, std::vector<std::string> rows, const char* flagName = "plError") {
        return QString::fromStdString(canned::tariefgroepResponse(flag, rows, flagName));
    };
    const QString start = QStringLiteral("Tariefsoorten ophalen\n");

    QTest::newRow("flag false, no rows") << response("false", {}) << start + "Klaar";
    QTest::newRow("flag true, no rows") << response("true", {}) << start + "Klaar";
    QTest::newRow("flag true, one row") << response("true", {errorRow("Onbekende productcode '01'")})
                                        << start + "Fout: Onbekende productcode '01'\nKlaar";
    QTest::newRow("flag true, two rows in order")
        << response("true", {errorRow("Eerste"), errorRow("Tweede")}) << start + "Fout: Eerste\nFout: Tweede\nKlaar";
    QTest::newRow("flag false, rows not shown")
        << response("false", {errorRow("Eerste"), errorRow("Tweede")}) << start + "Klaar";
    QTest::newRow("flag false, one row not shown") << response("false", {errorRow("Eerste")}) << start + "Klaar";
    // The prefix is written even for an empty message, so the line ends in a blank; trimming the
    // pane's lines would break this row.
    QTest::newRow("empty ErrorMsg keeps its blank") << response("true", {errorRow("")}) << start + "Fout: \nKlaar";
    QTest::newRow("nil row skipped") << response("true", {errorRow("Eerste"), "nil", errorRow("Derde")})
                                     << start + "Fout: Eerste\nFout: Derde\nKlaar";
    // The name is matched with its case. The reply holds a true value and an error row, yet
    // without a recognised flag the row stays hidden, as if the flag were false.
    QTest::newRow("flag in capitals is not the flag")
        << response("true", {errorRow("Eerste")}, "PLERROR") << start + "Klaar";
    QTest::newRow("non-ASCII message") << response("true", {errorRow("Land België – ongeldig")})
                                       << start + QStringLiteral("Fout: Land België – ongeldig\nKlaar");
}

void TestZarnTest::paneLines() {
    QFETCH(QString, response);
    QFETCH(QString, expected);
    aimAtServer();
    // The QString becomes UTF-8 here, which the row with "België" needs to reach the pane
    // unchanged.
    server_->enqueue(FakeReply::xml(response.toStdString()));
    click();

    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
    QCOMPARE(pane(), expected);
    QCOMPARE(server_->requestCount(), std::size_t(1));
    // A screen reader hears the click's answer: what follows its first line,
    // up to two lines.
    auto* announcer = form_->findChild<QWidget*>(QStringLiteral("Announcer"));
    QVERIFY(announcer);
    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(notification->role(), QAccessible::Notification);
    // Drops the start line and keeps at most two after it. With two errors the pane has four
    // lines, and the announcement is "Fout: Eerste" and "Fout: Tweede" without "Klaar"; with no
    // errors it is just "Klaar", since mid() stops at the end of the list.
    QCOMPARE(notification->text(QAccessible::Name),
             expected.split(QLatin1Char('\n')).mid(1, 2).join(QLatin1Char('\n')));
}

void TestZarnTest::faultsEndTheClickInTheErrorBox_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("boxText");

    const std::string message = "Toegang geweigerd: onbekende service-id";
    // This row and the next expect a full stop after the fault string, which has none of its own.
    // The text "detail text" must not appear in the box.
    QTest::newRow("typed FaultDetail shows only the fault string")
        << QString::fromStdString(canned::fault(message, kFaultDetailNamespace, "detail text", "REQ-1")) << 500
        << QString::fromStdString(message + ".");
    QTest::newRow("detail in the service's namespace")
        << QString::fromStdString(canned::fault(message, kApplicationNamespace, "detail text", "REQ-1")) << 500
        << QString::fromStdString(message + ".");
    // A fault counts as one even under a success status. This one is built without a detail, and
    // its text is expected unchanged, with no full stop added.
    QTest::newRow("fault with status 200") << QString::fromStdString(canned::fault("Interne fout (code 7)")) << 200
                                           << QStringLiteral("Interne fout (code 7)");
    // With no fault string the click still ends in a box, whose text is empty.
    QTest::newRow("fault without faultstring")
        << QString::fromStdString(canned::envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                                                   "</SOAP-ENV:Fault>"))
        << 500 << QString();
}

void TestZarnTest::faultsEndTheClickInTheErrorBox() {
    QFETCH(QString, response);
    QFETCH(int, status);
    QFETCH(QString, boxText);
    aimAtServer();
    server_->enqueue(FakeReply::xml(response.toStdString(), status));
    click();

    // Only the start line is there: a fault must skip the closing line as well as the error lines.
    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen"));
    QCOMPARE(boxes_.size(), std::size_t(1));
    QCOMPARE(boxes_.front().text, boxText);
    QCOMPARE(boxes_.front().caption, applicationTitle());
}

void TestZarnTest::unreachableServiceLeavesTheWindowUsable() {
    aimAtServer();
    // Taken now because the server is destroyed below, while the box text still has to name this
    // address.
    const std::string endpoint = server_->url("/wsa/wsa1");
    // Gone, not just stopped: nothing listens on the port any more, so the
    // connection is refused.
    server_.reset();

    // Clicking twice shows that the first failure leaves the button working: each click adds its
    // own start line and its own box.
    click();
    click();
    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen\nTariefsoorten ophalen"));
    QCOMPARE(boxes_.size(), std::size_t(2));
    const std::string text = boxes_.front().text.toStdString();
    QVERIFY2(text.find(" - URL:" + endpoint + " - SOAPAction:\"\"") != std::string::npos, text.c_str());
}

void TestZarnTest::missingHostIsNamedWithItsFile() {
    // The port is that of the live server, so a click that fell back to a local host would show up
    // in the request count below.
    writeSettings("ApplicationServicePort=" + std::to_string(server_->port()) + "\n");
    click();

    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen"));
    QCOMPARE(boxes_.size(), std::size_t(1));
    const QString text = boxes_.front().text;
    QVERIFY2(text.contains(QStringLiteral("ApplicationServiceHost")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(settingsPath_)), qPrintable(text));
    QCOMPARE(server_->requestCount(), std::size_t(0));
}

// A first run says the same as Vindral's: the file is missing, where the
// examples are, and that the demo sets itself up.
void TestZarnTest::noSettingsFileSaysWhereToStart() {
    // Nothing is written first, so the click finds no settings file at all, unlike
    // missingHostIsNamedWithItsFile(), where the file exists but lacks the host.
    click();
    QCOMPARE(boxes_.size(), std::size_t(1));
    const std::string text = boxes_.front().text.toStdString();
    QVERIFY2(text.starts_with("Setting ApplicationServiceHost is not set: the settings file " + settingsPath_ +
                              " does not exist. Example settings files are in "),
             text.c_str());
    QVERIFY2(text.find("examples: copy Quillet.conf from there to " + settingsPath_) != std::string::npos,
             text.c_str());
    QVERIFY2(text.find("vindral-demo") != std::string::npos, text.c_str());
}

// The exchange of a test in the trace, as sent and received, without the
// test password; the file is the owner's alone.
void TestZarnTest::traceOfATest() {
    const std::string path = dir_.filePath("trace.log").toStdString();
    // The form was built in init(), before this line, so the exchange is traced only if the click
    // looks at the context as it is now.
    context_->trace = std::make_shared<ExchangeTrace>(path);
    // The password contains & and <, which are escaped in the XML body. Masking has to find that
    // escaped form, not the text as it stands in the file.
    aimAtServer("TestPassword=Zarn&P4ss<w0rd>\n");
    server_->enqueue(FakeReply::xml(canned::tariefgroepResponse("true", {"Dealer onbekend"})));
    click();
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    const std::string trace = read.str();
    const FakeRequest sent = server_->requests().at(0);
    // Proves that the real password went over the wire, so the trace is masked and the request is
    // not. It also guarantees that find() below succeeds; replace() would throw on npos.
    QVERIFY(sent.body.find("Zarn&amp;P4ss&lt;w0rd&gt;") != std::string::npos);
    std::string masked = sent.body;
    masked.replace(masked.find("Zarn&amp;P4ss&lt;w0rd&gt;"), std::string("Zarn&amp;P4ss&lt;w0rd&gt;").size(), "***");
    // The whole body must appear in the trace with only the password replaced by three asterisks,
    // so masking too much fails just as masking too little does.
    QVERIFY2(trace.find(masked) != std::string::npos, trace.c_str());
    QVERIFY(trace.find("Dealer onbekend") != std::string::npos);
    QVERIFY(trace.find("SOAPAction: \"\"") != std::string::npos);
    // This part of the password has no escaped characters, so the search catches both the raw and
    // the escaped form.
    QVERIFY(trace.find("P4ss") == std::string::npos);
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void TestZarnTest::passwordInAFileOthersMayReadIsRefused() {
    // Mode 0644 lets the group and others read the file. credentialsComeFromTheSettings() has a
    // password in a 0600 file and succeeds, so the mode makes the difference here.
    writeSettings("ApplicationServiceHost=127.0.0.1\nApplicationServicePort=" + std::to_string(server_->port()) +
                      "\nTestPassword=hunter2secret\n",
                  0644);
    click();

    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen"));
    QCOMPARE(boxes_.size(), std::size_t(1));
    const QString text = boxes_.front().text;
    QVERIFY2(text.contains(QStringLiteral("TestPassword")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("hunter2secret")), "the box must not show the password");
    // The refusal must come before anything is sent.
    QCOMPARE(server_->requestCount(), std::size_t(0));
}

void TestZarnTest::eachClickReadsTheFileAfreshAndShowsItsFirstLine() {
    FakeServer other;
    const std::string there = std::to_string(other.port());
    // Rewritten between clicks at once, at the same size where the two
    // ports allow: each click still goes where the file says now.
    for (int click = 0; click < 8; ++click) {
        // Even clicks go to server_ and odd ones to the other server, so eight clicks leave four
        // requests at each. A click that used the previous settings would reach the wrong server.
        FakeServer& target = click % 2 ? other : *server_;
        if (click % 2)
            writeSettings("ApplicationServiceHost=127.0.0.1\nApplicationServicePort=" + there + "\n");
        else
            aimAtServer();
        // Three error rows make five lines per click, 40 in all, far more than the pane can show,
        // so the scrolling is really tested.
        target.enqueue(FakeReply::xml(canned::tariefgroepResponse(
            "true", {canned::errorRow("Eerste"), canned::errorRow("Tweede"), canned::errorRow("Derde")})));
        // The block number where this click's start line will land. An empty document already has
        // one block, so the first click gives 1 - 1 = 0. That click leaves five blocks, numbered 0
        // to 4, so the second starts at block 5 with nothing subtracted.
        const int firstLine = form_->OutputMemo->document()->blockCount() - (click == 0 ? 1 : 0);
        // The loop variable hides the member function of the same name.
        this->click();
        QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));
        // The pane shows the click's start line: at its top, unless the
        // pane is scrolled as far down as it goes.
        QPlainTextEdit* pane = form_->OutputMemo;
        const QTextBlock block = pane->document()->findBlockByNumber(firstLine);
        QCOMPARE(block.text(), QStringLiteral("Tariefsoorten ophalen"));
        // The rectangle is relative to the viewport, so a negative top means the line has scrolled
        // out above.
        const QRect line = pane->cursorRect(QTextCursor(block));
        QVERIFY(line.top() >= 0 && line.bottom() <= pane->viewport()->height());
        QVERIFY(pane->cursorForPosition(QPoint(0, 0)).blockNumber() == firstLine ||
                pane->verticalScrollBar()->value() == pane->verticalScrollBar()->maximum());
    }
    QCOMPARE(server_->requestCount(), std::size_t(4));
    QCOMPARE(other.requestCount(), std::size_t(4));
    // Each click's proxy is new; the program's connections are not.
    QCOMPARE(server_->connectionCount(), 1);
    QCOMPARE(other.connectionCount(), 1);
}

void TestZarnTest::credentialsPrompt_data() {
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("asked");

    // The same four scripts run against a server and against a proxy, since both challenges must
    // lead to the same behaviour.
    for (const bool proxy : {false, true}) {
        const char* who = proxy ? "proxy: " : "server: ";
        // Each case clicks twice; credentials that worked are not asked for
        // again, and a prompt with no answer left cancels.
        QTest::addRow("%sright credentials", who) << proxy << QStringList{"right"} << true << 1;
        QTest::addRow("%swrong, asked again, right", who) << proxy << QStringList{"wrong", "right"} << true << 2;
        // The expected number covers both clicks: nothing was accepted, so the second click asks
        // again and finds the script empty, which makes two prompts.
        QTest::addRow("%scancel", who) << proxy << QStringList{"cancel"} << false << 2;
        // Two prompts in the first click, wrong and then cancel, and one in the second with no
        // answer left: three.
        QTest::addRow("%swrong, then cancel", who) << proxy << QStringList{"wrong", "cancel"} << false << 3;
    }
}

// Against a server (401) and a proxy (407) that want Basic credentials; the
// fake server plays the proxy too, so its requests then name the full URL.
void TestZarnTest::credentialsPrompt() {
    QFETCH(bool, proxy);
    QFETCH(QStringList, answers);
    QFETCH(bool, succeeds);
    QFETCH(int, asked);

    const std::string expected = "Basic " + QByteArray("zarn:r1ght-Pa55").toBase64().toStdString();
    const std::string response = canned::tariefgroepResponse("false", {});
    // Answers by looking at the header instead of queueing replies, because the number of requests
    // depends on the script. The captures are copies, since server_ lives on until cleanup(),
    // after this function's locals are gone.
    server_->setFallback([proxy, expected, response](const FakeRequest& request) {
        // A request without the header compares unequal and so gets the challenge.
        if (request.header(proxy ? "Proxy-Authorization" : "Authorization") == expected)
            return FakeReply::xml(response);
        FakeReply challenge = FakeReply::xml("<html><body>Who are you?</body></html>", proxy ? 407 : 401);
        challenge.contentType = "text/html";
        challenge.headers = {{proxy ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"Zarn test\""}};
        return challenge;
    });
    if (proxy) {
        qputenv("http_proxy", QByteArray::fromStdString(server_->url("")));
        qunsetenv("NO_PROXY");
        qunsetenv("no_proxy");
    }
    aimAtServer();
    answers_ = answers;
    click();
    click();

    const QString start = QStringLiteral("Tariefsoorten ophalen");
    QCOMPARE(pane(), succeeds ? start + "\nKlaar\n" + start + "\nKlaar" : start + "\n" + start);
    // Cancel ends the click silently.
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : qPrintable(boxes_.front().text));

    QCOMPARE(int(asked_.size()), asked);
    for (std::size_t i = 0; i < asked_.size(); ++i) {
        const CredentialsRequest& r = asked_[i];
        QCOMPARE(r.proxy, proxy);
        QCOMPARE(r.host, QStringLiteral("127.0.0.1:%1").arg(server_->port()));
        QCOMPARE(r.realm, QStringLiteral("Zarn test"));
        // Asked again straight after wrong credentials: it says so.
        QCOMPARE(r.refused, i > 0 && answers.value(int(i) - 1) == QLatin1String("wrong"));
        QCOMPARE(r.unencrypted, !proxy);
    }

    // No password in anything the user is shown.
    std::vector<QString> shown{pane()};
    for (const ErrorBox& box : boxes_) shown.push_back(box.caption + box.text);
    // The scripted prompt never displays anything, so the text the dialog would show is built here
    // to be searched as well.
    for (const CredentialsRequest& r : asked_) shown.push_back(credentialsMessage(r) + r.userName);
    for (const QString& text : shown) {
        QVERIFY2(!text.contains(QStringLiteral("r1ght-Pa55")) && !text.contains(QStringLiteral("wr0ng-Pa55")),
                 qPrintable(text));
    }

    const std::vector<FakeRequest> requests = server_->requests();
    QVERIFY(!requests.empty());
    // Nothing is volunteered before the peer asks.
    QVERIFY(!requests.front().header("Authorization") && !requests.front().header("Proxy-Authorization"));
    for (const FakeRequest& r : requests) {
        // A request through a proxy names the full URL and a direct one only the path, so this
        // confirms that the proxy was really used, or not.
        QCOMPARE(r.target.rfind("http://", 0) == 0, proxy);
        // Server credentials never go to a proxy, nor the other way round.
        QVERIFY(!r.header(proxy ? "Authorization" : "Proxy-Authorization"));
    }
    if (succeeds) {
        // The last request belongs to the second click, for which no prompt was made, so the
        // credentials must have been kept from the first.
        QCOMPARE(requests.back().header(proxy ? "Proxy-Authorization" : "Authorization").value_or("(none)"), expected);
        QVERIFY(requests.back().body.find("<pcServiceId") != std::string::npos);
    }
}

// A slow service: the pane shows the click's line on the screen while the
// call waits, Escape ends the click without a box but with a line that says
// so, and the next click works.
void TestZarnTest::slowServicePaintsAndEscapeEndsTheClick() {
    aimAtServer();
    FakeReply slow = FakeReply::xml(canned::tariefgroepResponse("false", {}));
    // Far longer than the ten seconds allowed below, so a click that waits for the reply cannot
    // pass.
    slow.delayMs = 30000;
    server_->enqueue(slow);
    QImage painted, current;
    bool escaped = false;
    QTimer watch;
    // click() blocks this function until the call ends, so the timer can fire only if the click
    // keeps an event loop running while it waits.
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, [&] {
        // Until the request has arrived there is no running call to interrupt.
        if (server_->requestCount() < 1) return;
        watch.stop();
        // Leaves time for the pane's new line to be painted on the screen.
        QTimer::singleShot(150, [&] {
            const QRect paneArea = form_->OutputMemo->geometry();
            // Reads the pixels on the screen, cut to the pane, while grab() below renders the
            // widget afresh. The two differ if the window was not repainted during the call.
            painted = form_->screen()->grabWindow(form_->winId()).toImage().copy(paneArea);
            current = form_->OutputMemo->grab().toImage();
            QTest::keyClick(form_.get(), Qt::Key_Escape);
            escaped = true;
        });
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    click();
    // Must come before the images are compared: had the timer never fired, both would be null and
    // count as equal.
    QVERIFY(escaped);
    QVERIFY2(clock.elapsed() < 10000, "the click waited for the slow reply");
    // Brought to one format first, so that a difference in pixel layout does not count as a
    // difference in the picture.
    QCOMPARE(painted.convertToFormat(QImage::Format_RGB32), current.convertToFormat(QImage::Format_RGB32));
    // One more line says the test was abandoned, not still running.
    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen\nTest afgebroken"));
    QVERIFY(boxes_.empty());
    QCOMPARE(server_->requestCount(), std::size_t(1));

    // The next click must get this reply and finish normally, with nothing left over from the
    // abandoned call.
    server_->enqueue(FakeReply::xml(canned::tariefgroepResponse("false", {})));
    click();
    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen\nTest afgebroken\nTariefsoorten ophalen\nKlaar"));
    QVERIFY(boxes_.empty());
}

void TestZarnTest::waitCursorWhileTheRequestRuns() {
    aimAtServer();
    server_->enqueue(FakeReply::xml(canned::tariefgroepResponse("false", {})));
    // The pane's first line is written inside the click, before the request.
    std::vector<std::optional<Qt::CursorShape>> cursors;
    // The signal is handled at once, inside the write to the pane, so each entry holds the cursor
    // as it was at that moment.
    connect(form_->OutputMemo, &QPlainTextEdit::textChanged, this, [&] {
        const QCursor* c = QApplication::overrideCursor();
        // No override cursor is recorded as nullopt, so a line written without the wait cursor
        // fails the comparison below.
        cursors.push_back(c ? std::optional(c->shape()) : std::nullopt);
    });
    click();
    QCOMPARE(pane(), QStringLiteral("Tariefsoorten ophalen\nKlaar"));
    QVERIFY(!cursors.empty());
    for (const auto& shape : cursors) QCOMPARE(shape, std::optional(Qt::WaitCursor));
    // The override must be gone again, or the whole application would keep the wait cursor.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestZarnTest::enterInThePaneIsText() {
    // With valid settings in place, a key press that set off the button would show up as a
    // request.
    aimAtServer();
    form_->activateWindow();
    form_->OutputMemo->setFocus();
    QTest::keyClicks(form_->OutputMemo, "a");
    QTest::keyClick(form_->OutputMemo, Qt::Key_Return);
    QTest::keyClick(form_->OutputMemo, Qt::Key_Enter);
    QTest::keyClicks(form_->OutputMemo, "b");
    // Return and Enter each insert a line break, which leaves one empty line between the letters.
    QCOMPARE(pane(), QStringLiteral("a\n\nb"));
    QCOMPARE(server_->requestCount(), std::size_t(0));
    QVERIFY(boxes_.empty());
}

// What Qt hands a screen reader; tests/desktop/accessibility-tree.sh checks
// the same over AT-SPI.
void TestZarnTest::screenReaderNameAndIcon() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Test webservices Zarn"));
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(form_->OutputMemo);
    QVERIFY(pane);
    QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("Testresultaten"));
    QVERIFY(pane->text(QAccessible::Description).contains(QStringLiteral("fouten")));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form_->Button1);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Test"));
    QVERIFY(!button->text(QAccessible::Description).isEmpty());
    // Retries while events are processed, so the icon may arrive after the window is shown.
    QTRY_VERIFY(!form_->windowIcon().isNull());
    QVERIFY(!form_->windowIcon().pixmap(32, 32).isNull());
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestZarnTest)
#include "TestZarnTest.moc"
