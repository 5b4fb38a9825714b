// The application object's shared behaviour: the title, the error box text,
// the default display and the click wrapper.

#include "desktop/Announcement.h"
#include "desktop/Click.h"
#include "desktop/DesktopProxies.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "soapclient/Exceptions.h"
#include "support/QtTestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

using namespace vindral;

namespace {

// A program's context that collects its error boxes instead of showing them.
class RecordedBoxes {
public:
    RecordedBoxes() {
        context.errorBox = [this](const ErrorBox& box) {
            // What the user sees while the box is up.
            cursorDuringBox.push_back(QApplication::overrideCursor() != nullptr);
            boxes.push_back(box);
        };
    }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    ProgramContext context;
    std::vector<ErrorBox> boxes;
    std::vector<bool> cursorDuringBox;
};

TEST(errorBoxText, FullStopOnlyAfterCharactersThatSortAfterIt) {
    struct Row {
        const char* message;
        const char* shown;
    } const rows[] = {
        {"x", "x."},
        {"", ""},
        {"abc)", "abc)"},
        {"it's'", "it's'"},
        {"done.", "done."},
        {"ends in digit 5", "ends in digit 5."},
        {"trailing space ", "trailing space "},
        {"list,", "list,"},
        {"dash-", "dash-"},
        {"quoted \"x\"", "quoted \"x\""},
        // "/" is the first character after "."
        {"path /", "path /."},
        {"Invalid SOAP Response", "Invalid SOAP Response."},
        {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
        // Non-ASCII last characters all sort after "."; a signed byte compare
        // would put them before it.
        {"straat \xC3\xA9", "straat \xC3\xA9."},
        {"Stra\xC3\x9F", "Stra\xC3\x9F."},
        {"smile \xF0\x9F\x98\x80", "smile \xF0\x9F\x98\x80."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(errorBoxText(row.message), row.shown);
    }
}

TEST(programTitle, FileNameCutAtItsFirstFullStop) {
    struct Row {
        const char* path;
        const char* title;
    } const rows[] = {
        {"/usr/local/bin/Vindral", "Vindral"},
        {"Quillet", "Quillet"},
        {"/opt/Vindral.exe", "Vindral"},
        {"/srv/app.d/Vindral", "Vindral"},  // a dot in a directory does not count
        {"/tmp/a.b.c", "a"},
        {"/home/u/.Vindral", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(programTitle(row.path), row.title);
    }
}

TEST(ClickWrapper, WhatEscapesAHandlerIsShownOnceOrNotAtAll) {
    struct Row {
        const char* name;
        std::function<void()> handler;
        std::optional<QString> shown;  // nullopt: no box
    } const rows[] = {
        {"returns", [] {}, std::nullopt},
        {"runtime_error", [] { throw std::runtime_error("Host not found"); }, "Host not found."},
        {"fault with a parenthesis", [] { throw ERemotableException("Bad request (42)", "Server"); },
         "Bad request (42)"},
        {"transport", [] { throw ESOAPHTTPException("Not Found", 404); }, "Not Found."},
        {"settings", [] { throw SettingsError("Setting AddressServiceHost is not set in /x.conf"); },
         "Setting AddressServiceHost is not set in /x.conf."},
        {"empty message", [] { throw EDOMParseError(""); }, ""},
        {"EAbort", [] { throw EAbort(); }, std::nullopt},
        {"not a std::exception", [] { throw 42; }, "An unexpected error occurred."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedBoxes recorded;
        runClick(recorded.context, row.handler);
        if (!row.shown) {
            EXPECT_TRUE(recorded.boxes.empty());
            continue;
        }
        ASSERT_EQ(recorded.boxes.size(), 1u);
        EXPECT_EQ(recorded.boxes[0].text, *row.shown);
        // The title comes from this test program's file name.
        EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("application_test"));
    }
}

TEST(ClickWrapper, BusyCursorOnlyWhileTheHandlerRuns) {
    struct Row {
        const char* name;
        ClickCursor cursor;
        bool throws;
    } const rows[] = {
        {"busy, returns", ClickCursor::Busy, false},
        {"busy, throws", ClickCursor::Busy, true},
        {"normal, throws", ClickCursor::Normal, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedBoxes recorded;
        std::optional<Qt::CursorShape> during;
        runClick(
            recorded.context,
            [&] {
                if (const QCursor* c = QApplication::overrideCursor()) during = c->shape();
                if (row.throws) throw std::runtime_error("Connection refused");
            },
            row.cursor);
        if (row.cursor == ClickCursor::Busy)
            EXPECT_EQ(during, Qt::WaitCursor);
        else
            EXPECT_FALSE(during);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The error box never appears under a wait cursor.
        for (bool busy : recorded.cursorDuringBox) EXPECT_FALSE(busy);
    }
}

// What a screen reader hears of a click in a window: busy while it runs (not
// while its error box is up), and a word when the call was abandoned.
TEST(ClickWrapper, WindowBusyForAScreenReaderOnlyWhileTheHandlerRuns) {
    struct Row {
        const char* name;
        std::function<void()> ends;
        QString announced;  // empty: nothing
    } const rows[] = {
        {"returns", [] {}, {}},
        {"throws", [] { throw std::runtime_error("Connection refused"); }, {}},
        {"a prompt cancelled", [] { throw EAbort(); }, QStringLiteral("Afgebroken")},
        // The window's cancel line says it, among the click's lines.
        {"abandoned", [] { throw ClickAbandoned(); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        reportAsWindow(window);
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
        ASSERT_TRUE(frame);
        RecordedBoxes recorded;
        std::vector<bool> busyDuringBox;
        recorded.context.errorBox = [&](const ErrorBox&) { busyDuringBox.push_back(frame->state().busy); };
        std::optional<bool> during;
        runClick(
            recorded.context,
            [&] {
                during = frame->state().busy;
                row.ends();
            },
            ClickCursor::Busy, &window);
        EXPECT_EQ(during, true);
        EXPECT_FALSE(frame->state().busy);
        for (bool busy : busyDuringBox) EXPECT_FALSE(busy);
        QStringList notified;
        for (int i = 0; i < frame->childCount(); ++i)
            if (frame->child(i)->role() == QAccessible::Notification)
                notified << frame->child(i)->text(QAccessible::Name);
        EXPECT_EQ(notified, row.announced.isEmpty() ? QStringList() : QStringList{row.announced});
    }
}

// A notification appears anew for every text, in one object that takes no
// room, no focus and no click.
TEST(Announcement, OneNotificationObjectNamedByTheLastText) {
    QWidget window;
    window.resize(200, 100);
    announce(window, QStringLiteral("Heidebroek/Heidebroek Stationsweg 100 198"));
    announce(window, {});  // nothing to say: the last text stays
    announce(window, QStringLiteral("Totaal aantal Postcodes: 3"));
    const auto children = window.findChildren<QWidget*>();
    ASSERT_EQ(children.size(), 1);
    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(children.front());
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_EQ(notification->text(QAccessible::Name), QStringLiteral("Totaal aantal Postcodes: 3"));
    EXPECT_TRUE(children.front()->size().isEmpty());
    EXPECT_EQ(children.front()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(children.front()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(Announcement, AClicksAnswerIsItsFirstTwoLines) {
    EXPECT_EQ(announcementOf({}), QString());
    EXPECT_EQ(announcementOf({QStringLiteral("Klaar")}), QStringLiteral("Klaar"));
    EXPECT_EQ(announcementOf({QStringLiteral("Totaal aantal Postcodes: 2"), QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("Totaal aantal Postcodes: 2\na"));
}

TEST(ClickWrapper, ButtonKeepsWorkingAfterAFailedClick) {
    RecordedBoxes recorded;
    QPushButton button;
    int clicks = 0;
    connectClick(recorded.context, &button, [&] {
        ++clicks;
        throw EConvertError("'x' is not a valid integer value");
    });
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(recorded.boxes.size(), 2u);
    EXPECT_EQ(recorded.boxes[1].text, QStringLiteral("'x' is not a valid integer value."));
}

TEST(showException, EAbortIsShownNowhere) {
    RecordedBoxes recorded;
    showException(EAbort(), recorded.context.errorBox);
    EXPECT_TRUE(recorded.boxes.empty());
    showException(std::runtime_error("shown"), recorded.context.errorBox);
    EXPECT_EQ(recorded.boxes.size(), 1u);
}

TEST(showException, DefaultDisplayIsAModalErrorBoxWithOneOkButton) {
    struct Seen {
        bool found = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        int buttons = 0;
        bool ok = false;
        bool modal = false;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.found = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = static_cast<int>(box->buttons().size());
        seen.ok = box->button(QMessageBox::Ok) != nullptr;
        seen.modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    // Closes a box that the check above failed to find, so the test ends.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(2000);

    showException(std::runtime_error("Could not resolve host: example.invalid"));

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.title, QStringLiteral("application_test"));
    // Lines break at blanks only; on a narrow screen this one may.
    EXPECT_EQ(QString(seen.text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
              QStringLiteral("Could not resolve host: example.invalid."));
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.modal);
}

TEST(ErrorBox, ShowsMarkupAsItsTextAndLetsTheUserCopyIt) {
    // What a hostile or careless service may put in a fault string.
    const QString fault = QStringLiteral(
        "<b>Toegang geweigerd</b> <a href=\"https://example.invalid/\">hier</a> <img src=\"/etc/hostname\">");
    const auto box = makeErrorBox({QStringLiteral("Quillet"), fault});
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Line breaks aside (a word wider than a small screen is cut), the text
    // is the fault's, tags and all.
    EXPECT_EQ(QString(box->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
              QString(fault).remove(QLatin1Char(' ')));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Quillet"));
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(box->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
}

TEST(ErrorBox, LinesBreakAtBlanksOnlyAndKeepCommandsWhole) {
    // Short enough for a line even on the test's small screen.
    const std::string path = "/home/u/Vindral.conf";
    const std::string command =
        "secret-tool store --label='Vindral AddressServicePassword' program Vindral key AddressServicePassword";
    const std::string message = "The settings file " + path +
                                " holds AddressServicePassword but its mode is 0644: "
                                "others may read it; make it private with \"chmod 600 " +
                                path + "\", or move the password into the desktop keyring with \"" + command + "\".";
    const auto box = makeErrorBox({QStringLiteral("Vindral"), QString::fromStdString(message)});
    const QString shown = box->text();
    const QStringList lines = shown.split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    // Nothing lost or added: the breaks stand where blanks stood.
    EXPECT_EQ(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')), QString::fromStdString(message));
    auto onOneLine = [&](const std::string& part) {
        for (const QString& line : lines)
            if (line.contains(QString::fromStdString(part))) return true;
        return false;
    };
    EXPECT_TRUE(onOneLine(path));
    // A quoted command is kept whole when the screen holds it (here: with
    // generous room for the frame, icon and margins); no line is wider than
    // the screen. ErrorBoxScaleTest.cpp checks this at other scales.
    const QFontMetrics metrics(box->font());
    const int screenWidth = box->screen()->availableGeometry().width();
    for (const std::string& quoted : {"\"chmod 600 " + path + "\",", "\"" + command + "\"."}) {
        if (metrics.horizontalAdvance(QString::fromStdString(quoted)) <= screenWidth - 200)
            EXPECT_TRUE(onOneLine(quoted)) << quoted;
        else
            std::cout << "screen too narrow for " << quoted << " on one line; its words are kept whole\n";
    }
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), screenWidth) << line.toStdString();

    // The label is wide enough for the longest line, so it adds no breaks
    // of its own.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    for (const QString& line : lines) EXPECT_GE(label->minimumWidth(), metrics.horizontalAdvance(line));
}

TEST(ErrorBox, ShowsEveryCharacterOfTheMessage) {
    // Breaks stand where blanks stood; every other character stays as the
    // message has it, blanks in runs and at the start included.
    const QString words = QStringLiteral("word ").repeated(60);
    struct Row {
        const char* name;
        QString message;
    } const rows[] = {
        {"run of blanks in a quoted value", QStringLiteral("'1  2' is not a valid integer value.")},
        {"leading blanks", QStringLiteral("   ' 12' is not a valid integer value.")},
        {"trailing blanks", QStringLiteral("Server said: wait   ")},
        {"only blanks", QStringLiteral("    ")},
        {"tab", QStringLiteral("a\tb")},
        {"empty lines", QStringLiteral("first\n\n  indented\n")},
        {"runs of blanks where lines break", words + QStringLiteral("two  blanks   three    four ") + words},
        {"unclosed quote", QStringLiteral("setting \"  x ") + words},
        {"long quoted part with blank runs", QStringLiteral("run \"") + words + QStringLiteral("  end\" now")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto box = makeErrorBox({QStringLiteral("Vindral"), row.message});
        EXPECT_EQ(QString(box->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                  QString(row.message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // A paragraph's breaks replace one blank each.
        EXPECT_GE(box->text().count(QLatin1Char('\n')), row.message.count(QLatin1Char('\n')));
    }

    // As the click wrapper shows a conversion error.
    RecordedBoxes recorded;
    runClick(recorded.context, [] { throw EConvertError("'1  2' is not a valid integer value"); });
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(makeErrorBox(recorded.boxes[0])->text(), QStringLiteral("'1  2' is not a valid integer value."));
}

TEST(boundedMessage, LongMessagesAreCutAndSaySo) {
    const std::size_t limit = kMessageShownBytes;
    struct Row {
        const char* name;
        std::string message;
        std::size_t kept;  // bytes of the message kept; all of it: not cut
    } const rows[] = {
        {"short", "Could not resolve host", 22},
        {"at the limit", std::string(limit, 'x'), limit},
        {"one byte over", std::string(limit + 1, 'x'), limit},
        // A two-byte character across the limit is not split.
        {"character across the limit", std::string(limit - 1, 'x') + "\xC3\xA9" + "tail", limit - 1},
        {"20 MB integer text", "'" + std::string(20u << 20, '7') + "' is not a valid integer value", limit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string shown = boundedMessage(row.message);
        EXPECT_EQ(shown.substr(0, row.kept), row.message.substr(0, row.kept));
        if (row.kept == row.message.size()) {
            EXPECT_EQ(shown, row.message);
        } else {
            EXPECT_EQ(shown.substr(row.kept), " ... (message cut: the first " + std::to_string(row.kept) + " of " +
                                                  std::to_string(row.message.size()) + " bytes are shown)");
        }
    }

    // The error box shows the cut text, and no full stop after the note.
    RecordedBoxes recorded;
    showErrorMessage("'" + std::string(20u << 20, '7') + "' is not a valid integer value", recorded.context.errorBox);
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_LT(recorded.boxes[0].text.size(), qsizetype(limit + 100));
    EXPECT_TRUE(recorded.boxes[0].text.endsWith(QStringLiteral("bytes are shown)")));
    // A word wider than the screen is the one place a line breaks without
    // a blank.
    const auto box = makeErrorBox(recorded.boxes[0]);
    const auto squeezed = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
    EXPECT_EQ(squeezed(box->text()), squeezed(recorded.boxes[0].text));
}

// The desktop's resolver as a test has it: counts its readying.
class CountedProxies final : public DesktopProxies {
public:
    void prepare() override {
        ++prepared;
        if (onPrepare) onPrepare();
    }
    std::unique_ptr<ProxyQuery> lookup(const std::string&) override { return nullptr; }
    int prepared = 0;
    std::function<void()> onPrepare;
};

class CountedPaints final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

void runEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool mapped(const char* library) {
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The resolver is readied once, after the window's first paint, whether the
// window asks before it is shown (a constructor) or after (main); libcurl is
// loaded by then, so that the first click does not wait for it.
TEST(prepareOnceShown, ReadiesTheResolverOnceAfterTheFirstPaint) {
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "asked once shown" : "asked before showing");
        ProgramContext context;
        auto proxies = std::make_shared<CountedProxies>();
        context.proxies = proxies;
        CountedPaints window;
        window.resize(200, 100);
        int paintsBefore = -1;
        bool transportLoaded = false;
        proxies->onPrepare = [&] {
            paintsBefore = window.paints;
            transportLoaded = mapped("libcurl.so.4");
        };
        if (!shownFirst) prepareOnceShown(window, context);
        window.show();
        if (shownFirst) prepareOnceShown(window, context);
        EXPECT_EQ(proxies->prepared, 0) << "readied before the window reached the screen";
        runEventsFor(1000);
        EXPECT_EQ(proxies->prepared, 1);
        EXPECT_GE(paintsBefore, 1) << "readied before the first paint";
        EXPECT_TRUE(transportLoaded);
    }
}

}  // namespace
