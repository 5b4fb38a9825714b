// The application object's shared behaviour: the title, the error box text,
// the default display and the click wrapper.

#include "desktop/Application.h"
#include "soapclient/Exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "ApplicationTest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Collects the error boxes instead of showing them.
class RecordedBoxes {
public:
    RecordedBoxes() {
        previous_ = SetErrorBoxSink([this](const TErrorBox& box) {
            // What the user sees while the box is up.
            cursorDuringBox.push_back(QApplication::overrideCursor() != nullptr);
            boxes.push_back(box);
        });
    }
    ~RecordedBoxes() { SetErrorBoxSink(std::move(previous_)); }

    std::vector<TErrorBox> boxes;
    std::vector<bool> cursorDuringBox;

private:
    TErrorBoxSink previous_;
};

TEST(ErrorBoxText, FullStopOnlyAfterCharactersThatSortAfterIt) {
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
        EXPECT_EQ(ErrorBoxText(row.message), row.shown);
    }
}

TEST(ProgramTitle, FileNameCutAtItsFirstFullStop) {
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
        EXPECT_EQ(ProgramTitle(row.path), row.title);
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
        {"settings", [] { throw ESettingsError("Setting AddressServiceHost is not set in /x.conf"); },
         "Setting AddressServiceHost is not set in /x.conf."},
        {"empty message", [] { throw EDOMParseError(""); }, ""},
        {"EAbort", [] { throw EAbort(); }, std::nullopt},
        {"not a std::exception", [] { throw 42; }, "An unexpected error occurred."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedBoxes recorded;
        RunClick(row.handler);
        if (!row.shown) {
            EXPECT_TRUE(recorded.boxes.empty());
            continue;
        }
        ASSERT_EQ(recorded.boxes.size(), 1u);
        EXPECT_EQ(recorded.boxes[0].text, *row.shown);
        // The title comes from this test program's file name.
        EXPECT_EQ(recorded.boxes[0].caption, QStringLiteral("ApplicationTest"));
    }
}

TEST(ClickWrapper, BusyCursorOnlyWhileTheHandlerRuns) {
    struct Row {
        const char* name;
        TClickCursor cursor;
        bool throws;
    } const rows[] = {
        {"busy, returns", TClickCursor::Busy, false},
        {"busy, throws", TClickCursor::Busy, true},
        {"normal, throws", TClickCursor::Normal, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedBoxes recorded;
        std::optional<Qt::CursorShape> during;
        RunClick(
            [&] {
                if (const QCursor* c = QApplication::overrideCursor()) during = c->shape();
                if (row.throws) throw std::runtime_error("Connection refused");
            },
            row.cursor);
        if (row.cursor == TClickCursor::Busy)
            EXPECT_EQ(during, Qt::WaitCursor);
        else
            EXPECT_FALSE(during);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The error box never appears under a wait cursor.
        for (bool busy : recorded.cursorDuringBox) EXPECT_FALSE(busy);
    }
}

TEST(ClickWrapper, ButtonKeepsWorkingAfterAFailedClick) {
    RecordedBoxes recorded;
    QPushButton button;
    int clicks = 0;
    ConnectClick(&button, [&] {
        ++clicks;
        throw EConvertError("'x' is not a valid integer value");
    });
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(recorded.boxes.size(), 2u);
    EXPECT_EQ(recorded.boxes[1].text, QStringLiteral("'x' is not a valid integer value."));
}

TEST(ShowException, EAbortIsShownNowhere) {
    RecordedBoxes recorded;
    ShowException(EAbort());
    EXPECT_TRUE(recorded.boxes.empty());
    ShowException(std::runtime_error("shown"));
    EXPECT_EQ(recorded.boxes.size(), 1u);
}

TEST(ShowException, DefaultDisplayIsAModalErrorBoxWithOneOkButton) {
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

    ShowException(std::runtime_error("Could not resolve host: example.invalid"));

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.title, QStringLiteral("ApplicationTest"));
    EXPECT_EQ(seen.text, QStringLiteral("Could not resolve host: example.invalid."));
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.modal);
}

}  // namespace
