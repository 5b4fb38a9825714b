#include "desktop/ErrorBox.h"

#include "desktop/RunningProgram.h"
#include "soapclient/Exceptions.h"
#include "soapclient/UTF8Text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <functional>
#include <utility>

namespace vindral {

namespace {

// One piece of a paragraph that a line break may not split. glued: a piece
// cut from a word too wide for any line, which starts a line of its own
// with no blank before it.
struct Part {
    QString text;
    bool glued = false;
};

// text cut where a line may break: at a blank between a non-blank and a
// non-blank, or the last blank of a run that follows a non-blank. That blank
// is the one a line break takes; every other blank stays in its piece, so
// the pieces joined by one blank each give text back exactly (runs of blanks
// and leading blanks included). With quotes, no cut falls between a double
// quote and the next one.
QStringList cutAtBreaks(const QString& text, bool quotes) {
    QStringList pieces;
    QString piece;
    bool word = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool breaks =
            c == QLatin1Char(' ') && word && !quoted && i + 1 < text.size() && text[i + 1] != QLatin1Char(' ');
        if (breaks) {
            pieces << piece;
            piece.clear();
            word = false;
            continue;
        }
        piece += c;
        if (c != QLatin1Char(' ')) word = true;
        if (quotes && c == QLatin1Char('"')) quoted = !quoted;
    }
    pieces << piece;
    return pieces;
}

// The parts of one paragraph: its pieces between breaks, a double-quoted
// part with its blanks (a command the user may copy) kept whole provided it
// fits in limit; a piece wider than limit is cut at its own breaks, and a
// word wider than limit where it reaches it.
QList<Part> unbreakableParts(const QString& paragraph, const QFontMetrics& metrics, int limit) {
    QList<Part> parts;
    std::function<void(const QString&, bool)> add = [&](const QString& part, bool quotes) {
        if (metrics.horizontalAdvance(part) <= limit) {
            parts.append({part});
            return;
        }
        if (const QStringList pieces = cutAtBreaks(part, false); quotes && pieces.size() > 1) {
            for (const QString& piece : pieces) add(piece, false);
            return;
        }
        QString piece;
        bool first = true;
        for (const QChar c : part) {
            if (!piece.isEmpty() && metrics.horizontalAdvance(piece + c) > limit) {
                parts.append({piece, !first});
                piece.clear();
                first = false;
            }
            piece += c;
        }
        parts.append({piece, !first});
    };
    for (const QString& piece : cutAtBreaks(paragraph, true)) add(piece, true);
    return parts;
}

// text broken into lines at breaks (see cutAtBreaks), each line at most as
// wide as the widest part or preferred, whichever is wider, and never wider
// than limit.
QString wrapForBox(const QString& text, const QFontMetrics& metrics, int preferred, int limit) {
    QList<QList<Part>> paragraphs;
    int width = std::min(preferred, limit);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        paragraphs << unbreakableParts(paragraph, metrics, limit);
        for (const Part& part : paragraphs.back()) width = std::max(width, metrics.horizontalAdvance(part.text));
    }
    QStringList lines;
    for (const QList<Part>& parts : paragraphs) {
        QString line;
        bool started = false;
        for (const Part& part : parts) {
            const QString longer = started ? line + QLatin1Char(' ') + part.text : part.text;
            if (started && (part.glued || metrics.horizontalAdvance(longer) > width)) {
                lines << line;
                line = part.text;
            } else {
                line = longer;
            }
            started = true;
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The error box. QMessageBox keeps itself narrower than 1000 pixels, and
// than the screen less 480 pixels on a screen wider than 1024, and past that
// wraps its text anywhere, inside paths and commands. This one takes the
// lines it is given as they are, as wide as its screen allows, and sizes
// itself to them each time QMessageBox has sized itself.
class ErrorMessageBox final : public QMessageBox {
public:
    ErrorMessageBox(const QString& caption, QWidget* parent)
        : QMessageBox(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent),
          label_(findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {}

    // How wide a line of text may be: the width of the box's screen in its
    // logical pixels (which a scale factor makes fewer), less the window's
    // frame and what the box puts beside its text.
    int textWidthLimit() {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const int screenWidth = screen ? screen->availableGeometry().width() : 1280;
        // A frame as wide as the parent window's; without one, a guess.
        const QWidget* parent = parentWidget();
        const int frame = parent && parent->isVisible() ? parent->frameGeometry().width() - parent->width() : 16;
        return screenWidth - frame - besideText();
    }

protected:
    bool event(QEvent* e) override {
        const bool handled = QMessageBox::event(e);
        // QMessageBox sizes itself afresh on every layout request.
        if (e->type() == QEvent::LayoutRequest) fitToLines();
        return handled;
    }

    void changeEvent(QEvent* e) override {
        QMessageBox::changeEvent(e);
        fitToLines();
    }

    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        fitToLines();
        // Placed again at the size it now has, so that it stays on screen.
        if (!e->spontaneous() && !testAttribute(Qt::WA_Moved)) adjustPosition(parentWidget());
    }

private:
    // The icon, indent and margins: measured, as the style decides them.
    int besideText() {
        if (!label_ || !layout()) return 120;
        constexpr int kProbe = 4000;
        const int before = label_->minimumWidth();
        label_->setMinimumWidth(kProbe);
        layout()->activate();
        const int beside = layout()->totalMinimumSize().width() - kProbe;
        label_->setMinimumWidth(before);
        layout()->activate();
        return beside;
    }

    void fitToLines() {
        if (!isVisible() || !label_ || !layout()) return;
        label_->setWordWrap(false);
        layout()->activate();
        const QSize least = layout()->totalMinimumSize();
        setFixedSize(std::max(width(), least.width()), least.height());
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    QLabel* label_;
};

}  // namespace

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned code: every byte of a UTF-8 sequence is >= 0x80,
    // so a non-ASCII last character sorts after "." as it does as a character.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

std::string boundedMessage(std::string_view message) {
    if (message.size() <= kMessageShownBytes) return std::string(message);
    const std::size_t cut = utf8Cut(message, kMessageShownBytes);
    return std::string(message.substr(0, cut)) + " ... (message cut: the first " + std::to_string(cut) + " of " +
           std::to_string(message.size()) + " bytes are shown)";
}

std::unique_ptr<QMessageBox> makeErrorBox(const ErrorBox& box) {
    auto mb = std::make_unique<ErrorMessageBox>(box.caption, QApplication::activeWindow());
    // A fault string is the server's text, not markup for our window.
    mb->setTextFormat(Qt::PlainText);
    mb->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* label = mb->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label) label->setOpenExternalLinks(false);
    const QFontMetrics metrics(label ? label->font() : mb->font());
    const int limit = std::max(metrics.averageCharWidth() * 20, mb->textWidthLimit());
    const QString whole = box.advice.isEmpty() ? box.text : box.text + QStringLiteral("\n\n") + box.advice;
    const QString text = wrapForBox(whole, metrics, metrics.averageCharWidth() * 60, limit);
    mb->setText(text);
    // The lines are broken above, at blanks only. The label is made as wide
    // as the longest, so that its own wrapping, which would break paths and
    // commands at slashes and hyphens, never has to break one.
    if (label) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        label->setMinimumWidth(std::min(widest + metrics.averageCharWidth(), limit));
    }
    return mb;
}

void showErrorMessage(std::string_view message, const ErrorBoxSink& display, std::string_view advice) {
    const ErrorBox box{applicationTitle(), QString::fromStdString(errorBoxText(boundedMessage(message))),
                       advice.empty() ? QString() : QString::fromStdString(boundedMessage(advice))};
    if (display)
        display(box);
    else
        makeErrorBox(box)->exec();
}

void showException(const std::exception& e, const ErrorBoxSink& display, std::string_view advice) {
    if (dynamic_cast<const EAbort*>(&e)) return;
    showErrorMessage(e.what(), display, advice);
}

}  // namespace vindral
