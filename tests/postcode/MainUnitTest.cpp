// Vindral's window as the user meets it: every control in its place with its
// start text, capitals where they belong, read-only fields, the keyboard
// order, the output pane and closing.

#include "SourceDir.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "postcode/MainUnit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Builds real TForm1 windows and drives them with Qt Test's key, mouse and clipboard events, then
// compares what the widgets, their accessibility data and the event loop report. Test slots make
// their own windows, so text typed in one does not reach the next; most share context_, while the
// Enter test brings a context that collects error boxes. A slot whose name ends in _data fills the
// table for the slot of the same name, which runs once per row. In the control and screen reader
// tables the row name is also the object name used to find the widget. Window focus, the clipboard
// and the icon theme belong to the whole process, so tests that need them set them up first.
class MainUnitTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void capitals_data();
    void capitals();
    void readOnlyFieldsRefuseTyping();
    void tabOrder();
    void outputPaneTakesWholeLines();
    void outputPaneFollowsItsLastLine();
    void outputPaneDrawsTextAsShaped();
    void textCrossesTheEdgeAsUTF8();
    void colours();
    void centredAndKeptInPlaceWhenResized();
    void focusRingFollowsTheFocus();
    void closingEndsTheProgram_data();
    void closingEndsTheProgram();
    void screenReaderNames_data();
    void screenReaderNames();
    void enterStartsTheFieldsLookup_data();
    void enterStartsTheFieldsLookup();
    void iconFromTheThemeElseBuiltIn();

private:
    // No settings file, no keyring: the window alone.
    vindral::ProgramContext context_{.program = "Vindral", .settingsPath = "/nonexistent/Vindral.conf"};
};

// One row per control, named exactly like the widget's object name, because controls() looks the
// widget up by that row name. Columns that do not apply to a kind of widget, such as readOnly for
// a button or a label, are filled in but not compared.
void MainUnitTest::controls_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    const QString sans = "Microsoft Sans Serif";
    // clang-format off
    QTest::newRow("Button1")    << "QPushButton"    << QRect(126, 232,  91,  25) << "Postcode search" << false << sans << 11 << false << false;
    // The pane is the one italic control and, unlike rStraat and rWpl, accepts typing although the
    // program also writes into it. That is why the output tests below must cope with text the user
    // left there.
    QTest::newRow("OutputMemo") << "QPlainTextEdit" << QRect(  6,   4, 621, 205) << ""                << false << "Courier New" << 13 << false << true;
    QTest::newRow("Button2")    << "QPushButton"    << QRect(422, 296, 200,  25) << "Straat search"   << false << sans << 11 << false << false;
    QTest::newRow("ePostcd")    << "QLineEdit"      << QRect(  6, 232,  67,  24) << "3840PA"          << false << sans << 13 << true  << false;
    QTest::newRow("eHuisnr")    << "QLineEdit"      << QRect( 78, 232,  43,  24) << "102"             << false << sans << 13 << true  << false;
    QTest::newRow("Label1")     << "QLabel"         << QRect(  6, 216,  62,  16) << "Poscode"         << false << sans << 13 << true  << false;
    QTest::newRow("Label2")     << "QLabel"         << QRect( 78, 216,  41,  16) << "huisnr"          << false << sans << 13 << true  << false;
    QTest::newRow("rStraat")    << "QLineEdit"      << QRect(222, 232, 200,  24) << ""                << true  << sans << 13 << true  << false;
    QTest::newRow("rWpl")       << "QLineEdit"      << QRect(422, 232, 200,  24) << ""                << true  << sans << 13 << true  << false;
    QTest::newRow("zWpl")       << "QLineEdit"      << QRect(  6, 296, 179,  24) << ""                << false << sans << 13 << true  << false;
    QTest::newRow("zStraat")    << "QLineEdit"      << QRect(187, 296, 182,  24) << ""                << false << sans << 13 << true  << false;
    QTest::newRow("zHuisnr")    << "QLineEdit"      << QRect(374, 296,  43,  24) << "0"               << false << sans << 13 << true  << false;
    QTest::newRow("Label3")     << "QLabel"         << QRect(  8, 278,  79,  16) << "woonplaats"      << false << sans << 13 << true  << false;
    QTest::newRow("Label4")     << "QLabel"         << QRect(189, 279,  39,  16) << "straat"          << false << sans << 13 << true  << false;
    QTest::newRow("Label5")     << "QLabel"         << QRect(375, 278,  41,  16) << "huisnr"          << false << sans << 13 << true  << false;
    QTest::newRow("Button3")    << "QPushButton"    << QRect(546, 333,  75,  25) << "sluit venster"   << false << sans << 11 << false << false;
    // clang-format on
}

// Runs once per row, so the title, the size and the number of children are checked again beside
// each control.
void MainUnitTest::controls() {
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, readOnly);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    TForm1 form(context_);
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarvolo"));
    QCOMPARE(form.size(), QSize(633, 376));
    // Sixteen controls, each found by its name, beside the focus ring.
    QStringList children;
    // Only direct children are counted: the text pane holds widgets of its own, such as its
    // viewport and scroll bars, and a recursive search would add them to the seventeen.
    for (const QWidget* child : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        children << child->objectName();
    QCOMPARE(children.size(), 17);
    QCOMPARE(children.count(QStringLiteral("FocusRing")), 1);

    // The tag of the current row is the object name, so a mistyped or renamed control gives a null
    // pointer, and the next check stops the row before it is used.
    auto* w = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    // Compares the name in the meta-object, which is stricter than the casts below: a subclass
    // with its own Q_OBJECT would pass qobject_cast but fail here.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget(), &form);
    QCOMPARE(w->geometry(), geometry);
    // Of the four casts that follow, the one matching the row's class succeeds and the others give
    // null, so each kind of control gets only the checks that suit it.
    if (auto* b = qobject_cast<QPushButton*>(w)) QCOMPARE(b->text(), text);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        QCOMPARE(l->text(), text);
        QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(e->text(), text);
        QCOMPARE(e->isReadOnly(), readOnly);
        QCOMPARE(e->maxLength(), 32767);  // Qt's default: no limit of ours
    }
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        QCOMPARE(m->toPlainText(), text);
        QCOMPARE(m->isReadOnly(), readOnly);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    // QFont::family() gives the family asked for, not the face the system found, so this holds on
    // a machine that lacks the font. outputPaneDrawsTextAsShaped uses QFontInfo where the resolved
    // face matters.
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pixelSize(), pixelSize);
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(w->font().italic(), italic);
}

// Rows come in typed and pasted variants because the two reach a line edit by different routes.
// The postcode, town and street fields must turn letters into capitals; the two house number
// fields must leave additions such as 12a as entered.
void MainUnitTest::capitals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ePostcd typed") << "ePostcd" << false << "1234ab"
                                   << "1234AB";
    QTest::newRow("ePostcd pasted") << "ePostcd" << true << "5678cd"
                                    << "5678CD";
    QTest::newRow("zWpl typed") << "zWpl" << false << "den haag"
                                << "DEN HAAG";
    QTest::newRow("zWpl pasted, accents")
        << "zWpl" << true << QString::fromUtf8("ijsselmonde é") << QString::fromUtf8("IJSSELMONDE É");
    // Here the capital form is longer than the input: six letters go in and seven come out. Code
    // that converts one character at a time, or assumes the length stays the same, would fail this
    // row.
    QTest::newRow("zStraat typed, longer capital") << "zStraat" << false << QString::fromUtf8("straße") << "STRASSE";
    QTest::newRow("zStraat pasted") << "zStraat" << true << "lange voorhout"
                                    << "LANGE VOORHOUT";
    QTest::newRow("eHuisnr typed") << "eHuisnr" << false << "12a"
                                   << "12a";
    QTest::newRow("eHuisnr pasted") << "eHuisnr" << true << "7bis"
                                    << "7bis";
    QTest::newRow("zHuisnr typed") << "zHuisnr" << false << "3b"
                                   << "3b";
}

void MainUnitTest::capitals() {
    QFETCH(QString, field);
    QFETCH(bool, paste);
    QFETCH(QString, entered);
    QFETCH(QString, shown);

    TForm1 form(context_);
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // Some fields start with text. Without this, ePostcd would still hold 3840PA and the typed
    // letters would be added to it.
    edit->clear();
    if (paste) {
        QGuiApplication::clipboard()->setText(entered);
        QTest::keySequence(edit, QKeySequence::Paste);
    } else {
        QTest::keyClicks(edit, entered);
    }
    QCOMPARE(edit->text(), shown);

    // Typing in the middle keeps the cursor where the user is.
    if (!paste && field == "ePostcd") {
        // Position 4 lies between the digits and the letters of 1234AB. The typed x must become X
        // there and leave the cursor just behind it, at 5. Replacing the whole text with setText
        // alone would send the cursor to the end, at 7.
        edit->setCursorPosition(4);
        QTest::keyClicks(edit, "x");
        QCOMPARE(edit->text(), QStringLiteral("1234XAB"));
        QCOMPARE(edit->cursorPosition(), 5);
    }
}

void MainUnitTest::readOnlyFieldsRefuseTyping() {
    TForm1 form(context_);
    // Both routes are tried on each result field before the check. The fields start empty, so any
    // character that got through would show in the comparison.
    for (QLineEdit* field : {form.rStraat, form.rWpl}) {
        QTest::keyClicks(field, "typed");
        QGuiApplication::clipboard()->setText("pasted");
        QTest::keySequence(field, QKeySequence::Paste);
        QCOMPARE(field->text(), QString());
    }
}

void MainUnitTest::tabOrder() {
    TForm1 form(context_);
    form.show();
    // Keyboard focus needs an active window. Without this wait QApplication::focusWidget() could
    // be null, and the next lines use it directly.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.ePostcd->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Eleven controls take part, so eleven presses after the starting one give twelve names, the
    // last equal to the first. Each press goes to whatever has the focus at that moment, as a real
    // key would.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // Round and back to the start; the memo passes Tab on instead of taking it.
    QCOMPARE(visited, QStringList({"ePostcd", "eHuisnr", "OutputMemo", "Button1", "zWpl", "zStraat", "zHuisnr",
                                   "Button2", "Button3", "rStraat", "rWpl", "ePostcd"}));
    // An empty pane shows that Tab moved the focus on without also leaving a tab character behind.
    QCOMPARE(form.OutputMemo->toPlainText(), QString());
}

void MainUnitTest::outputPaneTakesWholeLines() {
    TForm1 form(context_);
    QVERIFY(!form.OutputMemo->isReadOnly());
    // An empty pane counts as no lines at all, not as one empty line. The checks on empty lines
    // further down depend on this difference.
    QCOMPARE(form.outputLines(), QStringList());

    // The user's unfinished line stays a line of its own.
    QTest::keyClicks(form.OutputMemo, "typed by the user");
    // The typed text has no line end yet, so appending must first close that line and then write
    // its own. Each appended line ends in a newline, yet outputLines() reports no extra empty line
    // for the last one: three newlines give three lines.
    form.appendOutputLine("Logging in to webservice...");
    form.appendOutputLine("Rotterdam/Rotterdam Coolsingel 1 39");
    QCOMPARE(form.OutputMemo->toPlainText(),
             QStringLiteral("typed by the user\nLogging in to webservice...\nRotterdam/Rotterdam Coolsingel 1 39\n"));
    QCOMPARE(form.outputLines(),
             QStringList({"typed by the user", "Logging in to webservice...", "Rotterdam/Rotterdam Coolsingel 1 39"}));

    // A line goes to the end, wherever the user left the cursor.
    form.OutputMemo->moveCursor(QTextCursor::Start);
    form.appendOutputLine("last");
    QCOMPARE(form.outputLines().back(), QStringLiteral("last"));
    QCOMPARE(form.outputLines().size(), 4);

    // Empty lines count, the first one too.
    form.clearOutput();
    QCOMPARE(form.OutputMemo->toPlainText(), QString());
    // After the clear, an appended empty line must be told apart from an empty pane: the first
    // gives a list with one empty string, the second an empty list. Three calls must therefore
    // give three entries, two of them empty.
    form.appendOutputLine("");
    form.appendOutputLine("second");
    form.appendOutputLine("");
    QCOMPARE(form.outputLines(), QStringList({"", "second", ""}));

    // Typing after the lines and then a new line: still whole lines.
    QTest::keyClicks(form.OutputMemo, "note");
    form.appendOutputLine("after");
    QCOMPARE(form.outputLines(), QStringList({"", "second", "", "note", "after"}));
}

// After each line the cursor rests behind it, and the view shows it from
// the window's next paint on, however the user left cursor, selection or
// view: every paint while lines arrive finds the last one in view.
void MainUnitTest::outputPaneFollowsItsLastLine() {
    TForm1 form(context_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QPlainTextEdit* pane = form.OutputMemo;
    QScrollBar* bar = pane->verticalScrollBar();
    // True when the cursor stands behind the last character, nothing is selected and the whole
    // cursor rectangle is inside the viewport. All three are needed: after a selection up to the
    // end, atEnd() alone is true, and a cursor at the end can still be scrolled out of sight.
    const auto atTheEnd = [&] {
        const QTextCursor c = pane->textCursor();
        return c.atEnd() && !c.hasSelection() && pane->viewport()->rect().contains(pane->cursorRect());
    };
    // What each paint of the pane showed.
    struct PaintWatch final : QObject {
        std::function<bool()> check;
        bool on = true;  // off while the test itself moves the view
        int paints = 0, behind = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (on && event->type() == QEvent::Paint) {
                ++paints;
                if (!check()) ++behind;
            }
            return false;
        }
    } watch;
    watch.check = atTheEnd;
    // The filter sits on the viewport because a scroll area's text is painted there; the pane
    // itself would not deliver those paint events.
    pane->viewport()->installEventFilter(&watch);
    // As a click's wait lets the window paint between lines: the paint
    // that the new line asked for, with whatever else is queued.
    const auto paintNow = [] { QCoreApplication::processEvents(); };
    // Events are processed only at every third line, so the pane is tried both with one line per
    // paint and with several queued before it. The cursor must be right straight after each
    // append, while the view is only required to be right once the paint has run.
    for (int i = 0; i < 40; ++i) {
        form.appendOutputLine("line " + std::to_string(i));
        QVERIFY2(pane->textCursor().atEnd(), qPrintable(QString::number(i)));
        if (i % 3 == 0) paintNow();
        if (i % 3 == 0) QVERIFY2(atTheEnd(), qPrintable(QString::number(i)));
    }
    paintNow();
    QVERIFY(atTheEnd());
    // If all forty lines fitted, the last one would be in view whatever the code did and the test
    // would prove nothing.
    QVERIFY2(bar->maximum() > 0, "the lines fit: nothing to scroll");

    // Each entry puts the pane in a state a user could leave behind. Its text does double duty, as
    // the line appended next and as the message shown when a check fails.
    const std::vector<std::pair<const char*, std::function<void()>>> userLeft = {
        {"view scrolled to the top", [&] { bar->setValue(0); }},
        {"cursor at the start", [&] { pane->moveCursor(QTextCursor::Start); }},
        {"a selection up to the end",
         [&] {
             // Moving to the end with the anchor kept selects everything and leaves the cursor at
             // the end. Only the selection and the scrolled view then tell this state from the
             // wanted one, so an append that tests the cursor position alone would miss it.
             pane->moveCursor(QTextCursor::Start);
             pane->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
             bar->setValue(0);
         }},
        {"cursor inside a line",
         [&] {
             // Block numbers start at 0, so this is the fourth line, and one step to the right
             // puts the cursor behind its first letter.
             QTextCursor c(pane->document()->findBlockByNumber(3));
             c.movePosition(QTextCursor::Right);
             pane->setTextCursor(c);
         }},
    };
    for (const auto& [what, leave] : userLeft) {
        // The watch is off while the state is set up and painted, since those paints rightly show
        // another part of the text. It must be on again before the append, or a paint caused by
        // the new line could go uncounted.
        watch.on = false;
        leave();
        paintNow();
        watch.on = true;
        const int paintsBefore = watch.paints, behindBefore = watch.behind;
        form.appendOutputLine(what);
        paintNow();
        QVERIFY2(atTheEnd(), what);
        // Without at least one new paint, the unchanged count in the next check would mean
        // nothing.
        QVERIFY2(watch.paints > paintsBefore, what);
        QCOMPARE(watch.behind, behindBefore);
        QCOMPARE(form.outputLines().back(), QString::fromLatin1(what));
    }
    pane->viewport()->removeEventFilter(&watch);
    QVERIFY(watch.paints > 0);
    QCOMPARE(watch.behind, 0);
}

// The pane skips shaping where the script allows it: its lines must look
// exactly as shaped ones, in the face the pane gets.
void MainUnitTest::outputPaneDrawsTextAsShaped() {
    TForm1 form(context_);
    // Starts from the pane's own font and resets only the style strategy, so family, size and
    // slant stay equal and any difference in the pictures comes from shaping.
    QFont shaped = form.OutputMemo->font();
    shaped.setStyleStrategy(QFont::PreferDefault);
    // The strategy can influence which font is matched. If the two resolved to different families,
    // the picture comparison would be about faces and not about shaping.
    QCOMPARE(QFontInfo(form.OutputMemo->font()).family(), QFontInfo(shaped).family());
    // Both pictures come from a fresh pane with the same size and text, so only the font can
    // differ. The pane is not shown: grab() renders it directly.
    const auto draw = [](const QFont& font) {
        QPlainTextEdit pane;
        pane.resize(621, 205);
        pane.setFont(font);
        // The sample favours what shaping can change: pairs that some fonts join, such as -> and
        // ffi, accents as single letters and as combining marks, and a tab. The literal is split
        // before an e because that letter is a hex digit and would otherwise be read as part of
        // the escape in front of it.
        pane.setPlainText(
            QString::fromUtf8("Logging in to webservice...\n"
                              "'s-Hertogenbosch/Den Bosch Stra\xC3\x9F"
                              "e 2 40\n"
                              "Totaal aantal Postcodes: 23 -> != <= ffi fl \"quoted\" \xE2\x82\xAC\n"
                              "IJsselmonde - Ca\xC3\xA9 \xC3\x8B\xC3\xAF \xC3\xA0 \xC3\xB8  1234 AB  2 - 40\n"
                              "e\xCC\x81 a\xCC\x88\tTab"));
        return pane.grab().toImage();
    };
    QCOMPARE(draw(form.OutputMemo->font()), draw(shaped));
}

void MainUnitTest::textCrossesTheEdgeAsUTF8() {
    TForm1 form(context_);
    // The sequences are one to four bytes long. The four-byte one takes two UTF-16 units in a
    // QString, so a conversion that handles units one by one would break it.
    const QString typed = QString::fromUtf8("\xC3\xA9\xC3\xA9n \xC4\xB2 \xE2\x82\xAC \xF0\x9F\x8F\xA0");
    // This field keeps the case of what it is given, so the bytes read back can be compared
    // directly with the bytes put in.
    form.eHuisnr->setText(typed);
    QCOMPARE(TForm1::fieldText(form.eHuisnr), std::string("\xC3\xA9\xC3\xA9n \xC4\xB2 \xE2\x82\xAC \xF0\x9F\x8F\xA0"));
    QCOMPARE(TForm1::fieldText(form.ePostcd), std::string("3840PA"));

    form.setStreet(
        "Stra\xC3\x9F"
        "e \xC3\xA9\xC3\xA9n");
    form.setTown("'s-Hertogenbosch");
    QCOMPARE(form.rStraat->text(), QString::fromUtf8("Stra\xC3\x9F"
                                                     "e \xC3\xA9\xC3\xA9n"));
    QCOMPARE(form.rWpl->text(), QStringLiteral("'s-Hertogenbosch"));

    form.appendOutputLine("\xC3\xA9\xC3\xA9n");
    QCOMPARE(form.outputLines(), QStringList({QString::fromUtf8("\xC3\xA9\xC3\xA9n")}));
}

void MainUnitTest::colours() {
    TForm1 form(context_);
    QVERIFY(form.autoFillBackground());
    QCOMPARE(form.palette().color(QPalette::Window), QColor(0, 128, 128));
    // Taken from the application's palette and not written as a number, so the label check holds
    // under whatever colours the platform supplies.
    const QColor infoBk = QApplication::palette().color(QPalette::ToolTipBase);
    for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5})
        QCOMPARE(label->palette().color(QPalette::WindowText), infoBk);
    // The result fields take the button colour as their background, which sets them apart from the
    // fields the user can edit; ePostcd is checked below for the normal one.
    for (QLineEdit* field : {form.rStraat, form.rWpl})
        QCOMPARE(field->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    QCOMPARE(form.ePostcd->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

void MainUnitTest::centredAndKeptInPlaceWhenResized() {
    TForm1 form(context_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The horizontal and vertical differences are added and may come to 2 at most, which leaves a
    // pixel each way for the rounding in QRect::center() with odd and even sizes.
    const QPoint screenCentre = form.screen()->geometry().center();
    QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                            .arg(form.frameGeometry().center().x())
                            .arg(form.frameGeometry().center().y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));

    // Shown again, it stays where the user put it.
    form.move(10, 20);
    // Centring belongs to the first showing only. Code that centred on every show event would move
    // the window away from 10,20 here.
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.pos(), QPoint(10, 20));

    // Controls have fixed places, so a larger window adds empty space and moves or stretches
    // nothing.
    form.resize(900, 600);
    QCOMPARE(form.OutputMemo->geometry(), QRect(6, 4, 621, 205));
    QCOMPARE(form.Button3->geometry(), QRect(546, 333, 75, 25));
    // Shrunk as far as it goes, the window still holds every control whole.
    form.resize(300, 200);
    QCOMPARE(form.rWpl->geometry(), QRect(422, 232, 200, 24));
    // The request for 300 by 200 must be raised to a minimum. The pane reaches to x = 6 + 621 =
    // 627 and Button3 down to y = 333 + 25 = 358, so the window has to stay at least that large.
    QVERIFY(form.width() > 300 && form.height() > 200);
    // Looks at children that take the focus and at labels, so a child that only decorates is not
    // required to fit inside the window.
    for (QWidget* control : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (control->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(control))
            QVERIFY2(form.rect().contains(control->geometry()), qPrintable(control->objectName()));
}

// A ring round the focused control, whichever it is, that shows on teal as
// well as on the controls' own white and grey; the controls are untouched.
void MainUnitTest::focusRingFollowsTheFocus() {
    TForm1 form(context_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* ring = form.findChild<QWidget*>(QStringLiteral("FocusRing"));
    QVERIFY(ring);
    // Two buttons and a line edit in different corners, one after the other in the same window, so
    // the ring has to move and change its size each time.
    for (QWidget* control : std::initializer_list<QWidget*>{form.Button1, form.ePostcd, form.Button3}) {
        control->setFocus();
        QTRY_VERIFY(ring->isVisible());
        QVERIFY(ring->geometry().contains(control->geometry()));
        // QRect::contains also accepts an equal rectangle, so this second check makes sure the
        // ring really reaches outside the control.
        QVERIFY(ring->geometry() != control->geometry());
        // The whole window is grabbed, so pixel positions equal the form's own coordinates, which
        // holds at a device pixel ratio of 1.
        const QImage shot = form.grab().toImage();
        const QRect r = ring->geometry();
        // Outside white, next to the control black, on every side.
        for (const QPoint& outer : {r.topLeft(), r.bottomRight(), QPoint(r.center().x(), r.top())})
            QCOMPARE(QColor(shot.pixel(outer)), QColor(Qt::white));
        // The line of pixels just outside the control. For ePostcd at 6,232 with size 67 by 24
        // this gives 5,231 with size 69 by 26, so the corners checked are 5,231 and 73,256.
        const QRect inner = control->geometry().adjusted(-1, -1, 1, 1);
        for (const QPoint& next : {inner.topLeft(), inner.bottomRight(), QPoint(inner.left(), inner.center().y())})
            QCOMPARE(QColor(shot.pixel(next)), QColor(Qt::black));
    }
    // A second window takes the focus away from the form altogether. The ring must then hide and
    // not stay round the control that had the focus last.
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    elsewhere.setFocus();
    QTRY_VERIFY(!ring->isVisible());
}

// The button and the window's own close are separate ways in, and both have to end the event loop.
void MainUnitTest::closingEndsTheProgram_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("sluit venster") << true;
    QTest::newRow("close box") << false;
}

void MainUnitTest::closingEndsTheProgram() {
    QFETCH(bool, byButton);
    auto form = std::make_unique<TForm1>(context_);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // A zero timer fires only once the event loop runs, so the close happens inside exec(). Done
    // directly before it, the close would have no running loop to end.
    QTimer::singleShot(0, form.get(), [&] {
        if (byButton)
            QTest::mouseClick(form->Button3, Qt::LeftButton);
        else
            form->close();
    });
    // A loop still running after this long means closing did not end it.
    QTimer guard;
    guard.setSingleShot(true);
    // The exit code 99 differs from the 0 expected below, so a loop that does not end turns into a
    // failed comparison after ten seconds and not a test that hangs.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form->isVisible());
}

void MainUnitTest::screenReaderNames_data() {
    QTest::addColumn<QString>("label");  // empty: the widget has none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("described");  // a word the description holds

    // The spoken name is not the caption: Label1 shows Poscode while the field is announced as
    // Postcode. Label2 and Label5 both show huisnr, and the names tell which search each number
    // belongs to.
    QTest::newRow("ePostcd") << "Label1"
                             << "Postcode"
                             << "zoeken op postcode";
    QTest::newRow("eHuisnr") << "Label2"
                             << "Huisnummer bij postcode"
                             << "zoeken op postcode";
    QTest::newRow("zWpl") << "Label3"
                          << "Woonplaats"
                          << "zoeken op straat";
    QTest::newRow("zStraat") << "Label4"
                             << "Straat"
                             << "zoeken op straat";
    // This field starts with 0, and the description has to say what that value stands for, since
    // the caption does not.
    QTest::newRow("zHuisnr") << "Label5"
                             << "Huisnummer bij straat"
                             << "0 voor elk";
    // From here on the widgets have no label in the window, so their name has to be set on the
    // widget itself.
    QTest::newRow("rStraat") << ""
                             << "Gevonden straat"
                             << "zoeken op postcode";
    QTest::newRow("rWpl") << ""
                          << "Gevonden woonplaats"
                          << "zoeken op postcode";
    QTest::newRow("OutputMemo") << ""
                                << "Resultaten"
                                << "fouten";
    QTest::newRow("Button1") << ""
                             << "Zoeken op postcode"
                             << "";
    QTest::newRow("Button2") << ""
                             << "Zoeken op straat"
                             << "";
    QTest::newRow("Button3") << ""
                             << "Venster sluiten"
                             << "";
}

// What Qt hands a screen reader; tests/desktop/accessibility-tree.sh checks
// the same over AT-SPI.
void MainUnitTest::screenReaderNames() {
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(QString, described);

    TForm1 form(context_);
    // The window itself: a window named by its title.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tarvolo"));

    auto* w = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(w);
    QVERIFY(field);
    QCOMPARE(field->text(QAccessible::Name), name);
    // Only a part of the description is required, so its wording can change around that part. The
    // full description is printed when the check fails.
    QVERIFY2(field->text(QAccessible::Description).contains(described),
             qPrintable(field->text(QAccessible::Description)));

    QList<QAccessibleInterface*> labels;
    // relations() gives pairs of an interface and the kind of relation. The argument limits them
    // to labels, and only the interfaces are kept.
    for (const auto& [other, relation] : field->relations(QAccessible::Label)) labels << other;
    if (label.isEmpty()) {
        QVERIFY(labels.isEmpty());
        return;
    }
    auto* l = form.findChild<QLabel*>(label);
    // The buddy link is what Qt derives the label relation from, so this shows the cause and the
    // following checks show what a screen reader gets from it.
    QCOMPARE(l->buddy(), w);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.front()->object(), l);
    // The label still takes no focus; it is heard by the field's full name
    // (its caption is the window's own and stays as it is).
    QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    QCOMPARE(labels.front()->text(QAccessible::Name), name);
}

void MainUnitTest::enterStartsTheFieldsLookup_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");  // the button that Enter presses; empty: none

    // Return and the keypad's Enter are different key codes in Qt. A handler that knows only one
    // of them would pass some rows and fail others, so both appear in each group of search fields.
    QTest::newRow("ePostcd, Return") << "ePostcd" << int(Qt::Key_Return) << "Button1";
    QTest::newRow("ePostcd, keypad Enter") << "ePostcd" << int(Qt::Key_Enter) << "Button1";
    QTest::newRow("eHuisnr") << "eHuisnr" << int(Qt::Key_Return) << "Button1";
    QTest::newRow("zWpl") << "zWpl" << int(Qt::Key_Return) << "Button2";
    QTest::newRow("zStraat") << "zStraat" << int(Qt::Key_Enter) << "Button2";
    QTest::newRow("zHuisnr") << "zHuisnr" << int(Qt::Key_Return) << "Button2";
    // Enter in a result field or in the pane must start no search, so these rows expect no click
    // on either button and no error box.
    QTest::newRow("rStraat") << "rStraat" << int(Qt::Key_Return) << "";
    QTest::newRow("rWpl") << "rWpl" << int(Qt::Key_Return) << "";
    QTest::newRow("OutputMemo") << "OutputMemo" << int(Qt::Key_Return) << "";
}

void MainUnitTest::enterStartsTheFieldsLookup() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QString, pressed);

    // No settings file: a lookup that runs stops at once with an error box
    // that names the host setting, which shows that it ran inside the click
    // wrapper.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared before the context and the form, because the callback below stores into it by
    // reference and it has to outlive both.
    std::vector<vindral::ErrorBox> boxes;
    // The file name lies in a fresh temporary folder where nothing creates it, so the settings are
    // surely absent. The callback only collects the error boxes, so no dialog waits for an answer.
    vindral::ProgramContext context{.program = "Vindral",
                                    .settingsPath = dir.filePath("absent.conf").toStdString(),
                                    .errorBox = [&](const vindral::ErrorBox& box) { boxes.push_back(box); }};

    TForm1 form(context);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Watching clicked, and not the lookup alone, shows that Enter goes through the button and so
    // takes the same path as the mouse.
    QSignalSpy postcode(form.Button1, &QPushButton::clicked);
    QSignalSpy street(form.Button2, &QPushButton::clicked);
    auto* w = form.findChild<QWidget*>(field);
    w->setFocus();
    QTest::keyClick(w, Qt::Key(key));

    // Exact counts also catch a search started twice. For ePostcd they must be one click on
    // Button1, none on Button2 and one box.
    QCOMPARE(postcode.count(), pressed == QLatin1String("Button1") ? 1 : 0);
    QCOMPARE(street.count(), pressed == QLatin1String("Button2") ? 1 : 0);
    QCOMPARE(boxes.size(), std::size_t(pressed.isEmpty() ? 0 : 1));
    // The count checked just before guarantees that there is a box here, so front() is valid.
    if (!pressed.isEmpty())
        QVERIFY2(boxes.front().text.contains(QStringLiteral("AddressServiceHost")), qPrintable(boxes.front().text));
    // The pane keeps taking Enter as text.
    if (field == QLatin1String("OutputMemo")) QCOMPARE(form.OutputMemo->toPlainText(), QStringLiteral("\n"));
}

void MainUnitTest::iconFromTheThemeElseBuiltIn() {
    // Search paths and theme name are static settings of QIcon, shared by every window in the
    // process, so they are put back at the end.
    const QStringList saved = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    // The offscreen platform names no icon theme; a desktop names its own,
    // which inherits hicolor, where the package puts the icons.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QTemporaryDir themes;
    QVERIFY(themes.isValid());
    // An empty folder as the only search path keeps icons installed on the machine from deciding
    // the outcome.
    QIcon::setThemeSearchPaths({themes.path()});
    {
        // Not installed: the copy built into the program.
        TForm1 form(context_);
        form.show();
        QTRY_VERIFY(!form.windowIcon().isNull());
        // An icon taken from a theme reports its theme name; one loaded from the program's own
        // data has none. The name therefore tells the two sources apart, and the pixmap shows that
        // the picture can really be drawn.
        QVERIFY(form.windowIcon().name().isEmpty());
        QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
    }
    // Installed: the theme's, which the user's theme may replace.
    QVERIFY(QDir().mkpath(themes.filePath("hicolor/scalable/apps")));
    QFile index(themes.filePath("hicolor/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // Qt takes a folder as a theme by its index.theme. The entry must name the folder made above,
    // and its range from 16 to 512 covers the 32 pixels asked for below.
    index.write(
        "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
        "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    // Closing writes out the buffered text, which has to be on disk before Qt reads the theme.
    index.close();
    QVERIFY(QFile::copy(QStringLiteral(VINDRAL_SOURCE_DIR "/packaging/icons/vindral.svg"),
                        themes.filePath("hicolor/scalable/apps/vindral.svg")));
    // The path is the same as before, but setting it again makes Qt forget what it found while the
    // folder was still empty.
    QIcon::setThemeSearchPaths({themes.path()});
    {
        // A new window is needed because the icon is settled per window; the one in the first
        // block is already gone.
        TForm1 form(context_);
        form.show();
        QTRY_VERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.windowIcon().name(), QStringLiteral("vindral"));
        QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
    }
    QIcon::setThemeSearchPaths(saved);
    QIcon::setThemeName(savedTheme);
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because a class with Q_OBJECT declared in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(MainUnitTest)
#include "MainUnitTest.moc"
