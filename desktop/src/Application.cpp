#include "desktop/Application.h"

#include "ClickInProgress.h"
#include "soapclient/Exceptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

namespace vindral {

namespace {

ErrorBoxSink& sinkStore() {
    static ErrorBoxSink sink;
    return sink;
}

void showMessageBox(const ErrorBox& box) { makeErrorBox(box)->exec(); }

// One piece of a paragraph that a line break may not split. glued: a piece
// cut from a word too wide for any line, which starts a line of its own
// with no blank before it.
struct Part {
    QString text;
    bool glued = false;
};

// The parts of one paragraph: runs of non-blanks, and a double-quoted part
// with its blanks (a command the user may copy) provided it fits in limit;
// a word wider than limit is cut where it reaches it.
QList<Part> unbreakableParts(const QString& paragraph, const QFontMetrics& metrics, int limit) {
    QList<Part> parts;
    std::function<void(const QString&)> add = [&](const QString& part) {
        if (part.isEmpty()) return;
        if (metrics.horizontalAdvance(part) <= limit) {
            parts.append({part});
            return;
        }
        if (part.contains(QLatin1Char(' '))) {
            for (const QString& word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts)) add(word);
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
    QString part;
    bool quoted = false;
    for (const QChar c : paragraph) {
        if (c == QLatin1Char(' ') && !quoted) {
            add(part);
            part.clear();
            continue;
        }
        part += c;
        if (c == QLatin1Char('"')) quoted = !quoted;
    }
    add(part);
    return parts;
}

// text broken into lines at blanks, each line at most as wide as the widest
// part or preferred, whichever is wider, and never wider than limit.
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
        for (const Part& part : parts) {
            const QString longer = line.isEmpty() ? part.text : line + QLatin1Char(' ') + part.text;
            if (!line.isEmpty() && (part.glued || metrics.horizontalAdvance(longer) > width)) {
                lines << line;
                line = part.text;
            } else {
                line = longer;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Keeps the wait cursor up for one handler.
class BusyCursorGuard {
public:
    explicit BusyCursorGuard(ClickCursor cursor) : active_(cursor == ClickCursor::Busy && qApp) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursorGuard() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;

private:
    bool active_;
};

// Ends the event loop once its window has been exposed; the quit is queued
// so the paint that the expose triggers happens first.
class ExitAfterExpose final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

}  // namespace

std::string programTitle(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

QString applicationTitle() {
    return QString::fromStdString(programTitle(QCoreApplication::applicationFilePath().toStdString()));
}

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned code: every byte of a UTF-8 sequence is >= 0x80,
    // so a non-ASCII last character sorts after "." as it does as a character.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

std::string boundedMessage(std::string_view message) {
    if (message.size() <= kMessageShownBytes) return std::string(message);
    std::size_t cut = kMessageShownBytes;
    // Back to the start of a UTF-8 sequence, so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    return std::string(message.substr(0, cut)) + " ... (message cut: the first " + std::to_string(cut) + " of " +
           std::to_string(message.size()) + " bytes are shown)";
}

std::unique_ptr<QMessageBox> makeErrorBox(const ErrorBox& box) {
    auto mb = std::make_unique<QMessageBox>(QMessageBox::Critical, box.caption, QString(), QMessageBox::Ok,
                                            QApplication::activeWindow());
    // A fault string is the server's text, not markup for our window.
    mb->setTextFormat(Qt::PlainText);
    mb->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const QScreen* screen = mb->screen() ? mb->screen() : QGuiApplication::primaryScreen();
    // QMessageBox never grows wider than this, and wraps its label to fit.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1280;
    // Less the icon and the margins beside the text.
    const int limit = std::max(200, std::min(screenWidth - 480, 1000) - 120);
    const QFontMetrics metrics(mb->font());
    const QString text = wrapForBox(box.text, metrics, metrics.averageCharWidth() * 60, limit);
    mb->setText(text);
    // The lines are broken above, at blanks only. The label is made as wide
    // as the longest, so that its own wrapping, which would break paths and
    // commands at slashes and hyphens, never has to break one.
    if (auto* label = mb->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        label->setMinimumWidth(std::min(widest + metrics.averageCharWidth(), limit));
        label->setOpenExternalLinks(false);
    }
    return mb;
}

ErrorBoxSink setErrorBoxSink(ErrorBoxSink sink) { return std::exchange(sinkStore(), std::move(sink)); }

void showErrorMessage(std::string_view message) {
    const ErrorBox box{applicationTitle(), QString::fromStdString(errorBoxText(boundedMessage(message)))};
    if (const auto& sink = sinkStore())
        sink(box);
    else
        showMessageBox(box);
}

void showException(const std::exception& e) {
    if (dynamic_cast<const EAbort*>(&e)) return;
    showErrorMessage(e.what());
}

void runClick(const std::function<void()>& handler, ClickCursor cursor) noexcept {
    // An exception must not cross Qt's event loop; this is the one place
    // where a click's failures end.
    try {
        BusyCursorGuard busy(cursor);
        const ClickInProgress inProgress;
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        showErrorMessage("An unexpected error occurred");
    }
}

void connectClick(QAbstractButton* button, std::function<void()> handler, ClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler), cursor] { runClick(handler, cursor); });
}

void showPaneFrom(QPlainTextEdit* pane, int line) {
    const QTextBlock block = pane->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    // From the end, making the cursor visible brings its line to the top.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    pane->setTextCursor(QTextCursor(block));
    pane->ensureCursorVisible();
}

void useMetricCompatibleFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList sans{"Liberation Sans", "Arimo", "Arial"};
        QFont::insertSubstitutions("Microsoft Sans Serif", sans);
        QFont::insertSubstitutions("MS Sans Serif", sans);
        QFont::insertSubstitutions("Courier New", {"Liberation Mono", "Cousine"});
        // Boxes and dialogs use the application font. In the windows' own
        // face, at its default size, start-up opens one font file fewer.
        QFont boxes = QApplication::font();
        boxes.setFamilies(sans);
        QApplication::setFont(boxes);
    });
}

QFont windowsFont(const char* family, int pixelSize, bool bold, bool italic) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void exitAfterFirstExposeIfAsked(QWidget& window) {
    if (qEnvironmentVariableIsEmpty("VINDRAL_EXIT_AFTER_EXPOSE")) return;
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    if (handle->isExposed()) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    handle->installEventFilter(new ExitAfterExpose(handle));
}

}  // namespace vindral
