#include "postcode/MainUnit.h"

#include "desktop/Announcement.h"
#include "desktop/Click.h"
#include "desktop/FocusRing.h"
#include "desktop/OutputPane.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "desktop/WindowFonts.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QValidator>

namespace vindral {
namespace {

// Turns every letter into a capital as it is typed or pasted; QLineEdit
// keeps the text the validator hands back.
class UpperCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        // Some capitals are longer than their small letter ("ß" -> "SS"), so
        // the cursor goes behind the capitals of what stood before it.
        pos = static_cast<int>(input.left(pos).toUpper().size());
        input = input.toUpper();
        return Acceptable;
    }
};

template <class W>
W* makeControl(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const char* text,
                  const QFont& font, const QColor& colour) {
    auto* label = makeControl<QLabel>(parent, name, left, top, width, height);
    label->setText(QString::fromLatin1(text));
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, const char* text,
                    const QFont& font) {
    auto* edit = makeControl<QLineEdit>(parent, name, left, top, width, 24);
    edit->setFont(font);
    edit->setText(QString::fromLatin1(text));
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, int left, int top, int width, const char* text) {
    auto* button = makeControl<QPushButton>(parent, name, left, top, width, 25);
    button->setText(QString::fromLatin1(text));
    return button;
}

void makeUpperCase(QLineEdit* edit) { edit->setValidator(new UpperCaseValidator(edit)); }

void nameWidget(QWidget* widget, const char* name, const char* description) {
    widget->setAccessibleName(QString::fromUtf8(name));
    widget->setAccessibleDescription(QString::fromUtf8(description));
}

// What a screen reader says for a field: the label over it is tied to it
// (Qt then reports it as the field's label). Both carry the name a user
// would say, in full: the captions are short, and two of them are alike.
void labelField(QLabel* label, QLineEdit* field, const char* name, const char* description) {
    label->setBuddy(field);
    label->setAccessibleName(QString::fromUtf8(name));
    nameWidget(field, name, description);
}

void makeReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    edit->setPalette(p);
}

}  // namespace
}  // namespace vindral

using namespace vindral;

TForm1::TForm1(ProgramContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    useMetricCompatibleFonts();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarvolo"));
    // The window is 641 x 403 pixels outside; the classic frame takes 4
    // pixels on each side and the title bar 19 more at the top, which
    // leaves this client area. Places below are relative to it.
    resize(633, 376);

    QPalette teal = palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(teal);
    setAutoFillBackground(true);
    setFont(windowsFont("Microsoft Sans Serif", 11));

    const QFont labelFont = windowsFont("Microsoft Sans Serif", 13, true);
    const QFont editFont = windowsFont("Microsoft Sans Serif", 13, true);
    const QColor labelColour = QApplication::palette().color(QPalette::ToolTipBase);

    Button1 = makeButton(this, "Button1", 126, 232, 91, "Postcode search");

    OutputMemo = makeControl<QPlainTextEdit>(this, "OutputMemo", 6, 4, 621, 205);
    // Latin text in this monospaced face has no ligatures or kerning to
    // shape, so it is drawn the same unshaped, at a fraction of the work per
    // line; scripts that need shaping still get it.
    QFont memoFont = windowsFont("Courier New", 13, false, true);
    memoFont.setStyleStrategy(QFont::StyleStrategy(memoFont.styleStrategy() | QFont::PreferNoShaping));
    OutputMemo->setFont(memoFont);
    OutputMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OutputMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OutputMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    OutputMemo->setTabChangesFocus(true);

    Button2 = makeButton(this, "Button2", 422, 296, 200, "Straat search");

    ePostcd = makeEdit(this, "ePostcd", 6, 232, 67, "3840PA", editFont);
    makeUpperCase(ePostcd);
    eHuisnr = makeEdit(this, "eHuisnr", 78, 232, 43, "102", editFont);

    Label1 = makeLabel(this, "Label1", 6, 216, 62, 16, "Poscode", labelFont, labelColour);
    Label2 = makeLabel(this, "Label2", 78, 216, 41, 16, "huisnr", labelFont, labelColour);

    rStraat = makeEdit(this, "rStraat", 222, 232, 200, "", editFont);
    makeReadOnly(rStraat);
    rWpl = makeEdit(this, "rWpl", 422, 232, 200, "", editFont);
    makeReadOnly(rWpl);

    zWpl = makeEdit(this, "zWpl", 6, 296, 179, "", editFont);
    makeUpperCase(zWpl);
    zStraat = makeEdit(this, "zStraat", 187, 296, 182, "", editFont);
    makeUpperCase(zStraat);
    zHuisnr = makeEdit(this, "zHuisnr", 374, 296, 43, "0", editFont);

    Label3 = makeLabel(this, "Label3", 8, 278, 79, 16, "woonplaats", labelFont, labelColour);
    Label4 = makeLabel(this, "Label4", 189, 279, 39, 16, "straat", labelFont, labelColour);
    Label5 = makeLabel(this, "Label5", 375, 278, 41, 16, "huisnr", labelFont, labelColour);

    Button3 = makeButton(this, "Button3", 546, 333, 75, "sluit venster");

    QWidget* const tabOrder[] = {ePostcd, eHuisnr, OutputMemo, Button1, zWpl, zStraat,
                                 zHuisnr, Button2, Button3,    rStraat, rWpl};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    labelField(Label1, ePostcd, "Postcode",
               "Postcode om op te zoeken, vier cijfers en twee letters. Enter start het zoeken op postcode.");
    labelField(Label2, eHuisnr, "Huisnummer bij postcode",
               "Huisnummer voor het zoeken op postcode. Enter start het zoeken op postcode.");
    labelField(Label3, zWpl, "Woonplaats", "Woonplaats voor het zoeken op straat. Enter start het zoeken op straat.");
    labelField(Label4, zStraat, "Straat", "Straat voor het zoeken op straat. Enter start het zoeken op straat.");
    labelField(Label5, zHuisnr, "Huisnummer bij straat",
               "Huisnummer voor het zoeken op straat, 0 voor elk huisnummer. Enter start het zoeken op straat.");
    nameWidget(rStraat, "Gevonden straat", "De straat van het adres dat het zoeken op postcode vond.");
    nameWidget(rWpl, "Gevonden woonplaats", "De woonplaats van het adres dat het zoeken op postcode vond.");
    nameWidget(OutputMemo, "Resultaten", "Wat het laatste zoeken vond, en de fouten die de dienst meldde.");
    nameWidget(Button1, "Zoeken op postcode", "");
    nameWidget(Button2, "Zoeken op straat", "");
    nameWidget(Button3, "Venster sluiten", "");
    // No smaller than what holds every control, with the margin that the
    // pane keeps to the left edge on the right and below as well.
    const QRect controls = childrenRect();
    setMinimumSize(controls.right() + 1 + controls.left(), controls.bottom() + 1 + controls.left());
    showFocusRing(*this);
    setProgramIconOnceShown(*this, QStringLiteral("vindral"));
    reportAsWindow(*this);

    // Enter in a lookup's field presses its button, so the lookup runs
    // exactly as after a mouse click.
    for (QLineEdit* field : {ePostcd, eHuisnr}) connect(field, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    for (QLineEdit* field : {zWpl, zStraat, zHuisnr})
        connect(field, &QLineEdit::returnPressed, Button2, &QPushButton::click);
    connectClick(
        context_, Button1, [this] { runLookup(&TForm1::PostcodeSearch); }, ClickCursor::Busy);
    connectClick(
        context_, Button2, [this] { runLookup(&TForm1::ParameterSearch); }, ClickCursor::Busy);
    connectClick(context_, Button3, [this] { Button3Click(); });
}

TForm1::~TForm1() = default;

void TForm1::Button3Click() { close(); }

void TForm1::runLookup(void (TForm1::*lookup)()) {
    clickLines_.clear();
    // However the lookup ends. Its first line says that it logs in; what it
    // found follows.
    struct SpeakWhenDone {
        TForm1& form;
        ~SpeakWhenDone() { announce(form, announcementOf(form.clickLines_.mid(1))); }
    } speak{*this};
    (this->*lookup)();
}

void TForm1::clearOutput() {
    OutputMemo->clear();
    clickLines_.clear();
}

void TForm1::appendOutputLine(const std::string& line) {
    // Every line ends with its line break, as in a memo's list of lines; that
    // keeps an empty line a line, even the first one.
    // One insertion, the breaks in it: the pane then lays the line out once,
    // when it is needed, not after each of three edits.
    // Placed, not moved, and in an edit block: a cursor that moves lays out
    // the line it leaves and the one it reaches to know where it stands. The
    // pane lays the line out once, as it shows it.
    QTextDocument* document = OutputMemo->document();
    QTextCursor end(document);
    end.beginEditBlock();
    end.setPosition(document->characterCount() - 1);
    const QString text = QString::fromStdString(line);
    QString inserted = text;
    if (!end.atBlockStart()) inserted.prepend(QChar::ParagraphSeparator);  // the user's unfinished line stays whole
    inserted.append(QChar::ParagraphSeparator);
    end.insertText(inserted);
    end.endEditBlock();
    clickLines_.append(text);
    // A pane cursor at the end moved along with the insertion; then only the
    // view has to follow it, which spares the pane working out where the old
    // and the new cursor stood.
    const QTextCursor shown = OutputMemo->textCursor();
    if (shown.atEnd() && !shown.hasSelection())
        followPaneEnd(OutputMemo);
    else
        OutputMemo->setTextCursor(end);
}

QStringList TForm1::outputLines() const {
    const QString text = OutputMemo->toPlainText();
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    return lines;
}

std::string TForm1::fieldText(const QLineEdit* field) { return field->text().toStdString(); }

void TForm1::setStreet(const std::string& street) { rStraat->setText(QString::fromStdString(street)); }

void TForm1::setTown(const std::string& town) { rWpl->setText(QString::fromStdString(town)); }

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    // Centred on the whole desktop, not on its work area.
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->geometry().center());
        move(frame.topLeft());
    }
}
